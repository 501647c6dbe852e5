// A rotary knob as an ARIA slider: drag up and down (mouse, pen or touch),
// arrow keys, Page Up/Down, Home/End; a double click goes back to the default.

const kSweep = 270; // degrees from minimum to maximum
const kDragPixels = 200; // a vertical drag this long covers the whole range

export class Knob {
  constructor(element, { min, max, value, defaultValue, step, largeStep, describe, onChange }) {
    Object.assign(this, { element, min, max, defaultValue, step, largeStep, describe, onChange });
    this.pointer = element.querySelector('.knob-pointer');
    this.arc = element.querySelector('.knob-arc');
    this.value = NaN;
    element.setAttribute('role', 'slider');
    element.tabIndex = 0;
    element.setAttribute('aria-valuemin', String(min));
    element.setAttribute('aria-valuemax', String(max));
    element.addEventListener('keydown', (event) => this.onKey(event));
    element.addEventListener('pointerdown', (event) => this.onPointerDown(event));
    element.addEventListener('dblclick', () => this.set(this.defaultValue, true));
    element.addEventListener('wheel', (event) => {
      event.preventDefault();
      this.set(this.value - Math.sign(event.deltaY) * this.step, true);
    }, { passive: false });
    this.set(value, false);
  }

  set(value, fromUser) {
    const clamped = Math.min(this.max, Math.max(this.min, Math.round(value / this.step) * this.step));
    const next = Number(clamped.toFixed(6));
    if (next === this.value) return;
    this.value = next;
    const fraction = (next - this.min) / (this.max - this.min);
    const angle = -kSweep / 2 + fraction * kSweep;
    this.pointer.setAttribute('transform', `rotate(${angle} 50 50)`);
    // The arc's path length is 1 (pathLength), so the dash shows the fraction.
    this.arc.style.strokeDasharray = `${fraction} 1`;
    this.element.setAttribute('aria-valuenow', String(next));
    this.element.setAttribute('aria-valuetext', this.describe(next));
    if (fromUser) this.onChange(next);
  }

  onKey(event) {
    const moves = {
      ArrowUp: this.step, ArrowRight: this.step, ArrowDown: -this.step, ArrowLeft: -this.step,
      PageUp: this.largeStep, PageDown: -this.largeStep,
    };
    if (event.key in moves) {
      this.set(this.value + moves[event.key], true);
    } else if (event.key === 'Home') {
      this.set(this.min, true);
    } else if (event.key === 'End') {
      this.set(this.max, true);
    } else {
      return;
    }
    event.preventDefault();
  }

  onPointerDown(event) {
    if (event.button !== 0) return;
    event.preventDefault();
    this.element.focus();
    this.element.setPointerCapture(event.pointerId);
    let lastY = event.clientY;
    const move = (e) => {
      const fine = e.shiftKey ? 0.1 : 1;
      const change = ((lastY - e.clientY) / kDragPixels) * (this.max - this.min) * fine;
      lastY = e.clientY;
      // Sub-step motion is kept until it adds up to a step.
      const from = Number.isFinite(this.exact) ? this.exact : this.value;
      this.exact = Math.min(this.max, Math.max(this.min, from + change));
      this.set(this.exact, true);
    };
    const end = () => {
      this.exact = NaN;
      this.element.removeEventListener('pointermove', move);
      this.element.removeEventListener('pointerup', end);
      this.element.removeEventListener('pointercancel', end);
    };
    this.element.addEventListener('pointermove', move);
    this.element.addEventListener('pointerup', end);
    this.element.addEventListener('pointercancel', end);
  }
}
