// What the end-to-end tests that sign in need besides the app: the real account service on a
// free loopback port with a temporary data folder, typing into the page as a user does, and a
// capture of the whole Xvfb screen (where WebDriver's own screenshot can show a stale frame).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, mkdirSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { WebSocketServer } from 'ws';
import { appBinary, artifactsDir } from './harness.mjs';

export const serverBinary = resolve(process.env.SORABEL_SERVER ?? join(dirname(appBinary), '../server/sorabel-server'));
// For test options: false, or why the tests cannot run.
export const noService = existsSync(serverBinary) ? false : `no account service binary at ${serverBinary}`;

// Resolves once the service prints its address: { api, data, call(path, body, token), stop(),
// close() }. With `data` and `port` it starts again where an earlier one stopped (stop() keeps
// the data folder, close() removes it); `args` are further options.
export async function startService({ data = mkdtempSync(join(tmpdir(), 'sorabel-e2e-')), port = 0, args = [] } = {}) {
  const child = spawn(serverBinary, ['--listen', `127.0.0.1:${port}`, '--data', data, '--quiet', ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((res, rej) => {
    lines.once('line', res);
    child.once('exit', (code) => rej(new Error(`sorabel-server exited with ${code}`)));
  });
  lines.on('line', () => {});
  const api = first.trim();
  const call = async (path, body, token) => {
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers.Authorization = 'Bearer ' + token;
    const res = await fetch(api + '/api/' + path, { method: body ? 'POST' : 'GET', headers, body: body ? JSON.stringify(body) : undefined });
    return res.json();
  };
  const stop = async () => {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
  };
  return {
    api,
    port: Number(new URL(api).port),
    data,
    call,
    stop,
    close: async () => {
      await stop();
      rmSync(data, { recursive: true, force: true });
    },
  };
}

// Runs in the page (app.execute(type, selector, value)): the value, then the input event the
// page listens to.
export function type(selector, value) {
  const el = document.querySelector(selector);
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

// The whole screen of the Xvfb display the app runs on, when ImageMagick is there.
export function screenCapture(name) {
  try {
    mkdirSync(artifactsDir, { recursive: true });
    execFileSync('import', ['-window', 'root', join(artifactsDir, name + '.png')], { stdio: 'ignore', timeout: 15000 });
  } catch {
    /* no ImageMagick or no display: the assertions still hold */
  }
}

// A fresh account in the service: { email, token }.
export async function newAccount(service, name = 'Dewi Streamer') {
  const email = `dewi${Date.now()}${Math.floor(Math.random() * 1e6)}@example.test`;
  const reg = await service.call('register.php', { name, email, password: 'Rahasia123' });
  if (!reg.ok) throw new Error('sign-up refused: ' + JSON.stringify(reg));
  return { email, token: reg.token };
}

// Signs in on the app's sign-in screen as a user does and waits for the main screen. A new
// account is welcomed by a pop-up half a second later; it is closed (as seen) unless
// `keepWelcome`, so it covers no page a test captures.
export async function signIn(app, email, password = 'Rahasia123', { keepWelcome = false } = {}) {
  await app.waitFor(() => !document.querySelector('#auth').classList.contains('hidden'), { timeoutMs: 20000 });
  await app.execute(type, '#mEmail', email);
  await app.execute(type, '#mPass', password);
  await app.execute(() => document.querySelector('#mBtn').click());
  await app.waitFor(() => !document.querySelector('#main').classList.contains('hidden'), { timeoutMs: 20000 });
  if (keepWelcome) return;
  const shown = await app
    .waitFor(() => document.querySelector('#modalRoot .modal-back') !== null, { timeoutMs: 3000 })
    .then(() => true, () => false);
  if (shown) await app.execute(() => document.querySelector('#modalRoot .modal-back').click());
}

// A file the web view saved somewhere under `dir` (its download folder lies under HOME), or null.
export function findFile(dir, name) {
  for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath ?? entry.path, entry.name);
  }
  return null;
}

// The overlay's live events of one key, as the OBS page gets them: `donations` holds each
// `donation` event's data, `kinds` the name of every event in order ("donation", "skip", ...).
export function listenOverlay(api, key) {
  const ctl = new AbortController();
  const donations = [];
  const kinds = [];
  const opened = fetch(`${api}/api/events.php?k=${encodeURIComponent(key)}`, { signal: ctl.signal }).then(async (res) => {
    const decoder = new TextDecoder();
    let buffer = '';
    try {
      for await (const chunk of res.body) {
        buffer += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const fields = Object.fromEntries(
            block.split('\n').filter((l) => /^\w+: /.test(l)).map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 2)])
          );
          if (fields.event) kinds.push(fields.event);
          if (fields.event === 'donation') donations.push(JSON.parse(fields.data));
        }
      }
    } catch {
      /* aborted at the end of the test */
    }
  });
  return { donations, kinds, close: () => { ctl.abort(); return opened; } };
}

// The service with a fresh account and a listener on that account's overlay events:
// { service, account, me (its me.php answer), overlay }.
export async function serviceWithAccount() {
  const service = await startService();
  const account = await newAccount(service);
  const me = await service.call('me.php', null, account.token);
  return { service, account, me, overlay: listenOverlay(service.api, me.user.overlayKey) };
}

// A loopback stand-in for Saweria's event stream: accepts /stream and records the keys;
// send(items) sends every connected client one "donation" message with those items.
export async function startStream() {
  const keys = [];
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/stream' });
  await new Promise((r) => wss.once('listening', r));
  wss.on('connection', (ws, req) => {
    keys.push(new URL(req.url, 'http://x').searchParams.get('streamKey'));
    ws.on('error', () => {});
  });
  return {
    url: `ws://127.0.0.1:${wss.address().port}/stream`,
    keys,
    send: (items) => {
      for (const c of wss.clients) c.send(JSON.stringify({ type: 'donation', data: items }));
    },
    close: () => new Promise((r) => { for (const c of wss.clients) c.terminate(); wss.close(r); }),
  };
}
