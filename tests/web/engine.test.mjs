// The wasm engine in node against the native engine, sample for sample: long
// random runs with knob and rate changes between blocks, the entries'
// refusals, and the worklet's processing without allocation.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { interleave, nativeRender, sameBits, testSignal, webDir, xorshift } from './support.mjs';

const wasmPath = path.join(webDir(), 'brimvolerant-engine.wasm');
const { EngineModule } = await import(pathToFileURL(path.join(webDir(), 'engine.js')).href);
const engineModule = () => EngineModule.fromBytes(readFileSync(wasmPath));

// Blocks through a wasm engine as the worklet feeds it.
function wasmRender(engine, left, right, blocks) {
  const outLeft = new Float32Array(left.length);
  const outRight = new Float32Array(left.length);
  let done = 0;
  for (const [frames, rate, distance] of blocks) {
    engine.setRate(rate);
    engine.setDistance(distance);
    engine.inLeft.set(left.subarray(done, done + frames));
    engine.inRight.set(right.subarray(done, done + frames));
    assert.equal(engine.process(frames), Math.max(0, frames));
    outLeft.set(engine.outLeft.subarray(0, frames), done);
    outRight.set(engine.outRight.subarray(0, frames), done);
    done += Math.max(0, frames);
  }
  return interleave(outLeft, outRight);
}

test('the module exports the engine entries and imports nothing but an exit', () => {
  const module = new WebAssembly.Module(readFileSync(wasmPath));
  const entries = WebAssembly.Module.exports(module).map((e) => e.name).filter((name) => name.startsWith('brim_'));
  assert.deepEqual(entries.sort(),
    ['brim_buffer', 'brim_create', 'brim_destroy', 'brim_knob', 'brim_process', 'brim_seed_floor', 'brim_set_rate',
      'brim_stage_count']);
  assert.deepEqual(WebAssembly.Module.imports(module).map((i) => `${i.module}.${i.name}`),
    ['wasi_snapshot_preview1.proc_exit']);
});

test('long random runs equal the native engine bit for bit', () => {
  const rates = [44100, 48000, 22050, 32000, 88200, 96000, 192000, 11025.5, 0, -48000, NaN];
  const distances = [0, 0.25, 0.5, 1, 0.2, 0.73, 1.5, -0.25, NaN];
  const module = engineModule();
  for (const seed of [1, 2, 3]) {
    const random = xorshift(seed * 7919);
    const capacity = 1024;
    const frames = 120000;
    const left = testSignal(frames, seed, { nonFinite: true });
    const right = testSignal(frames, seed + 100, { nonFinite: true });
    const blocks = [];
    let rate = 44100;
    let distance = 0.5;
    for (let done = 0; done < frames;) {
      if (random() < 0.1) rate = rates[Math.floor(random() * rates.length)];
      if (random() < 0.2) distance = random() < 0.5 ? distances[Math.floor(random() * distances.length)] : random();
      const n = Math.min(frames - done, random() < 0.05 ? 0 : 1 + Math.floor(random() * capacity));
      blocks.push([n, rate, distance]);
      done += n;
    }
    const seeds = [4294967255 - seed, 4294948829 + seed];
    const engine = module.createEngine(seeds, capacity);
    const actual = wasmRender(engine, left, right, blocks);
    engine.destroy();
    const problem = sameBits(actual, nativeRender(seeds, interleave(left, right), blocks));
    assert.equal(problem, '', `run ${seed}: ${problem}`);
  }
});

test('the entries refuse what would break an engine, and a block never exceeds the buffers', () => {
  const module = engineModule();
  const raw = module.exports;
  assert.equal(raw.brim_create(0, 5, 128), 0, 'a seed of 0');
  assert.equal(raw.brim_create(5, 0, 128), 0, 'a seed of 0');
  assert.equal(raw.brim_create(5, 5, 0), 0, 'no capacity');
  assert.equal(raw.brim_create(5, 5, 1 << 20), 0, 'more than the memory holds');
  assert.throws(() => module.createEngine([0, 7], 128), RangeError);
  assert.throws(() => module.createEngine([1.5, 7], 128), RangeError);
  assert.equal(raw.brim_process(0, 128), 0, 'no instance');
  assert.equal(raw.brim_buffer(0, 0), 0);
  assert.equal(raw.brim_knob(0), 0);
  raw.brim_destroy(0);

  const engine = module.createEngine([123456, 654321], 64);
  assert.equal(raw.brim_buffer(engine.handle, 4), 0);
  assert.equal(raw.brim_buffer(engine.handle, -1), 0);
  engine.inLeft.fill(0.25);
  engine.inRight.fill(-0.25);
  assert.equal(engine.process(1000), 64, 'clamped to the capacity');
  assert.equal(engine.process(-5), 0);
  engine.destroy();
  // Instances come and go without using up the fixed memory.
  for (let i = 0; i < 5000; ++i) module.createEngine([i + 1, i + 2], 128).destroy();
});

test('the page counts stages as the engine does', () => {
  const module = engineModule();
  // Beyond the knob's range too, where only the engine's own law knows the answer.
  for (const [distance, stages] of [[0, 0], [0.2, 2], [0.5, 13], [1, 52], [0.25, 3], [0.75, 29], [-0.5, 13],
    [2, 211], [1e6, 2147483520], [NaN, 0]]) {
    assert.equal(module.stageCount(distance), stages, `distance ${distance}`);
  }
});

test('seeds below the engine\'s floor are drawn again', () => {
  const module = engineModule();
  const draws = [[5, 70000], [70000, 16385], [16386, 4294967295]];
  // Debian's Node.js 18 has no global Web Crypto; the draws below are all the page needs of it.
  const lent = globalThis.crypto === undefined;
  if (lent) globalThis.crypto = {};
  const own = Object.getOwnPropertyDescriptor(crypto, 'getRandomValues');
  crypto.getRandomValues = (seeds) => {
    seeds.set(draws.shift());
    return seeds;
  };
  try {
    assert.deepEqual(module.randomSeeds(), [16386, 4294967295]);
    assert.equal(draws.length, 0);
  } finally {
    if (own) Object.defineProperty(crypto, 'getRandomValues', own);
    else delete crypto.getRandomValues;
    if (lent) delete globalThis.crypto;
  }
});

test('the worklet processes quanta without allocating (no collection in 200 000 quanta)', () => {
  const run = spawnSync(process.execPath, ['--trace-gc', fileURLToPath(new URL('./WorkletQuanta.mjs', import.meta.url)),
    webDir()], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const between = /BEGIN QUANTA\n([^]*)END QUANTA/.exec(run.stdout);
  assert.ok(between, run.stdout);
  assert.equal(between[1], '', 'garbage collections while the quanta ran');
});

// The processor under stand-ins for the worklet scope it expects.
async function loadProcessor(rate) {
  let Processor = null;
  globalThis.sampleRate = rate;
  globalThis.AudioWorkletProcessor ??= class {
    constructor() {
      this.port = { postMessage: (message) => this.messages.push(message), messages: [] };
      this.messages = this.port.messages;
    }
  };
  globalThis.registerProcessor = (name, processor) => {
    Processor = processor;
  };
  await import(`${pathToFileURL(path.join(webDir(), 'processor.js')).href}?rate=${rate}`);
  return Processor;
}

test('the worklet equals the native engine for any quantum size, an unconnected input and bypass', async () => {
  const rate = 48000;
  const Processor = await loadProcessor(rate);
  const bytes = readFileSync(wasmPath);
  const seeds = [77777, 88888];
  const processor = new Processor({ processorOptions: { wasm: bytes.buffer.slice(bytes.byteOffset), seeds } });
  assert.deepEqual(processor.messages, [{ type: 'ready' }]);
  const sizes = [128, 64, 300, 128, 1, 257, 128];
  const frames = sizes.reduce((a, b) => a + b, 0) * 3;
  const left = testSignal(frames, 11);
  const right = testSignal(frames, 12);
  const expectedLeft = new Float32Array(frames);
  const expectedRight = new Float32Array(frames);
  const outLeft = new Float32Array(frames);
  const outRight = new Float32Array(frames);
  const blocks = [];
  const heard = [left.slice(), right.slice()]; // what the engine is fed
  for (let done = 0, q = 0; done < frames; ++q) {
    const n = sizes[q % sizes.length];
    const connected = q % 5 !== 3;
    const bypass = q % 4 === 1;
    const distance = (q % 9) / 8;
    if (!connected) {
      heard[0].fill(0, done, done + n);
      heard[1].fill(0, done, done + n);
    }
    const inputs = [connected ? [left.slice(done, done + n), right.slice(done, done + n)] : []];
    const outputs = [[new Float32Array(n), new Float32Array(n)]];
    processor.process(inputs, outputs, { distance: Float32Array.of(distance), bypass: Float32Array.of(bypass ? 1 : 0) });
    outLeft.set(outputs[0][0], done);
    outRight.set(outputs[0][1], done);
    blocks.push([n, rate, Math.fround(distance), bypass]);
    done += n;
  }
  const wet = nativeRender(seeds, interleave(heard[0], heard[1]), blocks.map(([n, r, d]) => [n, r, d]));
  for (let i = 0, done = 0; i < blocks.length; done += blocks[i][0], ++i) {
    for (let j = done; j < done + blocks[i][0]; ++j) {
      expectedLeft[j] = blocks[i][3] ? heard[0][j] : wet[2 * j];
      expectedRight[j] = blocks[i][3] ? heard[1][j] : wet[2 * j + 1];
    }
  }
  assert.equal(sameBits(interleave(outLeft, outRight), interleave(expectedLeft, expectedRight)), '');
});

test('the worklet reports an engine it cannot start instead of failing silently', async () => {
  const Processor = await loadProcessor(44100);
  const bytes = readFileSync(wasmPath);
  const processor = new Processor({ processorOptions: { wasm: bytes.buffer.slice(bytes.byteOffset), seeds: [0, 1] } });
  assert.equal(processor.messages[0].type, 'error');
  assert.match(processor.messages[0].message, /seed/);
  const outputs = [[new Float32Array(128), new Float32Array(128)]];
  assert.equal(processor.process([[]], outputs, { distance: [0], bypass: [0] }), true);
});
