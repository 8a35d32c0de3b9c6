'use strict';
// Serves ui/ over HTTP on 127.0.0.1 the way the desktop shell serves it: the page files only,
// each with its content type, and the configured content-security policy on every answer.
const http = require('node:http');
const fs = require('node:fs/promises');
const path = require('node:path');

const UI_ROOT = path.resolve(__dirname, '../../../ui');
const IPC_ORIGIN = 'ipc://localhost';
const POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self' data:",
  `connect-src ipc: ${IPC_ORIGIN}`,
  "object-src 'none'",
  "frame-src 'none'",
  "media-src 'none'",
].join('; ');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
};

// Maps a request path to a file below UI_ROOT, or null for anything outside it.
function fileFor(requestUrl) {
  let pathname;
  try {
    pathname = decodeURIComponent(new URL(requestUrl, 'http://localhost').pathname);
  } catch {
    return null;
  }
  if (pathname === '/') pathname = '/index.html';
  const file = path.resolve(UI_ROOT, '.' + pathname);
  return file.startsWith(UI_ROOT + path.sep) ? file : null;
}

async function answer(req, res) {
  const file = fileFor(req.url);
  const type = file && CONTENT_TYPES[path.extname(file)];
  let body = null;
  if (type && (req.method === 'GET' || req.method === 'HEAD')) {
    body = await fs.readFile(file).catch(() => null);
  }
  res.setHeader('Content-Security-Policy', POLICY);
  res.setHeader('Cache-Control', 'no-store');
  if (!body) {
    res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end('not found');
    return;
  }
  res.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length });
  res.end(req.method === 'HEAD' ? undefined : body);
}

// Starts the server on a free port; resolves to { url, close() }, url ending in "/".
async function startServer() {
  const server = http.createServer((req, res) => {
    answer(req, res).catch(() => {
      res.writeHead(500);
      res.end();
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

module.exports = { startServer, POLICY, IPC_ORIGIN, UI_ROOT };
