// Shared pieces of the control panel's browser tests.
//
// - startStatic(): serves the built document at every path of a loopback origin, with
//   /logo.png and /chime.wav from ui/assets, as the app's private scheme does.
// - startService(): the real sorabel-server on a free loopback port and a temporary data
//   folder, allowing the static origin; skipped (null) when SORABEL_SERVER is not set.
// - launch()/openPanel(): Debian's Chromium through playwright-core; every request that
//   leaves loopback is refused, window.ipc is a recorder (window.__sent holds the decoded
//   commands) and SR_ENV is set unless { env: false }; Playwright's clock is installed
//   before the page loads unless { clock: false }, so the page's timers run only when a
//   test advances them.
// - Every panel fails its test on a page error or a console error of its own scripts (a
//   resource that fails to load is the network's business, not a fault), unless opened with
//   { allowErrors: true }; a hook no page registered throws there instead of being logged.
//
// Environment: SORABEL_UI_DOCUMENT (built index.html), SORABEL_SERVER (server binary),
// SORABEL_ARTIFACTS (folder for screenshots).
import { createServer } from 'node:http';
import { readFileSync, mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { before, after, afterEach } from 'node:test';

const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = join(here, '..', '..');
export const documentPath = process.env.SORABEL_UI_DOCUMENT || join(sourceDir, 'build', 'ui', 'index.html');
export const serverBinary = process.env.SORABEL_SERVER || '';
export const artifactsDir = process.env.SORABEL_ARTIFACTS || join(sourceDir, 'build', 'test-artifacts', 'ui');

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server.address().port));
  });
}

export async function startStatic() {
  const doc = readFileSync(documentPath);
  const assets = {
    '/logo.png': ['image/png', join(sourceDir, 'ui', 'assets', 'logo.png')],
    '/chime.wav': ['audio/wav', join(sourceDir, 'ui', 'assets', 'chime.wav')],
  };
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const asset = assets[path];
    if (asset) {
      try {
        const body = readFileSync(asset[1]);
        res.writeHead(200, { 'Content-Type': asset[0] });
        res.end(body);
      } catch {
        res.writeHead(404);
        res.end();
      }
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(doc);
  });
  const port = await listen(server);
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

// A stand-in service for the boot paths that the real one cannot be made to take (an answer
// that never comes). handler(req, res) decides per request.
export async function startFake(handler) {
  const sockets = new Set();
  const server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type');
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      res.end();
      return;
    }
    handler(req, res);
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  const port = await listen(server);
  return {
    api: `http://127.0.0.1:${port}`,
    close: () => {
      for (const s of sockets) s.destroy();
      return new Promise((r) => server.close(r));
    },
  };
}

// A loopback port that nobody listens on: connections are refused at once.
export async function closedPort() {
  const server = createServer();
  const port = await listen(server);
  await new Promise((r) => server.close(r));
  return `http://127.0.0.1:${port}`;
}

export async function startService(allowOrigin, extraArgs = []) {
  if (!serverBinary) return null;
  const data = mkdtempSync(join(tmpdir(), 'sorabel-ui-test-'));
  const child = spawn(
    serverBinary,
    // The tests sign in more often than the per-minute limit allows one address.
    ['--listen', '127.0.0.1:0', '--data', data, '--allow-origin', allowOrigin, '--auth-rate', '0', '--quiet', ...extraArgs],
    { stdio: ['ignore', 'pipe', 'pipe'] }
  );
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('sorabel-server printed no address in 20 s: ' + stderr)), 20000);
    lines.once('line', (l) => {
      clearTimeout(timer);
      resolve(l);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`sorabel-server exited with ${code}: ${stderr}`));
    });
  });
  const m = /(\d+\.\d+\.\d+\.\d+:\d+)/.exec(first);
  if (!m) throw new Error('cannot read the address from: ' + first);
  lines.on('line', () => {});
  return {
    api: `http://${m[1]}`,
    data,
    close: async () => {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      rmSync(data, { recursive: true, force: true });
    },
  };
}

const CLOCK_START = Date.parse('2026-03-02T08:00:00Z');

export async function launch() {
  return chromium.launch({
    executablePath: process.env.SORABEL_CHROMIUM || '/usr/bin/chromium',
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
}

// Opens the panel. Returns { page, context, external } where external lists the addresses
// the page tried to reach outside loopback (all refused).
export async function openPanel(browser, origin, opts = {}) {
  const {
    api,
    version = '2.5.0',
    env = true,
    clock = true,
    storage = {},
    viewport = { width: 1280, height: 800 },
    allowErrors = false,
  } = opts;
  const context = await browser.newContext({ viewport, permissions: [] });
  const external = [];
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    external.push(url.href);
    return route.abort();
  });
  await context.addInitScript(
    ({ env, api, version, storage }) => {
      window.__sent = [];
      window.__srStrictHooks = true;
      Object.defineProperty(window, 'ipc', {
        value: Object.freeze({ postMessage: (text) => window.__sent.push(JSON.parse(text)) }),
        writable: false,
        configurable: false,
      });
      if (env) window.SR_ENV = { api, version };
      // Only the panel itself is seeded; frames of other origins (or none) may not even read
      // their storage.
      if (window === window.top && !sessionStorage.getItem('__seeded')) {
        sessionStorage.setItem('__seeded', '1');
        for (const [k, v] of Object.entries(storage)) localStorage.setItem('sr_' + k, JSON.stringify(v));
      }
    },
    { env, api, version, storage }
  );
  const page = await context.newPage();
  const open = new Set();
  pendingRequests.set(page, open);
  page.on('request', (r) => open.add(r));
  page.on('requestfinished', (r) => open.delete(r));
  page.on('requestfailed', (r) => open.delete(r));
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !NETWORK_NOISE.test(m.text())) errors.push(m.text());
  });
  openedPanels.push({ errors, allowErrors });
  if (clock) {
    // Paused: page time moves only when a test advances it.
    await page.clock.install({ time: CLOCK_START });
    await page.clock.pauseAt(CLOCK_START + 1000);
  }
  await page.goto(origin + '/');
  return { page, context, external, errors };
}

const pendingRequests = new WeakMap();

// What Chromium logs on its own when a load fails or is refused: the tests refuse outside
// addresses and stand in dead services on purpose.
const NETWORK_NOISE = /^Failed to load resource|net::ERR_|blocked by CORS policy/;

const openedPanels = [];
afterEach(() => {
  const faults = openedPanels.filter((p) => !p.allowErrors).flatMap((p) => p.errors);
  openedPanels.length = 0;
  if (faults.length) throw new Error('the page reported errors:\n' + faults.join('\n'));
});

// Gives requests in flight up to `ms` of real time to finish, so that page time does not run
// ahead of a loaded machine's network (a request meant to hang just uses up the allowance).
async function letNetworkSettle(page, ms) {
  const open = pendingRequests.get(page);
  const until = Date.now() + ms;
  do await new Promise((r) => setTimeout(r, 2));
  while (open && open.size > 0 && Date.now() < until);
}

// Advances the page's clock in small steps, letting real network answers arrive in between,
// until predicate() holds in the page or `limit` ms of page time have passed.
export async function advanceUntil(page, predicate, { step = 100, limit = 20000, arg } = {}) {
  for (let spent = 0; spent <= limit; spent += step) {
    await letNetworkSettle(page, 50);
    if (await page.evaluate(predicate, arg)) return spent;
    await page.clock.runFor(step);
  }
  throw new Error(`page condition not met after ${limit} ms of page time: ${predicate}`);
}

// For a test file whose panels need no account service: registers the browser, the static
// site and a closed port as the service for the file's tests. `booted()` opens a panel that
// has finished booting to the (offline) sign-in screen.
export function offlineSuite() {
  const suite = {};
  before(async () => {
    suite.browser = await launch();
    suite.site = await startStatic();
    suite.offline = await closedPort();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.site?.close();
  });
  suite.open = (opts = {}) => openPanel(suite.browser, suite.site.origin, { api: suite.offline, ...opts });
  suite.booted = async (opts = {}) => {
    const p = await suite.open(opts);
    await advanceUntil(p.page, visible('#auth'));
    return p;
  };
  return suite;
}

export const visible = (sel) => `!document.querySelector(${JSON.stringify(sel)}).classList.contains('hidden')`;

export function sent(page, cmd) {
  return page.evaluate((c) => window.__sent.filter((m) => !c || m.cmd === c), cmd);
}

// For a page's screenshot: the text keys its markup names without a text in the table, and how
// many pixels the content column is wider than the window (0 or less when nothing spills).
export function pageLayoutCheck(page, pageKey) {
  return page.evaluate((id) => {
    const section = document.getElementById('p-' + id);
    const missing = Array.from(section.querySelectorAll('[data-t], [data-tp]'))
      .map((el) => el.dataset.t || el.dataset.tp)
      .filter((key) => !Object.prototype.hasOwnProperty.call(L, key));
    const content = document.querySelector('.content');
    return { missing, spill: content.scrollWidth - content.clientWidth };
  }, pageKey);
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, name + '.png') });
}

// The real account service's answer to a request, asked directly (to set a test up, or to
// compare with what the page shows).
export async function serviceCall(service, path, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = 'Bearer ' + token;
  const res = await fetch(service.api + '/api/' + path, {
    method: body ? 'POST' : 'GET',
    headers,
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: res.status, body: await res.json() };
}

let accounts = 0;
// A fresh account in the real service; returns its token.
export async function newAccount(service, name = 'Dewi Streamer') {
  const email = `streamer${Date.now()}${++accounts}@example.test`;
  const r = await serviceCall(service, 'register.php', { name, email, password: 'Rahasia123' });
  if (!r.body.ok) throw new Error('sign-up refused: ' + JSON.stringify(r.body));
  return r.body.token;
}

// For a test file whose panels are signed in to the real account service: registers the
// browser, the static site and the service for the file's tests (skipped without a server
// binary). `open(opts)` signs a fresh account in (or `opts.token`'s) and returns the panel on
// its main screen, with its token; the account's welcome pop-up counts as seen unless
// `opts.welcome` is true.
export function signedInSuite() {
  const suite = { skip: serverBinary ? false : 'SORABEL_SERVER is not set: the account service was not built' };
  before(async () => {
    suite.browser = await launch();
    suite.site = await startStatic();
    if (!suite.skip) suite.service = await startService(suite.site.origin);
  });
  after(async () => {
    await suite.browser?.close();
    await suite.site?.close();
    await suite.service?.close();
  });
  suite.call = (path, body, token) => serviceCall(suite.service, path, body, token);
  suite.open = async (opts = {}) => {
    const token = opts.token || (await newAccount(suite.service, opts.name));
    const { storage = {}, welcome = false, ...rest } = opts;
    // The welcome pop-up shows once per account; it is taken as seen unless a test asks for it.
    const seen = {};
    if (!welcome) {
      const me = await serviceCall(suite.service, 'me.php', null, token);
      if (me.body.ok) seen['welcome_' + me.body.user.id] = true;
    }
    const p = await openPanel(suite.browser, suite.site.origin, {
      api: suite.service.api,
      storage: { token, ...seen, ...storage },
      ...rest,
    });
    await advanceUntil(p.page, visible('#main'));
    await p.page.clock.runFor(600); // past the pop-ups' delay
    return { ...p, token };
  };
  return suite;
}
