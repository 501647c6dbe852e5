// A static server for the browser page, on 127.0.0.1 only: an audio worklet
// needs a secure context, and localhost is one. Read-only; GET and HEAD.
//   node scripts/serve-web.mjs DIR [--port N]    (N 0: any free port)

import { createReadStream } from 'node:fs';
import { realpath, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { pipeline } from 'node:stream';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.wav': 'audio/wav',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};
const kPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; " +
  "img-src 'self' data: blob:; media-src 'self' blob:; connect-src 'self'; object-src 'none'; " +
  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

function usage(text) {
  process.stderr.write(`${text}\nUsage: serve-web.mjs DIR [--port N]\n`);
  process.exit(2);
}

const args = process.argv.slice(2);
let dir = '';
let port = 8421;
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--port') {
    const value = args[++i];
    port = /^\d{1,5}$/.test(value ?? '') ? Number(value) : -1;
    if (!(port >= 0 && port <= 65535)) usage(`--port must be a number from 0 to 65535, not ${value}.`);
  } else if (!dir) {
    dir = args[i];
  } else {
    usage(`Unexpected argument: ${args[i]}`);
  }
}
if (!dir) usage('Which folder to serve?');
let root;
try {
  root = await realpath(dir);
  if (!(await stat(path.join(root, 'index.html'))).isFile()) throw new Error();
} catch {
  process.stderr.write(`No page in ${dir}: build it first (./build.sh).\n`);
  process.exit(1);
}

function refuse(response, code, text) {
  response.writeHead(code, { 'Content-Type': 'text/plain; charset=utf-8', 'X-Content-Type-Options': 'nosniff' });
  response.end(`${text}\n`);
}

// The path of an origin-form target ("/a/b?q"), or of an absolute-form one;
// null for anything else, so that no target can throw in the handler.
function targetPath(target) {
  if (/^\/(?![/\\])/.test(target)) return target.replace(/[?#].*$/s, '');
  if (!/^https?:\/\//i.test(target)) return null;
  try {
    return new URL(target).pathname;
  } catch {
    return null;
  }
}

// Only regular files inside the root, after every link is resolved.
async function resolveFile(urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const relative = path.posix.normalize(decoded.endsWith('/') ? `${decoded}index.html` : decoded);
  if (relative.split('/').includes('..')) return null;
  try {
    const file = await realpath(path.join(root, relative));
    if (file !== root && !file.startsWith(root + path.sep)) return null;
    const info = await stat(file);
    return info.isFile() ? { file, size: info.size } : null;
  } catch {
    return null;
  }
}

async function answer(request, response) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.setHeader('Allow', 'GET, HEAD');
    return refuse(response, 405, 'Only GET and HEAD.');
  }
  const urlPath = targetPath(request.url);
  if (urlPath === null) return refuse(response, 400, 'Bad request target.');
  const found = await resolveFile(urlPath);
  if (!found) return refuse(response, 404, 'Not found.');
  response.writeHead(200, {
    'Content-Type': kTypes[path.extname(found.file).toLowerCase()] ?? 'application/octet-stream',
    'Content-Length': found.size,
    'Content-Security-Policy': kPolicy,
    'X-Content-Type-Options': 'nosniff',
    'Cache-Control': 'no-cache',
  });
  if (request.method === 'HEAD') return response.end();
  // Closes the file however the response ends, a client gone mid-download included.
  pipeline(createReadStream(found.file), response, () => {});
}

// Nothing a request does may end the server: what slips through is a 500.
const server = createServer((request, response) => {
  answer(request, response).catch(() => {
    if (response.headersSent) response.destroy();
    else refuse(response, 500, 'Internal error.');
  });
});

server.on('error', (error) => {
  process.stderr.write(error.code === 'EADDRINUSE' ?
    `Port ${port} is taken on 127.0.0.1; choose another with --port N (0 for any free one).\n` :
    `The server could not start: ${error.message}\n`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`Serving ${dir} at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)\n`);
});
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}
