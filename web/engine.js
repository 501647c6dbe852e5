// The WebAssembly engine, shared by the page and its audio worklet: one module
// instance holds any number of stereo engines, each with its own buffers. The
// stages a knob value gives and the seed floor are asked of the module, which
// has them from the engine.

const imports = {
  wasi_snapshot_preview1: {
    proc_exit(code) {
      throw new Error(`The engine stopped (code ${code}).`);
    },
  },
};

export class EngineModule {
  // Synchronous, for the worklet, which cannot fetch.
  static fromBytes(bytes) {
    return new EngineModule(new WebAssembly.Instance(new WebAssembly.Module(bytes), imports));
  }

  static async fromCompiled(module) {
    return new EngineModule(await WebAssembly.instantiate(module, imports));
  }

  constructor(instance) {
    this.exports = instance.exports;
    if (typeof this.exports._initialize === 'function') this.exports._initialize();
    this.seedFloor = this.exports.brim_seed_floor() >>> 0;
  }

  // The stage count the engine takes for a knob value.
  stageCount(distance) {
    return this.exports.brim_stage_count(distance);
  }

  // Two generator seeds from the page's cryptographic source, drawn again while
  // below the engine's seed floor; never 0.
  randomSeeds() {
    const seeds = new Uint32Array(2);
    do {
      crypto.getRandomValues(seeds);
    } while (seeds[0] < this.seedFloor || seeds[1] < this.seedFloor);
    return [seeds[0], seeds[1]];
  }

  createEngine(seeds, capacity) {
    const [left, right] = seeds;
    if (!(left >>> 0) || !(right >>> 0) || left !== left >>> 0 || right !== right >>> 0) {
      throw new RangeError('Each generator seed must be a whole number from 1 to 4294967295.');
    }
    const handle = this.exports.brim_create(left, right, capacity);
    if (handle === 0) throw new Error('The engine could not be created (out of memory, or a bad capacity).');
    return new Engine(this.exports, handle, capacity);
  }
}

export class Engine {
  constructor(exports, handle, capacity) {
    this.exports = exports;
    this.handle = handle;
    this.capacity = capacity;
    // The module's memory never grows, so these views stay valid.
    const view = (index) => new Float32Array(exports.memory.buffer, exports.brim_buffer(handle, index), capacity);
    this.inLeft = view(0);
    this.inRight = view(1);
    this.outLeft = view(2);
    this.outRight = view(3);
    this.knob = new Float32Array(exports.memory.buffer, exports.brim_knob(handle), 1);
  }

  setRate(rate) {
    this.exports.brim_set_rate(this.handle, rate);
  }

  setDistance(distance) {
    this.knob[0] = distance;  // rounded to single precision, as a call would
  }

  // Runs the first `frames` samples of the input views into the output views.
  process(frames) {
    return this.exports.brim_process(this.handle, frames);
  }

  destroy() {
    if (this.handle) this.exports.brim_destroy(this.handle);
    this.handle = 0;
  }
}
