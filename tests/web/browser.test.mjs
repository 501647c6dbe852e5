// The page in Debian's chromium, headless: it loads cleanly and asks nothing of
// any other host, its worklet renders what the native engine renders, the knob
// and bypass work from the keyboard and the page, renders download as WAV, and
// it says plainly what it cannot play or run; at desktop and phone widths it
// passes the accessibility checker and its charts draw readable labels.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';

import { artefactsDir, browserArgs, env, findChromium, interleave, launchBrowser, nativeRender, readPng, sameBits,
  startServer, testSignal } from './support.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  server?.stop();
});

// A page with every request, console error and page error recorded.
// `hold` names a file whose request waits until `record.release()`.
async function openPage({ beforeLoad, viewport, hold } = {}) {
  const page = await browser.newPage();
  const record = { requests: [], errors: [] };
  if (viewport) await page.setViewport(viewport);
  if (hold) {
    await page.setRequestInterception(true);
    record.held = new Promise((resolve) => (record.release = resolve));
    page.on('request', (request) => {
      if (request.url().endsWith(`/${hold}`)) record.held.then(() => request.continue());
      else request.continue();
    });
  }
  page.on('request', (request) => record.requests.push(request.url()));
  page.on('console', (message) => {
    if (message.type() === 'error') record.errors.push(message.text());
  });
  page.on('pageerror', (error) => record.errors.push(String(error)));
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.goto(`${server.origin}/`, { waitUntil: 'load' });
  return { page, record };
}

async function readyPage() {
  const opened = await openPage();
  await opened.page.evaluate(() => window.brimvolerant.ready);
  return opened;
}

const toBase64 = (samples) => Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength).toString('base64');
const fromBase64 = (text) => {
  const bytes = Buffer.from(text, 'base64');
  return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
};

// Through the page's worklet in an OfflineAudioContext; the samples come back as raw bytes.
async function pageRender(page, left, right, rate, options) {
  const [outLeft, outRight] = await page.evaluate(async (l, r, sampleRate, opts) => {
    const decode = (text) => {
      const binary = atob(text);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
      return new Float32Array(bytes.buffer);
    };
    const encode = (samples) => {
      const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(binary);
    };
    const out = await window.brimvolerant.renderOffline([decode(l), decode(r)], sampleRate, opts);
    return out.map(encode);
  }, toBase64(left), toBase64(right), rate, options);
  return [fromBase64(outLeft), fromBase64(outRight)];
}

async function downloadRender(page, dir) {
  for (const name of readdirSync(dir)) rmSync(path.join(dir, name), { force: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir, eventsEnabled: true });
  const done = new Promise((resolve, reject) => {
    cdp.on('Browser.downloadProgress', (event) => {
      if (event.state === 'completed') resolve();
      if (event.state === 'canceled') reject(new Error('the download was cancelled'));
    });
  });
  await page.click('#render-button');
  await done;
  const files = readdirSync(dir).filter((name) => name.endsWith('.wav'));
  assert.equal(files.length, 1, `one WAV downloaded: ${files}`);
  return path.join(dir, files[0]);
}

// The fields of a 32-bit float WAV and its samples, checked as a reader would.
function readFloatWav(file) {
  const bytes = readFileSync(file);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (offset) => bytes.toString('latin1', offset, offset + 4);
  assert.equal(tag(0), 'RIFF');
  assert.equal(view.getUint32(4, true), bytes.length - 8, 'RIFF size');
  assert.equal(tag(8), 'WAVE');
  const chunks = {};
  for (let offset = 12; offset + 8 <= bytes.length;) {
    const size = view.getUint32(offset + 4, true);
    chunks[tag(offset)] = { offset: offset + 8, size };
    offset += 8 + size + (size & 1);
  }
  const fmt = chunks['fmt '];
  assert.ok(fmt && chunks.data, 'fmt and data chunks');
  const format = view.getUint16(fmt.offset, true);
  const channels = view.getUint16(fmt.offset + 2, true);
  const rate = view.getUint32(fmt.offset + 4, true);
  assert.equal(format, 3, 'IEEE float');
  assert.equal(view.getUint16(fmt.offset + 14, true), 32, 'bits per sample');
  assert.equal(view.getUint16(fmt.offset + 12, true), channels * 4, 'block align');
  assert.equal(view.getUint32(fmt.offset + 8, true), rate * channels * 4, 'byte rate');
  const frames = chunks.data.size / (channels * 4);
  assert.equal(view.getUint32(chunks.fact.offset, true), frames, 'fact frame count');
  const samples = Array.from({ length: channels }, () => new Float32Array(frames));
  for (let i = 0, at = chunks.data.offset; i < frames; ++i) {
    for (let c = 0; c < channels; ++c, at += 4) samples[c][i] = view.getFloat32(at, true);
  }
  return { channels, rate, frames, samples };
}

test('the page loads with the demo, no console error and no request beyond 127.0.0.1', async () => {
  const { page, record } = await readyPage();
  await page.waitForFunction(() => document.getElementById('response-chart').dataset.draws);
  const status = await page.evaluate(() => window.brimvolerant.state());
  assert.equal(status.sourceName, 'Demo signal');
  assert.ok(status.frames > 0);
  assert.equal(await page.$eval('#knob-label', (e) => e.textContent), 'Distnce');
  assert.equal(await page.$eval('#knob', (e) => e.getAttribute('aria-valuetext')), '0.00, 0 stages');
  assert.equal(await page.$eval('#message', (e) => e.hidden), true);
  // Half way, so the picture shows what the knob does.
  await page.focus('#knob');
  for (let i = 0; i < 5; ++i) await page.keyboard.press('PageUp');
  await page.waitForFunction(() => document.getElementById('response-chart').dataset.distance === '0.5');
  await page.click('#play-button');
  await page.waitForFunction(() => !document.getElementById('stop-button').disabled);
  await new Promise((resolve) => setTimeout(resolve, 400));
  const screenshot = path.join(artefactsDir(), 'page-demo.png');
  await page.screenshot({ path: screenshot, fullPage: true });
  await page.click('#stop-button');
  assert.deepEqual(record.errors, []);
  const outside = record.requests.filter((url) => !url.startsWith(`${server.origin}/`) && !/^(data|blob):/.test(url));
  assert.deepEqual(outside, []);
  assert.ok(record.requests.some((url) => url.endsWith('/brimvolerant-engine.wasm')));
  await page.close();
});

test('offline renders through the worklet equal the native engine sample for sample', async () => {
  const { page } = await readyPage();
  const seeds = [4294967255, 4294948829];
  for (const rate of [44100, 48000]) {
    const frames = Math.round(rate * 0.4) + 77; // not a whole number of quanta
    const left = testSignal(frames, rate);
    const right = testSignal(frames, rate + 1);
    for (const distance of [0, 0.5, 1]) {
      const [outLeft, outRight] = await pageRender(page, left, right, rate, { distance, bypass: false, seeds });
      const expected = nativeRender(seeds, interleave(left, right), [[frames, rate, distance]]);
      const problem = sameBits(interleave(outLeft, outRight), expected);
      assert.equal(problem, '', `${rate} Hz, distance ${distance}: ${problem}`);
    }
  }
  await page.close();
});

test('bypass renders the input exactly; the knob by keyboard changes the render and redraws the chart', async () => {
  const { page, record } = await readyPage();
  const rate = 48000;
  const left = testSignal(20000, 5, { denormals: false });
  const right = testSignal(20000, 6, { denormals: false });
  const [dryLeft, dryRight] = await pageRender(page, left, right, rate, { distance: 1, bypass: true, seeds: [3, 4] });
  assert.equal(sameBits(dryLeft, left), '');
  assert.equal(sameBits(dryRight, right), '');

  const dir = path.join(artefactsDir(), 'downloads');
  mkdirSync(dir, { recursive: true });
  const before = readFloatWav(await downloadRender(page, dir));
  const { frames, sampleRate } = await page.evaluate(() => window.brimvolerant.state());
  assert.equal(before.frames, frames, 'the whole sound');
  assert.equal(before.rate, sampleRate);
  assert.equal(before.channels, 2);

  const draws = Number(await page.$eval('#response-chart', (e) => e.dataset.draws));
  await page.focus('#knob');
  for (const key of ['PageUp', 'PageUp', 'PageUp', 'PageUp', 'PageUp', 'ArrowUp', 'ArrowDown']) {
    await page.keyboard.press(key);
  }
  assert.equal(await page.$eval('#knob', (e) => e.getAttribute('aria-valuenow')), '0.5');
  assert.equal(await page.$eval('#knob', (e) => e.getAttribute('aria-valuetext')), '0.50, 13 stages');
  await page.waitForFunction((n) => {
    const chart = document.getElementById('response-chart');
    return Number(chart.dataset.draws) > n && chart.dataset.distance === '0.5';
  }, {}, draws);
  const summary = await page.$eval('#response-summary', (e) => e.textContent);
  assert.match(summary, /Distnce 0\.50, 13 stages/);

  const afterFile = await downloadRender(page, dir);
  assert.equal(path.basename(afterFile), 'Demo signal - Brimvolerant 0.50.wav');
  const after = readFloatWav(afterFile);
  assert.equal(after.frames, frames);
  assert.notEqual(sameBits(after.samples[0], before.samples[0]), '', 'the knob changed the render');
  // The native renderer's reader (libsndfile) takes the download as it is.
  const reread = spawnSync(env('BRIM_RENDER'), ['-q', '--plugin', env('BRIM_VST_PLUGIN'), '--distance', '0',
    path.join(dir, readdirSync(dir).find((name) => name.endsWith('.wav'))),
    path.join(artefactsDir(), 'reread.wav')], { encoding: 'utf8' });
  assert.equal(reread.status, 0, reread.stderr);

  // Bypass on the page: the download is the decoded input itself.
  await page.click('#bypass-check');
  const dry = readFloatWav(await downloadRender(page, dir));
  const input = await page.evaluate(() => window.brimvolerant.inputChannels().map((c) => Array.from(c)));
  assert.equal(sameBits(dry.samples[0], Float32Array.from(input[0])), '');
  assert.equal(sameBits(dry.samples[1], Float32Array.from(input[input.length > 1 ? 1 : 0])), '');

  // End and Home by keyboard, then a drag up by mouse.
  await page.focus('#knob');
  await page.keyboard.press('End');
  assert.equal(await page.$eval('#knob', (e) => e.getAttribute('aria-valuetext')), '1.00, 52 stages');
  await page.keyboard.press('Home');
  const box = await (await page.$('#knob')).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 50, { steps: 5 });
  await page.mouse.up();
  assert.equal(await page.$eval('#knob', (e) => e.getAttribute('aria-valuenow')), '0.25');
  assert.deepEqual(record.errors, []);
  await page.close();
});

test('the chart is the engine measured as the renderer measures it', async () => {
  const { page } = await readyPage();
  for (const rate of [44100, 48000]) {
    for (const distance of [0, 0.25, 0.5, 1]) {
      const curve = await page.evaluate((r, d) => {
        const measured = window.brimvolerant.measureResponse(r, d);
        return { frequencies: Array.from(measured.frequencies), levels: Array.from(measured.levels) };
      }, rate, distance);
      const native = spawnSync(env('BRIM_WEB_RESPONSE'), [String(rate), String(distance)], { encoding: 'utf8' });
      assert.equal(native.status, 0, native.stderr);
      const points = native.stdout.trim().split('\n').map((line) => line.split(' ').map(Number));
      assert.equal(curve.levels.length, points.length);
      points.forEach(([f, level], i) => {
        assert.ok(Math.abs(curve.frequencies[i] - f) < 1e-9 * f, `${rate} Hz, point ${i}: ${curve.frequencies[i]} Hz`);
        // Far down, the measurement meets the guard's noise, which differs with the seeds.
        if (level > -100) {
          assert.ok(Math.abs(curve.levels[i] - level) < 0.01,
            `${rate} Hz, distance ${distance}, ${f.toFixed(0)} Hz: ${curve.levels[i]} dB, the renderer ${level} dB`);
        } else {
          assert.ok(curve.levels[i] < -90, `${rate} Hz, distance ${distance}, ${f.toFixed(0)} Hz: ${curve.levels[i]} dB`);
        }
      });
    }
  }
  await page.close();
});

test('a file opened or dropped plays and renders; a mono one on both sides', async () => {
  const { page, record } = await readyPage();
  const dir = path.join(artefactsDir(), 'downloads');
  mkdirSync(dir, { recursive: true });
  // A mono float WAV at the page's rate, written by the page's own encoder.
  const rate = (await page.evaluate(() => window.brimvolerant.state())).sampleRate;
  const tone = Float32Array.from({ length: 12345 }, (_, i) => 0.5 * Math.sin(i * 0.05) + 0.25);
  const wav = await page.evaluate(async (samples, r) => {
    const { encodeWavFloat32 } = await import('./wav.js');
    return Array.from(new Uint8Array(encodeWavFloat32([Float32Array.from(samples)], r)));
  }, Array.from(tone), rate);
  const mono = path.join(artefactsDir(), 'mono tone.wav');
  writeFileSync(mono, Buffer.from(wav));
  await (await page.$('#file-input')).uploadFile(mono);
  await page.waitForFunction(() => window.brimvolerant.state().sourceName === 'mono tone.wav');
  assert.match(await page.$eval('#source-details', (e) => e.textContent), /mono/);
  await page.click('#bypass-check');
  const dryFile = await downloadRender(page, dir);
  // A bypassed render is named as the dry sound, not as a knob setting of 0.
  assert.equal(path.basename(dryFile), 'mono tone - dry.wav');
  await page.waitForFunction(() => /: mono tone - dry\.wav$/.test(document.getElementById('render-status').textContent));
  const dry = readFloatWav(dryFile);
  assert.equal(dry.channels, 2);
  assert.equal(sameBits(dry.samples[0], tone), '');
  assert.equal(sameBits(dry.samples[1], tone), '');

  // Dropped on the page: the demo's bytes under another name.
  await page.evaluate(async () => {
    const bytes = await (await fetch('demo.wav')).arrayBuffer();
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'dropped.wav', { type: 'audio/wav' }));
    document.body.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => window.brimvolerant.state().sourceName === 'dropped.wav');
  assert.equal(await page.$eval('#render-status', (e) => e.textContent), '', 'no word of the previous sound\'s render');
  await page.click('#play-button');
  await page.waitForFunction(() => !document.getElementById('stop-button').disabled);
  await page.click('#stop-button');
  await page.waitForFunction(() => !document.getElementById('play-button').disabled);
  assert.deepEqual(record.errors, []);
  await page.close();
});

test('clear messages: a file the browser cannot decode, and a browser without AudioWorklet or WebAssembly', async () => {
  const { page } = await readyPage();
  const junk = path.join(artefactsDir(), 'not-audio.wav');
  writeFileSync(junk, 'RIFF, but not a sound at all');
  await (await page.$('#file-input')).uploadFile(junk);
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await page.$eval('#message', (e) => e.textContent), /“not-audio\.wav” could not be decoded/);
  assert.equal((await page.evaluate(() => window.brimvolerant.state())).sourceName, 'Demo signal', 'the demo stays');
  await page.close();

  const cases = [
    [() => { delete window.AudioWorkletNode; }, /no AudioWorklet/],
    [() => { delete globalThis.WebAssembly; }, /cannot run WebAssembly/],
  ];
  for (const [remove, text] of cases) {
    const { page: bare } = await openPage({ beforeLoad: remove });
    await bare.waitForSelector('#message:not([hidden])');
    assert.match(await bare.$eval('#message', (e) => e.textContent), text);
    assert.equal(await bare.$eval('#play-button', (e) => e.disabled), true);
    await bare.close();
  }
});

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// axe-core on the whole page: fails on a serious or critical violation, and
// lists the others in the test's output.
async function checkAccessibility(t, page, when) {
  const violations = await page.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return { passed: results.passes.length, review: results.incomplete.map((v) => v.id), found: results.violations.map((v) => ({ id: v.id, impact: v.impact,
      help: v.help, nodes: v.nodes.map((n) => n.target.join(' ')) })) };
  }, axeSource);
  const line = (v) => `${v.impact} ${v.id}: ${v.help} (${v.nodes.join(', ')})`;
  t.diagnostic(`axe-core ${when}: ${violations.found.length} violations, ${violations.passed} rules passed, ` +
    `left to a person: ${violations.review.join(', ') || 'nothing'}`);
  for (const v of violations.found) t.diagnostic(`${when}: ${line(v)}`);
  const grave = violations.found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(grave.map(line), [], when);
}

// The name assistive technology is given for an element.
async function accessibleName(page, selector) {
  const node = await page.accessibility.snapshot({ root: await page.$(selector), interestingOnly: false });
  return node?.name ?? '';
}

const kWidths = [
  { width: 1280, height: 900, deviceScaleFactor: 1 },
  { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
];

test('no serious accessibility violation at either width, before and after a sound and after the knob', async (t) => {
  for (const viewport of kWidths) {
    const { page, record } = await openPage({ viewport, hold: 'demo.wav' });
    const at = `${viewport.width} px`;
    // The chart is there before any sound, its figures its name.
    await page.waitForFunction(() => document.getElementById('response-chart').dataset.draws);
    await checkAccessibility(t, page, `${at}, before a sound`);
    const before = await accessibleName(page, '#response-chart');
    assert.match(before, /^Magnitude response at Distnce 0\.00, 0 stages, \d+ Hz, .* at 1 kHz, .* at 10 kHz\.$/, at);
    assert.equal(before, await page.$eval('#response-summary', (e) => e.textContent));
    assert.match(await accessibleName(page, '#spectrum-chart'), /^Live spectrum of what plays .*: nothing is playing\.$/);

    record.release();
    await page.evaluate(() => window.brimvolerant.ready);
    await checkAccessibility(t, page, `${at}, with the demo`);

    await page.focus('#knob');
    for (let i = 0; i < 5; ++i) await page.keyboard.press('PageUp');
    await page.waitForFunction(() => document.getElementById('response-chart').dataset.distance === '0.5');
    await checkAccessibility(t, page, `${at}, the knob at 0.5`);
    assert.match(await accessibleName(page, '#response-chart'), /^Magnitude response at Distnce 0\.50, 13 stages,/);

    // While it plays, the spectrum's words follow the sound.
    await page.click('#play-button');
    await page.waitForFunction(() => /strongest near/.test(document.getElementById('spectrum-now').textContent));
    assert.match(await accessibleName(page, '#spectrum-chart'),
      /: strongest near [\d.]+ k?Hz at -?\d+ dB; .* at 1 kHz, .* at 10 kHz\.$/);
    await page.click('#stop-button');
    await page.waitForFunction(() => /nothing is playing/.test(document.getElementById('spectrum-now').textContent));
    assert.deepEqual(record.errors, [], at);
    await page.close();
  }
});

// Every label drawn on the page's canvases, where it lands on the screen and
// how large, from the drawing calls themselves.
function recordCanvasText() {
  window.canvasText = {};
  const fillText = CanvasRenderingContext2D.prototype.fillText;
  const clearRect = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...args) {
    window.canvasText[this.canvas.id] = [];
    return clearRect.apply(this, args);
  };
  CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
    const m = this.getTransform();
    const screen = this.canvas.getBoundingClientRect().width / this.canvas.width;
    const width = this.measureText(text).width * m.a * screen;
    const centre = (m.a * x + m.e) * screen;
    const left = { center: centre - width / 2, right: centre - width, end: centre - width }[this.textAlign] ?? centre;
    const size = Number(/([\d.]+)px/.exec(this.font)[1]) * m.d * screen;
    (window.canvasText[this.canvas.id] ??= []).push({ text, size, left, right: left + width, y: (m.d * y + m.f) * screen });
    return fillText.call(this, text, x, y);
  };
}

test('at 390 px the page fits and the charts\' axis labels are readable and apart', async () => {
  const { page, record } = await openPage({ viewport: kWidths[1], beforeLoad: recordCanvasText });
  await page.evaluate(() => window.brimvolerant.ready);
  await page.focus('#knob');
  for (let i = 0; i < 5; ++i) await page.keyboard.press('PageUp');
  await page.waitForFunction(() => document.getElementById('response-chart').dataset.distance === '0.5');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scroll');
  const drawn = await page.evaluate(() => window.canvasText);
  for (const id of ['response-chart', 'spectrum-chart']) {
    const box = await page.$eval(`#${id}`, (e) => e.getBoundingClientRect().toJSON());
    const labels = drawn[id] ?? [];
    const frequencies = labels.filter((l) => /^\d+k?$/.test(l.text));
    const levels = labels.filter((l) => /^-?\d+ dB$/.test(l.text));
    assert.ok(frequencies.length >= 4 && levels.length >= 5, `${id}: ${labels.map((l) => l.text)}`);
    for (const l of labels) {
      assert.ok(l.size >= 11, `${id}: "${l.text}" is ${l.size.toFixed(1)} px on the screen`);
      assert.ok(l.left >= -0.5 && l.right <= box.width + 0.5, `${id}: "${l.text}" leaves the chart`);
    }
    frequencies.sort((a, b) => a.left - b.left).forEach((l, i, all) => {
      if (i) assert.ok(l.left >= all[i - 1].right + 2, `${id}: "${all[i - 1].text}" and "${l.text}" touch`);
    });
  }
  await page.screenshot({ path: path.join(artefactsDir(), 'page-390.png'), fullPage: true });
  assert.deepEqual(record.errors, []);
  await page.close();
});

test('a command-line headless screenshot shows the chart drawn', async () => {
  const file = path.join(artefactsDir(), 'headless-screenshot.png');
  rmSync(file, { force: true });
  const profile = mkdtempSync(path.join(tmpdir(), 'brim-chromium-'));
  try {
    const run = spawnSync(findChromium(), [...browserArgs(), '--headless=new', `--user-data-dir=${profile}`,
      '--window-size=1280,1600', `--screenshot=${file}`, '--virtual-time-budget=30000', `${server.origin}/`],
    { encoding: 'utf8', timeout: 120000 });
    assert.equal(run.status, 0, run.stderr);
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
  // The curve is drawn in the page's accent colour (some 1600 pixels of this
  // screenshot); elsewhere that colour is the knob's dot, some 60.
  const { width, height, pixels } = readPng(file);
  let curve = 0;
  for (let i = 0; i < width * height; ++i) {
    const [r, g, b] = pixels.subarray(4 * i, 4 * i + 3);
    if (Math.abs(r - 0xa6) + Math.abs(g - 0x26) + Math.abs(b - 0x6e) < 60) ++curve;
  }
  assert.ok(curve > 800, `${curve} pixels of the curve in the screenshot`);
});
