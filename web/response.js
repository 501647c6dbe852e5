// The magnitude response at one knob setting, measured through the wasm engine
// the way brimvolerant-render --response measures the plug-in: an impulse after
// silence, one segment per position on the engine's tick grid, and the
// phase-aligned average of their transforms.

const kSegment = 8192;
const kPhases = 60; // every tick period from 1 to 6 frames divides it
const kStride = Math.ceil(kSegment / kPhases) * kPhases;
const kBlock = 512;
const kPoints = 480;
export const kLowest = 20;
export const kFloorDb = -120;
const kImpulse = 1024; // a power of two, far above the guard's noise

// In place, radix 2, on separate real and imaginary arrays.
export function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let length = 2; length <= n; length <<= 1) {
    const angle = (-2 * Math.PI) / length;
    const half = length / 2;
    for (let k = 0; k < half; ++k) {
      const wr = Math.cos(angle * k);
      const wi = Math.sin(angle * k);
      for (let start = 0; start < n; start += length) {
        const a = start + k;
        const b = a + half;
        const br = re[b] * wr - im[b] * wi;
        const bi = re[b] * wi + im[b] * wr;
        re[b] = re[a] - br;
        im[b] = im[a] - bi;
        re[a] += br;
        im[a] += bi;
      }
    }
  }
}

// Levels in dB at kPoints log-spaced frequencies from 20 Hz to half the rate.
export function measureResponse(engineModule, sampleRate, distance, seeds) {
  const engine = engineModule.createEngine(seeds, kBlock);
  try {
    engine.setRate(sampleRate);
    engine.setDistance(distance);
    // Stages are primed with the signal at their first tick: let them take up silence first.
    engine.inLeft.fill(0);
    engine.inRight.fill(0);
    engine.process(kBlock);

    const avgRe = new Float64Array(kSegment / 2 + 1);
    const avgIm = new Float64Array(kSegment / 2 + 1);
    const re = new Float64Array(kSegment);
    const im = new Float64Array(kSegment);
    for (let phase = 0; phase < kPhases; ++phase) {
      for (let offset = 0; offset < kSegment; offset += kBlock) {
        engine.inLeft.fill(0);
        if (phase >= offset && phase < offset + kBlock) engine.inLeft[phase - offset] = kImpulse;
        engine.inRight.set(engine.inLeft);
        engine.process(kBlock);
        for (let i = 0; i < kBlock; ++i) re[offset + i] = engine.outLeft[i] / kImpulse;
      }
      engine.inLeft.fill(0);
      engine.inRight.fill(0);
      engine.process(kStride - kSegment);
      im.fill(0);
      fft(re, im);
      for (let bin = 0; bin < avgRe.length; ++bin) {
        const shift = (2 * Math.PI * bin * phase) / kSegment;
        const c = Math.cos(shift) / kPhases;
        const s = Math.sin(shift) / kPhases;
        avgRe[bin] += re[bin] * c - im[bin] * s;
        avgIm[bin] += re[bin] * s + im[bin] * c;
      }
    }

    const magnitudes = new Float64Array(avgRe.length);
    for (let bin = 0; bin < magnitudes.length; ++bin) magnitudes[bin] = Math.hypot(avgRe[bin], avgIm[bin]);
    const curve = { distance, sampleRate, magnitudes, frequencies: new Float64Array(kPoints), levels: new Float64Array(kPoints) };
    const nyquist = sampleRate / 2;
    for (let p = 0; p < kPoints; ++p) {
      const f = kLowest * Math.pow(nyquist / kLowest, p / (kPoints - 1));
      curve.frequencies[p] = f;
      curve.levels[p] = levelAt(curve, f);
    }
    return curve;
  } finally {
    engine.destroy();
  }
}

// The level in dB at a frequency, between the two nearest bins of the measurement.
export function levelAt(curve, frequency) {
  const position = frequency / (curve.sampleRate / kSegment);
  const bin = Math.min(Math.floor(position), kSegment / 2 - 1);
  const t = position - bin;
  const magnitude = (1 - t) * curve.magnitudes[bin] + t * curve.magnitudes[bin + 1];
  return 20 * Math.log10(Math.max(magnitude, 1e-30));
}
