// The page: a file (or the demo) played through the wasm engine in an audio
// worklet, the knob, bypass, the measured response, a live spectrum, and
// offline renders through the same worklet.

import { EngineModule } from './engine.js';
import { identity } from './identity.js';
import { Knob } from './knob.js';
import { kFloorDb, kLowest, levelAt, measureResponse } from './response.js';
import { encodeWavFloat32 } from './wav.js';

const $ = (id) => document.getElementById(id);
const kWorkletUrl = new URL('processor.js', import.meta.url).href;
const kWasmUrl = new URL('brimvolerant-engine.wasm', import.meta.url).href;
const kDemoUrl = new URL('demo.wav', import.meta.url).href;

const state = {
  wasmBytes: null,
  engineModule: null, // the page's own instance, for measuring the response
  context: null,
  node: null,
  analyser: null,
  buffer: null,
  sourceName: '',
  source: null,
  startedAt: 0,
  offset: 0,
  distance: identity.parameterDefault,
  bypass: false,
  drawn: 0,
};

function showMessage(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = false;
}

function clearMessage() {
  $('message').hidden = true;
  $('message').textContent = '';
}

// What this page cannot do without, in the words a user needs.
function missingFeature() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    return 'This browser cannot run WebAssembly, which the effect runs on, so the page cannot play anything. ' +
      'Use a current Chromium, Firefox or Safari with WebAssembly enabled.';
  }
  if (!window.isSecureContext) {
    return 'The audio worklet needs a secure context: open the page from http://127.0.0.1 (scripts/serve-web.sh ' +
      'prints the address) or over HTTPS, not from a file or another plain-HTTP address.';
  }
  const Context = window.AudioContext || window.webkitAudioContext;
  if (typeof Context !== 'function' || typeof window.AudioWorkletNode !== 'function' ||
      typeof window.OfflineAudioContext !== 'function') {
    return 'This browser has no AudioWorklet (Web Audio on its own thread), which the effect runs in, ' +
      'so the page cannot play anything. Use a current Chromium, Firefox or Safari.';
  }
  return '';
}

function describeDistance(value) {
  const stages = state.engineModule.stageCount(value);
  return `${value.toFixed(2)}, ${stages} ${stages === 1 ? 'stage' : 'stages'}`;
}

function formatTime(seconds) {
  const s = Math.max(0, seconds);
  const minutes = Math.floor(s / 60);
  return `${minutes}:${(s - minutes * 60).toFixed(1).padStart(4, '0')}`;
}

async function createWorkletNode(context, { distance, bypass, seeds }) {
  await context.audioWorklet.addModule(kWorkletUrl);
  const node = new AudioWorkletNode(context, 'brimvolerant', {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    channelCount: 2,
    channelCountMode: 'explicit',
    channelInterpretation: 'speakers', // a mono file plays on both sides
    parameterData: { distance, bypass: bypass ? 1 : 0 },
    processorOptions: { wasm: state.wasmBytes, seeds: seeds || state.engineModule.randomSeeds() },
  });
  await new Promise((resolve, reject) => {
    node.port.onmessage = (event) => {
      if (event.data.type === 'ready') resolve();
      else reject(new Error(`The audio worklet could not start the engine: ${event.data.message}`));
    };
    node.onprocessorerror = () => reject(new Error('The audio worklet failed.'));
  });
  return node;
}

// The whole input through a fresh worklet in an OfflineAudioContext; `timing`
// receives the seconds the rendering itself took.
async function renderOffline(channels, sampleRate, { distance, bypass, seeds }, timing = {}) {
  const frames = channels[0].length;
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: Math.max(1, frames), sampleRate });
  const input = context.createBuffer(channels.length, Math.max(1, frames), sampleRate);
  channels.forEach((data, c) => input.copyToChannel(data, c));
  const node = await createWorkletNode(context, { distance, bypass, seeds });
  const source = new AudioBufferSourceNode(context, { buffer: input });
  source.connect(node).connect(context.destination);
  source.start(0);
  const started = performance.now();
  const rendered = await context.startRendering();
  timing.seconds = (performance.now() - started) / 1000;
  return [rendered.getChannelData(0).slice(0, frames), rendered.getChannelData(1).slice(0, frames)];
}

function bufferChannels(buffer) {
  return Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
}

// --- Playback ---------------------------------------------------------------

async function ensureContext() {
  if (state.context) return state.context;
  const context = new AudioContext({ latencyHint: 'interactive' });
  state.context = context;
  state.node = await createWorkletNode(context, { distance: state.distance, bypass: state.bypass });
  state.analyser = new AnalyserNode(context, { fftSize: 4096, smoothingTimeConstant: 0.75 });
  state.node.connect(state.analyser).connect(context.destination);
  return context;
}

function position() {
  if (!state.buffer) return 0;
  if (!state.source) return state.offset;
  const elapsed = state.context.currentTime - state.startedAt + state.offset;
  return $('loop-check').checked ? elapsed % state.buffer.duration : Math.min(elapsed, state.buffer.duration);
}

async function play() {
  if (!state.buffer || state.source) return;
  const context = await ensureContext();
  await context.resume();
  const source = new AudioBufferSourceNode(context, { buffer: state.buffer, loop: $('loop-check').checked });
  source.connect(state.node);
  source.onended = () => {
    if (state.source === source) {
      state.source = null;
      state.offset = 0;
      updateTransport();
    }
  };
  state.startedAt = context.currentTime;
  source.start(0, state.offset);
  state.source = source;
  updateTransport();
  requestAnimationFrame(drawSpectrum);
}

function stop() {
  if (state.source) {
    const source = state.source;
    state.source = null;
    source.stop();
    source.disconnect();
  }
  state.offset = 0;
  updateTransport();
}

function updateTransport() {
  const hasSound = Boolean(state.buffer);
  $('play-button').disabled = !hasSound || Boolean(state.source);
  $('stop-button').disabled = !state.source;
  $('render-button').disabled = !hasSound;
  $('position').textContent = `${formatTime(position())} / ${formatTime(hasSound ? state.buffer.duration : 0)}`;
}

// --- Sources ----------------------------------------------------------------

async function decode(bytes) {
  const context = await ensureContext();
  return context.decodeAudioData(bytes);
}

async function useSound(bytes, name) {
  let buffer;
  try {
    buffer = await decode(bytes);
  } catch {
    showMessage(`“${name}” could not be decoded: this browser does not read it as audio. ` +
      'Try a WAV, FLAC, Ogg, Opus or MP3 file. The sound that was loaded before is still there.');
    return false;
  }
  stop();
  clearMessage();
  state.buffer = buffer;
  state.sourceName = name;
  $('render-status').textContent = '';
  $('source-name').textContent = name;
  $('source-details').textContent =
    `(${formatTime(buffer.duration)}, ${buffer.numberOfChannels === 1 ? 'mono' : `${buffer.numberOfChannels} channels`}, ` +
    `${buffer.sampleRate} Hz)`;
  updateTransport();
  return true;
}

async function openFile(file) {
  if (!file) return false;
  return useSound(await file.arrayBuffer(), file.name);
}

async function useDemo() {
  const response = await fetch(kDemoUrl);
  if (!response.ok) {
    showMessage('The demo signal (demo.wav) is missing beside the page; open a file of your own instead.');
    return false;
  }
  return useSound(await response.arrayBuffer(), 'Demo signal');
}

// --- Rendering to a file ----------------------------------------------------

// A bypassed render is the input itself: its name must not read as a knob setting.
function downloadName(name, { distance, bypass }) {
  const stem = name.replace(/\.[^.]*$/, '').replace(/[^\p{L}\p{N} ._-]+/gu, '_').trim().slice(0, 80) || 'render';
  return bypass ? `${stem} - dry.wav` : `${stem} - ${identity.productName} ${distance.toFixed(2)}.wav`;
}

async function renderAndDownload() {
  if (!state.buffer) return;
  const button = $('render-button');
  button.disabled = true;
  $('render-status').textContent = 'Rendering…';
  try {
    const started = performance.now();
    const buffer = state.buffer;
    const name = state.sourceName;
    const settings = { distance: state.distance, bypass: state.bypass };
    const channels = buffer.numberOfChannels === 1 ? [buffer.getChannelData(0), buffer.getChannelData(0)] :
      bufferChannels(buffer).slice(0, 2);
    const rendered = await renderOffline(channels, buffer.sampleRate, settings);
    const wav = encodeWavFloat32(rendered, buffer.sampleRate);
    const url = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = downloadName(name, settings);
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    const seconds = (performance.now() - started) / 1000;
    // Said only while that sound is still the one loaded.
    if (state.buffer === buffer) {
      $('render-status').textContent =
        `Rendered ${formatTime(buffer.duration)} at ${buffer.sampleRate} Hz in ${seconds.toFixed(1)} s: ${link.download}`;
    }
  } catch (error) {
    $('render-status').textContent = '';
    showMessage(`The render failed: ${error.message}`);
  } finally {
    button.disabled = !state.buffer;
  }
}

// --- Charts -----------------------------------------------------------------

const kChart = { left: 56, right: 14, top: 14, bottom: 34 };
const kLabelFont = '12px system-ui, sans-serif';
// A phone-width chart keeps a usable height instead of the wide one's proportions.
const kChartShapes = { 'response-chart': [0.4, 220], 'spectrum-chart': [0.27, 180] };

// The canvas drawn in CSS pixels at the screen's resolution, so its labels are
// as large on a phone as on a desktop; answers its size in CSS pixels.
function fitCanvas(canvas) {
  const [aspect, minimum] = kChartShapes[canvas.id];
  const width = canvas.clientWidth || canvas.width;
  const height = Math.round(Math.max(minimum, width * aspect));
  const ratio = window.devicePixelRatio || 1;
  const pixelsWide = Math.round(width * ratio);
  const pixelsHigh = Math.round(height * ratio);
  if (canvas.width !== pixelsWide || canvas.height !== pixelsHigh) {
    canvas.width = pixelsWide;
    canvas.height = pixelsHigh;
  }
  const g = canvas.getContext('2d');
  g.setTransform(pixelsWide / width, 0, 0, pixelsHigh / height, 0, 0);
  return { g, width, height };
}

function frequencyLabel(f) {
  return f >= 1000 ? `${f / 1000}k` : String(f);
}

function chartFrame(canvas, nyquist, topDb, bottomDb, stepDb) {
  const { g, width, height } = fitCanvas(canvas);
  const w = width - kChart.left - kChart.right;
  const h = height - kChart.top - kChart.bottom;
  const x = (f) => kChart.left + (w * Math.log(f / kLowest)) / Math.log(nyquist / kLowest);
  const y = (db) => kChart.top + (h * (topDb - Math.min(topDb, Math.max(bottomDb, db)))) / (topDb - bottomDb);
  g.clearRect(0, 0, width, height);
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, width, height);
  g.strokeStyle = '#e2e2ea';
  g.fillStyle = '#5d5d73';
  g.font = kLabelFont;
  g.lineWidth = 1;
  g.textAlign = 'center';
  // Every grid line; labels for the decades first, then the others where they
  // do not crowd a neighbour.
  const ticks = [];
  for (let decade = 10; decade <= nyquist; decade *= 10) {
    for (const step of [1, 2, 5]) {
      const f = decade * step;
      if (f < kLowest || f > nyquist) continue;
      g.beginPath();
      g.moveTo(x(f), kChart.top);
      g.lineTo(x(f), kChart.top + h);
      g.stroke();
      const text = frequencyLabel(f);
      const half = g.measureText(text).width / 2;
      ticks.push({ text, at: x(f), left: x(f) - half, right: x(f) + half, decade: step === 1 || f === kLowest });
    }
  }
  const placed = [];
  for (const tick of [...ticks.filter((t) => t.decade), ...ticks.filter((t) => !t.decade)]) {
    if (tick.right > width || placed.some((p) => tick.left < p.right + 6 && tick.right + 6 > p.left)) continue;
    placed.push(tick);
    g.fillText(tick.text, tick.at, height - 14);
  }
  g.textAlign = 'right';
  for (let db = topDb - (topDb % stepDb); db >= bottomDb; db -= stepDb) {
    g.beginPath();
    g.moveTo(kChart.left, y(db));
    g.lineTo(kChart.left + w, y(db));
    g.stroke();
    g.fillText(`${db} dB`, kChart.left - 6, y(db) + 4);
  }
  g.strokeStyle = '#333344';
  g.strokeRect(kChart.left, kChart.top, w, h);
  g.beginPath();
  g.rect(kChart.left, kChart.top, w, h);
  return { g, x, y, w, h, width, height };
}

let responseQueued = false;
let responseRunning = false;

// Coalesces knob moves: one measurement at a time, always of the latest value.
function queueResponse() {
  responseQueued = true;
  if (responseRunning) return;
  responseRunning = true;
  requestAnimationFrame(() => {
    try {
      while (responseQueued) {
        responseQueued = false;
        measureAndDrawResponse();
      }
    } finally {
      responseRunning = false;
    }
  });
}

// Straight through the page's own engine instance, from an impulse: no audio
// clock is involved, so the chart is there as soon as the engine is.
function measureAndDrawResponse() {
  const rate = state.context ? state.context.sampleRate : 48000;
  state.response = measureResponse(state.engineModule, rate, state.distance, state.engineModule.randomSeeds());
  drawResponse();
  const curve = state.response;
  const at = (f) => {
    const level = levelAt(curve, f);
    if (level <= kFloorDb) return `below ${kFloorDb} dB`;
    return `${Math.abs(level) < 0.05 ? '0.0' : level.toFixed(1)} dB`;
  };
  $('response-summary').textContent =
    `Magnitude response at ${identity.parameterName} ${describeDistance(curve.distance)}, ${rate} Hz, measured ` +
    `from the engine's impulse response: ${at(1000)} at 1 kHz, ${at(5000)} at 5 kHz, ${at(10000)} at 10 kHz.`;
  state.drawn += 1;
  const canvas = $('response-chart');
  canvas.dataset.distance = String(curve.distance);
  canvas.dataset.rate = String(rate);
  canvas.dataset.draws = String(state.drawn);
}

function drawResponse() {
  const curve = state.response;
  if (!curve) return;
  const { g, x, y, w, h } = chartFrame($('response-chart'), curve.sampleRate / 2, 6, kFloorDb, 20);
  g.save();
  g.clip();
  g.strokeStyle = '#a6266e';
  g.lineWidth = 2.5;
  g.beginPath();
  curve.frequencies.forEach((f, i) => (i ? g.lineTo(x(f), y(curve.levels[i])) : g.moveTo(x(f), y(curve.levels[i]))));
  g.stroke();
  g.restore();
  g.fillStyle = '#1b1b3a';
  g.textAlign = 'left';
  g.font = 'bold 13px system-ui, sans-serif';
  // The rate only where it fits (the caption says it too).
  const title = `${identity.parameterName} ${describeDistance(curve.distance)}`;
  const full = `${title} · ${curve.sampleRate} Hz`;
  g.fillText(g.measureText(full).width <= w - 20 ? full : title, kChart.left + 10, kChart.top + h - 12);
}

let spectrumData = null;
let spectrumSaid = -Infinity;

// What the live spectrum shows, in words, refreshed about once a second while
// something plays: not a live region, so it never talks over the sound.
function describeSpectrum(rate) {
  const now = performance.now();
  if (!state.source) {
    spectrumSaid = -Infinity;
    $('spectrum-now').textContent = 'nothing is playing.';
    return;
  }
  if (now - spectrumSaid < 1000) return;
  const binWidth = rate / state.analyser.fftSize;
  const level = (f) => spectrumData[Math.min(spectrumData.length - 1, Math.round(f / binWidth))];
  let peak = Math.ceil(kLowest / binWidth);
  for (let bin = peak; bin < spectrumData.length; ++bin) if (spectrumData[bin] > spectrumData[peak]) peak = bin;
  const db = (value) => (Number.isFinite(value) && value > -120 ? `${value.toFixed(0)} dB` : 'below -120 dB');
  // Silence (the sound has not reached the analyser yet, or is quiet) is said
  // as such, and looked at again on the next frame.
  if (!(spectrumData[peak] > -120)) {
    $('spectrum-now').textContent = 'silence at the moment.';
    return;
  }
  spectrumSaid = now;
  const f = peak * binWidth;
  $('spectrum-now').textContent = `strongest near ${f >= 1000 ? `${(f / 1000).toFixed(1)} kHz` : `${f.toFixed(0)} Hz`} ` +
    `at ${db(spectrumData[peak])}; ${db(level(1000))} at 1 kHz, ${db(level(10000))} at 10 kHz` +
    `${state.bypass ? ' (bypassed)' : ''}.`;
}

function drawSpectrum() {
  const canvas = $('spectrum-chart');
  const rate = state.context ? state.context.sampleRate : 48000;
  const { g, x, y } = chartFrame(canvas, rate / 2, 0, -120, 20);
  if (state.analyser) {
    if (!spectrumData || spectrumData.length !== state.analyser.frequencyBinCount) {
      spectrumData = new Float32Array(state.analyser.frequencyBinCount);
    }
    state.analyser.getFloatFrequencyData(spectrumData);
    const binWidth = rate / state.analyser.fftSize;
    g.save();
    g.clip();
    g.strokeStyle = state.bypass ? '#5d5d73' : '#1b1b3a';
    g.lineWidth = 1.5;
    g.beginPath();
    let started = false;
    for (let bin = 1; bin < spectrumData.length; ++bin) {
      const f = bin * binWidth;
      if (f < kLowest) continue;
      const level = Number.isFinite(spectrumData[bin]) ? spectrumData[bin] : -200;
      if (started) g.lineTo(x(f), y(level));
      else g.moveTo(x(f), y(level));
      started = true;
    }
    g.stroke();
    g.restore();
    describeSpectrum(rate);
  }
  if (state.source) requestAnimationFrame(drawSpectrum);
}

// --- Controls ---------------------------------------------------------------

function setDistance(value) {
  state.distance = value;
  $('knob-value').textContent = describeDistance(value);
  if (state.node) state.node.parameters.get('distance').setValueAtTime(value, state.context.currentTime);
  queueResponse();
}

function setBypass(on) {
  state.bypass = on;
  if (state.node) state.node.parameters.get('bypass').setValueAtTime(on ? 1 : 0, state.context.currentTime);
}

function wireControls() {
  const knob = new Knob($('knob'), {
    min: identity.parameterMin,
    max: identity.parameterMax,
    value: state.distance,
    defaultValue: identity.parameterDefault,
    step: 0.01,
    largeStep: 0.1,
    describe: describeDistance,
    onChange: setDistance,
  });
  $('knob-label').textContent = identity.parameterName;
  $('knob-value').textContent = describeDistance(knob.value);
  $('play-button').addEventListener('click', () => play().catch((e) => showMessage(e.message)));
  $('stop-button').addEventListener('click', stop);
  $('loop-check').addEventListener('change', (event) => {
    if (state.source) state.source.loop = event.target.checked;
  });
  $('bypass-check').addEventListener('change', (event) => setBypass(event.target.checked));
  $('render-button').addEventListener('click', renderAndDownload);
  $('demo-button').addEventListener('click', () => useDemo().catch((e) => showMessage(e.message)));
  $('file-input').addEventListener('change', (event) => {
    openFile(event.target.files[0]).catch((e) => showMessage(e.message));
    event.target.value = '';
  });
  const zone = document.body;
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    $('drop-zone').classList.add('dragging');
  });
  zone.addEventListener('dragleave', () => $('drop-zone').classList.remove('dragging'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop-zone').classList.remove('dragging');
    openFile(event.dataTransfer.files[0]).catch((e) => showMessage(e.message));
  });
  setInterval(() => {
    if (state.source) updateTransport();
  }, 100);
}

// What tests and the benchmark drive: the same worklet and module as the page.
const api = {
  ready: null,
  renderOffline,
  stageCount: (distance) => state.engineModule.stageCount(distance),
  response: () => state.response,
  levelAt,
  measureResponse: (rate, distance) =>
    measureResponse(state.engineModule, rate, distance, state.engineModule.randomSeeds()),
  inputChannels: () => (state.buffer ? bufferChannels(state.buffer) : []),
  state: () => ({ distance: state.distance, bypass: state.bypass, sampleRate: state.context?.sampleRate ?? null,
    sourceName: state.sourceName, frames: state.buffer?.length ?? 0 }),
};
window.brimvolerant = api;

async function start() {
  document.title = `${identity.productName} in the browser`;
  $('title').textContent = identity.productName;
  $('footer-identity').textContent = `${identity.productName} ${identity.version} by ${identity.vendor}: ` +
    'the same engine as the plug-ins, built to WebAssembly.';
  const missing = missingFeature();
  if (missing) {
    showMessage(missing);
    document.querySelectorAll('#player button, #player input').forEach((control) => {
      control.disabled = true;
    });
    $('player').setAttribute('aria-busy', 'false');
    throw new Error(missing);
  }
  const response = await fetch(kWasmUrl);
  if (!response.ok) throw new Error(`The engine (brimvolerant-engine.wasm) could not be loaded: HTTP ${response.status}.`);
  state.wasmBytes = await response.arrayBuffer();
  state.engineModule = await EngineModule.fromCompiled(await WebAssembly.compile(state.wasmBytes));
  wireControls();
  measureAndDrawResponse();
  drawSpectrum();
  const resized = new ResizeObserver(() => {
    drawResponse();
    if (!state.source) drawSpectrum();
  });
  resized.observe($('response-chart'));
  resized.observe($('spectrum-chart'));
  await ensureContext();
  if (state.context.sampleRate !== state.response.sampleRate) queueResponse();
  drawSpectrum();
  await useDemo();
  $('player').setAttribute('aria-busy', 'false');
}

api.ready = start().catch((error) => {
  if (!$('message').textContent) showMessage(error.message);
  throw error;
});
