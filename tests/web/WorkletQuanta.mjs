// Runs the page's worklet processor outside a browser, quantum after quantum,
// between two markers; the caller watches for garbage collections between them.
//   node --trace-gc WorkletQuanta.mjs DIST_WEB

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const dir = process.argv[2];
let Processor = null;
globalThis.sampleRate = 48000;
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = { postMessage(message) { if (message.type !== 'ready') throw new Error(message.message); } };
  }
};
globalThis.registerProcessor = (name, processor) => {
  Processor = processor;
};
await import(pathToFileURL(path.join(dir, 'processor.js')).href);

const wasm = readFileSync(path.join(dir, 'brimvolerant-engine.wasm'));
const processor = new Processor({ processorOptions: { wasm: wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.length), seeds: [5, 6] } });
const inputs = [[new Float32Array(128), new Float32Array(128)]];
const outputs = [[new Float32Array(128), new Float32Array(128)]];
const parameters = { distance: new Float32Array(1), bypass: new Float32Array(1) };
for (let i = 0; i < 128; ++i) {
  inputs[0][0][i] = Math.sin(i * 0.1);
  inputs[0][1][i] = Math.cos(i * 0.3);
}
const run = (quanta) => {
  for (let q = 0; q < quanta; ++q) {
    parameters.distance[0] = (q % 101) / 100;
    parameters.bypass[0] = q % 7 === 0 ? 1 : 0;
    processor.process(inputs, outputs, parameters);
  }
};
run(50000); // past the compilers' warm-up
process.stdout.write('BEGIN QUANTA\n');
run(200000);
process.stdout.write('END QUANTA\n');
