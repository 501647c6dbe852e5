// What the web tests share: the native reference run, test signals, the page's
// server and Debian's chromium under puppeteer-core.

import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { inflateSync } from 'node:zlib';

export const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the web tests through ctest.`);
  return value;
};

export const webDir = () => env('BRIM_WEB_DIR');

export function artefactsDir() {
  const dir = env('BRIM_WEB_ARTEFACTS');
  mkdirSync(dir, { recursive: true });
  return dir;
}

const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);
export function floatBits(value) {
  f32[0] = value;
  return u32[0];
}

// The native engine over interleaved stereo input, block by block:
// blocks are [frames, rate, distance].
export function nativeRender(seeds, interleaved, blocks) {
  const dir = mkdtempSync(path.join(tmpdir(), 'brim-web-'));
  try {
    const input = path.join(dir, 'in.f32');
    const output = path.join(dir, 'out.f32');
    writeFileSync(input, Buffer.from(interleaved.buffer, interleaved.byteOffset, interleaved.byteLength));
    const lines = blocks.map(([frames, rate, distance]) => `${frames} ${floatBits(rate)} ${floatBits(distance)}`);
    const run = spawnSync(env('BRIM_WEB_REFERENCE'), [String(seeds[0]), String(seeds[1]), input, output],
      { input: `${lines.join('\n')}\n`, encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`brim-web-reference failed: ${run.stderr}`);
    const bytes = readFileSync(output);
    return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export function interleave(left, right) {
  const out = new Float32Array(left.length * 2);
  for (let i = 0; i < left.length; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

// A small deterministic generator, so every run tests the same samples.
export function xorshift(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 4294967296;
  };
}

// Runs of noise, tones, silence, values at the guard threshold, denormals,
// tiny and huge samples; non-finite ones only when asked.
export function testSignal(frames, seed, { nonFinite = false, denormals = true } = {}) {
  const random = xorshift(seed);
  const out = new Float32Array(frames);
  let phase = 0;
  for (let i = 0; i < frames;) {
    const run = Math.min(frames - i, 1 + Math.floor(random() * 400));
    const kind = Math.floor(random() * 10);
    const step = 0.001 + 0.3 * random();
    for (let j = 0; j < run; ++j, ++i) {
      const u = 2 * random() - 1;
      switch (kind) {
        case 0: case 1: case 2: out[i] = u; break;
        case 3: case 4: out[i] = 0.8 * Math.sin((phase += step)); break;
        case 5: out[i] = 0; break;
        case 6: out[i] = u * 1.2e-23; break;
        case 7: out[i] = denormals ? u * 1.1e-44 : u * 1e-30; break;
        case 8: out[i] = u * 1e-7; break;
        default: out[i] = u * 3e38;
      }
    }
    if (nonFinite && random() < 0.125) out[i - 1] = [NaN, Infinity, -Infinity][Math.floor(random() * 3)];
  }
  return out;
}

export function sameBits(actual, expected) {
  const a = new Uint32Array(actual.buffer, actual.byteOffset, actual.length);
  const e = new Uint32Array(expected.buffer, expected.byteOffset, expected.length);
  if (a.length !== e.length) return `length ${a.length}, expected ${e.length}`;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== e[i]) return `sample ${i}: ${actual[i]} (0x${a[i].toString(16)}), expected ${expected[i]} (0x${e[i].toString(16)})`;
  }
  return '';
}

// The page's own server on a free port; resolves to its origin and process id.
// `descriptors` runs it under that limit of open files (ulimit -n).
export async function startServer({ descriptors } = {}) {
  const command = [env('BRIM_WEB_SERVER'), webDir(), '--port', '0'];
  const server = descriptors ?
    spawn('sh', ['-c', `ulimit -n ${Number(descriptors)} && exec "$0" "$@"`, process.execPath, ...command],
      { stdio: ['ignore', 'pipe', 'inherit'] }) :
    spawn(process.execPath, command, { stdio: ['ignore', 'pipe', 'inherit'] });
  let exit = null;
  server.on('exit', (code, signal) => (exit = signal ?? code));
  const origin = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /http:\/\/127\.0\.0\.1:\d+/.exec(text);
      if (match) resolve(match[0]);
    });
    server.on('exit', (code) => reject(new Error(`the page server exited (${code})`)));
  });
  return { origin, pid: server.pid, exited: () => exit, stop: () => server.kill('SIGTERM') };
}

export function findChromium() {
  if (process.env.BRIM_CHROMIUM) return process.env.BRIM_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('No chromium on PATH (set BRIM_CHROMIUM to a browser).');
}

// Nothing of the browser's own reaches beyond 127.0.0.1, and it plays silently.
export function browserArgs() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
    '--use-fake-device-for-media-stream', '--mute-audio'];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return args;
}

export async function launchBrowser() {
  const { default: puppeteer } = await import('puppeteer-core');
  return puppeteer.launch({ executablePath: findChromium(), headless: true, args: browserArgs(), pipe: true });
}

// The pixels of a PNG as the browser writes its screenshots (8 bits a sample,
// RGB or RGBA, not interlaced), as RGBA.
export function readPng(file) {
  const bytes = readFileSync(file);
  if (bytes.toString('latin1', 1, 4) !== 'PNG') throw new Error(`${file} is not a PNG`);
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const size = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + size);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[body[9]];
      if (body[8] !== 8 || !channels || body[12] !== 0) throw new Error(`${file}: a PNG form this reader does not take`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + size;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? rows[y * stride + i - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a :
        Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      rows[y * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  const pixels = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    for (let k = 0; k < 4; ++k) pixels[4 * i + k] = k < channels ? rows[i * channels + k] : 255;
  }
  return { width, height, pixels };
}
