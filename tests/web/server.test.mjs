// The page's server hands out the files of its folder and nothing else, and
// no request, however malformed or abandoned, ends it or costs it a descriptor.

import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startServer, xorshift } from './support.mjs';

let root;
let outside;
let server;

before(async () => {
  root = mkdtempSync(path.join(tmpdir(), 'brim-serve-'));
  outside = mkdtempSync(path.join(tmpdir(), 'brim-outside-'));
  writeFileSync(path.join(root, 'index.html'), '<!DOCTYPE html><title>page</title>');
  writeFileSync(path.join(root, 'engine.wasm'), Buffer.from([0, 97, 115, 109]));
  // Far more than the socket buffers hold, so a download is still running when abandoned.
  writeFileSync(path.join(root, 'big.wav'), Buffer.alloc(8 << 20, 1));
  writeFileSync(path.join(outside, 'secret.txt'), 'not for the page');
  symlinkSync(path.join(outside, 'secret.txt'), path.join(root, 'link.txt'));
  symlinkSync(outside, path.join(root, 'linked-dir'));
  process.env.BRIM_WEB_DIR = root;
  server = await startServer();
});

after(() => {
  server?.stop();
  rmSync(root, { recursive: true, force: true });
  rmSync(outside, { recursive: true, force: true });
});

// The raw path goes out as written, without the client's own normalising.
function get(rawPath, method = 'GET') {
  const { hostname, port } = new URL(server.origin);
  return new Promise((resolve, reject) => {
    const req = request({ hostname, port, path: rawPath, method }, (res) => {
      let body = '';
      res.on('data', (chunk) => (body += chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('serves the folder on 127.0.0.1 with its types and a same-origin policy', async () => {
  assert.match(server.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
  const page = await get('/');
  assert.equal(page.status, 200);
  assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
  assert.match(page.headers['content-security-policy'], /default-src 'self'/);
  assert.equal(page.headers['x-content-type-options'], 'nosniff');
  assert.equal((await get('/engine.wasm')).headers['content-type'], 'application/wasm');
  const head = await get('/index.html', 'HEAD');
  assert.equal(head.status, 200);
  assert.equal(head.body, '');
});

test('refuses paths out of the folder, links leading out, folders, and other methods', async () => {
  for (const raw of ['/../secret.txt', '/..%2f..%2fetc%2fpasswd', '/%2e%2e/%2e%2e/etc/passwd', '/link.txt',
    '/linked-dir/secret.txt', '/missing.js', '/index.html%00.js', '/%E0%A4%A', '/linked-dir/']) {
    const answer = await get(raw);
    assert.equal(answer.status, 404, raw);
    assert.doesNotMatch(answer.body, /not for the page|root:/, raw);
  }
  for (const method of ['POST', 'PUT', 'DELETE']) {
    const answer = await get('/index.html', method);
    assert.equal(answer.status, 405, method);
    assert.equal(answer.headers.allow, 'GET, HEAD');
  }
});

// Raw bytes to the server; resolves to the status of its answer, or 0 when
// it closes the connection without one or says nothing for `wait` ms.
function exchange(origin, bytes, wait = 10000) {
  const { hostname, port } = new URL(origin);
  return new Promise((resolve) => {
    const socket = connect({ host: hostname, port: Number(port) });
    let text = '';
    const done = () => {
      clearTimeout(timer);
      socket.destroy();
      resolve(Number(/^HTTP\/1\.[01] (\d{3})/.exec(text)?.[1] ?? 0));
    };
    const timer = setTimeout(done, wait);
    socket.on('data', (chunk) => {
      text += chunk.toString('latin1');
      if (text.includes('\r\n')) done();
    });
    socket.on('close', done);
    socket.on('error', done);
    socket.write(bytes);
  });
}

const requestLine = (target) => `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`;

test('a malformed request gets a 400 and the server goes on', async () => {
  const cases = [
    // Targets the URL parser refuses, and other forms that name no file here.
    [requestLine('//'), 400],
    [requestLine('/\\'), 400],
    [requestLine('//x:99999/'), 400],
    [requestLine('http://['), 400],
    [requestLine('*'), 400],
    [requestLine('index.html'), 400],
    [requestLine('//127.0.0.1/index.html'), 400],
    // The absolute form names the file as the origin form does.
    [requestLine('http://127.0.0.1/index.html?x#y'), 200],
    [requestLine('/index.html?a=%zz'), 200],
    // Request lines and headers that are not HTTP.
    ['GET\r\n\r\n', 400],
    ['GET / HTTP/1.1 extra\r\n\r\n', 400],
    ['\x00\x01\x02\r\n\r\n', 400],
    ['GET / HTTP/1.1\r\nno colon here\r\n\r\n', 400],
    ['GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n', 400],
    [`GET / HTTP/1.1\r\nX-Long: ${'a'.repeat(20000)}\r\n\r\n`, 431],
  ];
  for (const [bytes, status] of cases) {
    assert.equal(await exchange(server.origin, bytes), status, JSON.stringify(bytes.slice(0, 60)));
    assert.equal(server.exited(), null, `the server ended on ${JSON.stringify(bytes.slice(0, 60))}`);
  }

  // Random damage to a good request, a few at a time: never an answer of 5xx, never an end.
  const random = xorshift(2024);
  const good = Buffer.from(requestLine('/index.html'));
  const alphabet = Buffer.from('/\\:@[]%?#. \r\n\x00\x7fa0');
  const mutate = () => {
    const bytes = [...good];
    for (let n = 1 + Math.floor(random() * 4); n > 0; --n) {
      const at = Math.floor(random() * bytes.length);
      const byte = random() < 0.5 ? alphabet[Math.floor(random() * alphabet.length)] : Math.floor(random() * 256);
      const kind = Math.floor(random() * 3);
      if (kind === 0) bytes[at] = byte;
      else if (kind === 1) bytes.splice(at, 0, byte);
      else bytes.splice(at, 1);
    }
    return Buffer.from(bytes);
  };
  for (let round = 0; round < 40; ++round) {
    const batch = Array.from({ length: 10 }, mutate);
    const statuses = await Promise.all(batch.map((bytes) => exchange(server.origin, bytes, 500)));
    statuses.forEach((status, i) => assert.ok(status < 500, `${status} for ${JSON.stringify(batch[i].toString('latin1'))}`));
    assert.equal(server.exited(), null, `the server ended in round ${round}`);
  }
  assert.equal(await exchange(server.origin, requestLine('/index.html')), 200);
});

test('abandoned downloads close their files, under a small descriptor limit', async () => {
  const limited = await startServer({ descriptors: 64 });
  try {
    const descriptors = () => readdirSync(`/proc/${limited.pid}/fd`).length;
    const { hostname, port } = new URL(limited.origin);
    // Gone after the first bytes of the file, or before any answer at all.
    const abandon = (early) => new Promise((resolve, reject) => {
      const socket = connect({ host: hostname, port: Number(port) });
      const timer = setTimeout(() => {
        socket.destroy();
        reject(new Error(`no answer after ${leaving} abandoned downloads (${descriptors()} descriptors open)`));
      }, 15000);
      const leave = () => {
        clearTimeout(timer);
        socket.destroy();
        resolve();
      };
      socket.on('error', reject);
      socket.write(requestLine('/big.wav'));
      if (early) socket.on('connect', () => setTimeout(leave, 1));
      else socket.once('data', leave);
    });
    const baseline = descriptors();
    let leaving = 0;
    for (; leaving < 300; leaving += 10) {
      await Promise.all(Array.from({ length: 10 }, (_, i) => abandon(i % 3 === 0)));
    }
    for (let waited = 0; descriptors() > baseline + 2 && waited < 10000; waited += 50) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.ok(descriptors() <= baseline + 2, `${descriptors()} descriptors open, ${baseline} before`);
    assert.equal(await exchange(limited.origin, requestLine('/index.html')), 200);
    assert.equal(limited.exited(), null);
  } finally {
    limited.stop();
  }
});
