// Development aid, not a test: a tiny stand-in for the account service's overlay contract,
// so the overlay page can be worked on without the real sorabel-server. The browser tests of
// record run against the real service (overlay.test.mjs).
//
//   node tests/overlay/dev-fake-service.mjs [port]
//   open http://127.0.0.1:<port>/o/devkey  or  /overlay/?static=1&mute=1&k=devkey
//   curl -d '{"kind":"donation","data":{"donator":"Budi","amount":25000,"message":"hai"}}' \
//        http://127.0.0.1:<port>/api/push.php
//   curl -d '{"theme":"cyber","duration":5}' http://127.0.0.1:<port>/api/settings.php
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '../../server/web');
const KEY = 'devkey';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wav': 'audio/wav' };
const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; " +
  "font-src 'self' https://fonts.gstatic.com data:; img-src 'self' data: blob:; media-src 'self' blob:; " +
  "connect-src 'self'; frame-ancestors *";

let settings = { theme: 'neon', position: 'atas', duration: 6, title: '{nama} nyawer!', accent: '#ff6a00', sound: true };
const clients = new Set();
const files = {};
let nextId = 1;

function send(kind, data) {
  const id = nextId++;
  for (const res of clients) res.write(`id: ${id}\nevent: ${kind}\ndata: ${JSON.stringify(data)}\n\n`);
}

function body(req) {
  return new Promise((resolve) => {
    let s = '';
    req.on('data', (c) => (s += c));
    req.on('end', () => {
      try {
        resolve(JSON.parse(s));
      } catch {
        resolve(null);
      }
    });
  });
}

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://x');
  const json = (status, v) => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(v));
  };
  if (url.pathname === '/api/register.php' || url.pathname === '/api/login.php') return json(200, { ok: true, token: 'devtoken' });
  if (url.pathname === '/api/me.php') {
    const overlayUrl = `http://${req.headers.host}/o/${KEY}`;
    return json(200, { ok: true, user: { id: 1, name: 'Dev', email: 'dev@example.test', overlayUrl, overlayKey: KEY }, settings });
  }
  if (url.pathname === '/api/overlay.php') {
    return url.searchParams.get('k') === KEY ? json(200, { ok: true, settings }) : json(404, { ok: false, error: 'Overlay tidak ditemukan.' });
  }
  if (url.pathname === '/api/events.php') {
    if (url.searchParams.get('k') !== KEY) return json(404, { ok: false });
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-store' });
    res.write(': hello\n\n');
    clients.add(res);
    req.on('close', () => clients.delete(res));
    return;
  }
  if (url.pathname === '/api/push.php' && req.method === 'POST') {
    const b = await body(req);
    if (!b) return json(400, { ok: false });
    send(b.kind, b.kind === 'donation' ? { kind: 'donation', data: b.data } : { kind: b.kind });
    return json(200, { ok: true });
  }
  if (url.pathname === '/api/settings.php' && req.method === 'POST') {
    const b = await body(req);
    if (!b) return json(400, { ok: false });
    settings = b;
    send('settings', { kind: 'settings', settings });
    return json(200, { ok: true });
  }
  if (url.pathname === '/api/upload.php' && req.method === 'POST') {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const kind = url.searchParams.get('kind');
    files[kind] = { type: req.headers['content-type'], data: Buffer.concat(chunks) };
    const mimeKey = { icon: 'customIcon', bg: 'customBg', sound: 'customSound' }[kind];
    settings = { ...settings, [mimeKey]: files[kind].type, customVer: Date.now() };
    send('settings', { kind: 'settings', settings });
    return json(200, { ok: true, settings });
  }
  if (url.pathname === '/api/file.php') {
    const f = files[url.searchParams.get('kind')];
    if (!f || url.searchParams.get('k') !== KEY) return json(404, { ok: false });
    res.writeHead(200, { 'content-type': f.type });
    return res.end(f.data);
  }
  let file = url.pathname;
  if (file === '/overlay/' || /^\/o\/[^/]+$/.test(file)) file = '/overlay/index.html';
  const full = path.resolve(web, '.' + file);
  if (!full.startsWith(web + path.sep) || !fs.existsSync(full) || !fs.statSync(full).isFile()) {
    res.writeHead(404);
    return res.end();
  }
  res.writeHead(200, { 'content-type': TYPES[path.extname(full)] || 'application/octet-stream', 'content-security-policy': CSP });
  fs.createReadStream(full).pipe(res);
});

server.listen(Number(process.argv[2] || 0), '127.0.0.1', () => {
  console.log(`fake overlay service on http://127.0.0.1:${server.address().port}/o/${KEY}`);
});
