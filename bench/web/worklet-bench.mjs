// The audio worklet's real-time factor in headless chromium: seconds of stereo
// noise rendered per second of wall time, through the page's own worklet in an
// OfflineAudioContext, at each knob setting and with bypass (the engine runs
// then too, only its output is not used). The fastest of three runs per case.
//   node bench/web/worklet-bench.mjs DIST_WEB [SECONDS]

import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
process.env.BRIM_WEB_DIR = path.resolve(process.argv[2] ?? path.join(here, '../../dist/web'));
process.env.BRIM_WEB_SERVER = path.join(here, '../../scripts/serve-web.mjs');
const seconds = Number(process.argv[3] ?? 60);
const { launchBrowser, startServer } = await import('../../tests/web/support.mjs');

const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(`${server.origin}/`, { waitUntil: 'load' });
  await page.evaluate(() => window.brimvolerant.ready);
  const version = await browser.version();
  console.log(`Worklet real-time factor, ${version} headless, ${seconds} s of stereo noise per run`);
  console.log('| rate | case | render s | real-time factor |');
  console.log('|---|---|---|---|');
  for (const rate of [44100, 48000]) {
    for (const [label, options] of [['distance 0', { distance: 0 }], ['distance 0.5', { distance: 0.5 }],
      ['distance 1.0', { distance: 1 }], ['bypass', { distance: 1, bypass: true }]]) {
      const best = await page.evaluate(async (frames, sampleRate, opts) => {
        const noise = () => Float32Array.from({ length: frames }, () => Math.random() * 2 - 1);
        const channels = [noise(), noise()];
        let fastest = Infinity;
        for (let run = 0; run < 3; ++run) {
          const timing = {};
          await window.brimvolerant.renderOffline(channels, sampleRate, { bypass: false, ...opts }, timing);
          fastest = Math.min(fastest, timing.seconds);
        }
        return fastest;
      }, Math.round(seconds * rate), rate, options);
      console.log(`| ${rate} | ${label} | ${best.toFixed(3)} | ${(seconds / best).toFixed(1)} |`);
    }
  }
} finally {
  await browser.close();
  server.stop();
}
