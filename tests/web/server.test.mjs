// The page's server hands out the files of its folder and nothing else.

import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startServer } from './support.mjs';

let root;
let outside;
let server;

before(async () => {
  root = mkdtempSync(path.join(tmpdir(), 'brim-serve-'));
  outside = mkdtempSync(path.join(tmpdir(), 'brim-outside-'));
  writeFileSync(path.join(root, 'index.html'), '<!DOCTYPE html><title>page</title>');
  writeFileSync(path.join(root, 'engine.wasm'), Buffer.from([0, 97, 115, 109]));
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
