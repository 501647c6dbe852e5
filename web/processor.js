// The audio worklet: the wasm engine on the audio thread, one render quantum at
// a time. The knob and bypass are k-rate parameters, read once per quantum as
// the plug-in reads its knob once per block. Nothing is allocated per quantum.

import { EngineModule } from './engine.js';

const kCapacity = 128;

class BrimvolerantProcessor extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    return [
      { name: 'distance', defaultValue: 0, minValue: 0, maxValue: 1, automationRate: 'k-rate' },
      { name: 'bypass', defaultValue: 0, minValue: 0, maxValue: 1, automationRate: 'k-rate' },
    ];
  }

  constructor(options) {
    super();
    this.engine = null;
    try {
      const { wasm, seeds } = options.processorOptions;
      this.engine = EngineModule.fromBytes(wasm).createEngine(seeds, kCapacity);
      this.engine.setRate(sampleRate);
      this.port.postMessage({ type: 'ready' });
    } catch (error) {
      this.port.postMessage({ type: 'error', message: String(error && error.message ? error.message : error) });
    }
  }

  process(inputs, outputs, parameters) {
    const output = outputs[0];
    const engine = this.engine;
    if (!engine || output.length < 2) return true;
    const input = inputs[0];
    const connected = input.length >= 2;
    const frames = output[0].length;
    engine.setDistance(parameters.distance[0]);
    const bypass = parameters.bypass[0] >= 0.5;

    for (let start = 0; start < frames; start += kCapacity) {
      const n = Math.min(kCapacity, frames - start);
      if (connected && n === frames) {
        engine.inLeft.set(input[0]);
        engine.inRight.set(input[1]);
      } else {
        for (let i = 0; i < n; ++i) {
          engine.inLeft[i] = connected ? input[0][start + i] : 0;
          engine.inRight[i] = connected ? input[1][start + i] : 0;
        }
      }
      // The engine runs while bypassed too, so switching back continues its sound.
      engine.process(n);
      const left = bypass ? engine.inLeft : engine.outLeft;
      const right = bypass ? engine.inRight : engine.outRight;
      if (n === frames && n === kCapacity) {
        output[0].set(left);
        output[1].set(right);
      } else {
        for (let i = 0; i < n; ++i) {
          output[0][start + i] = left[i];
          output[1][start + i] = right[i];
        }
      }
    }
    return true;
  }
}

registerProcessor('brimvolerant', BrimvolerantProcessor);
