// Measures the real app beside its floor: see bench/app/run. Each figure comes from plain runs
// (no automation), as a user starts the app; the floor is bench/app/floor.c, a blank WebKitGTK
// window with the app's WebKit settings, measured the same way in the same run.
//
// Sorabel is measured the way a streamer leaves it: signed in to the real account service, on
// the home page with the overlay preview live, connected to a stand-in Saweria stream. A
// WebDriver run prepares that profile first; the measured run starts plain from it, and what a
// streamer does in it (a donation arriving, a click on the sidebar, iconifying the window) comes
// from the stand-in stream and from the X server (XTest), never from WebDriver.
import { spawn } from 'node:child_process';
import { createServer as createHttpServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WebSocketServer } from 'ws';
import { startApp, appBinary, descendants } from '../../tests/e2e/harness.mjs';
import { execFileSync } from 'node:child_process';
import { startService, newAccount, signIn, type, listenOverlay } from '../../tests/e2e/service.mjs';

const floorBinary = process.env.SORABEL_FLOOR;
const idleSeconds = Number(process.env.SORABEL_BENCH_IDLE_SECONDS ?? 60);
const boots = Number(process.env.SORABEL_BENCH_BOOTS ?? 5);
// After start-up both wait this long before measuring: the panel's first seconds (loading the
// preview, fonts, the first layouts) cost far more than its steady idle.
const settleSeconds = Number(process.env.SORABEL_BENCH_SETTLE_SECONDS ?? 20);
// An alert plays for about 5 s in the overlay; its window leaves room for the speech and the
// list's redraw. A page switch is measured over what its first seconds used to cost.
const alertSeconds = Number(process.env.SORABEL_BENCH_ALERT_SECONDS ?? 12);
const switchSeconds = Number(process.env.SORABEL_BENCH_SWITCH_SECONDS ?? 20);
const x11Window = process.env.SORABEL_X11_WINDOW;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticksPerSecond = 100;  // USER_HZ on Linux

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = text.slice(text.lastIndexOf(')') + 2).split(' ');  // fields from 3 on
  // Own user and system time plus that of children already reaped (a helper that ended).
  return { ppid: Number(f[1]), cpuTicks: f.slice(11, 15).reduce((sum, v) => sum + Number(v), 0) };
}
function kib(pid, file, key) {
  try {
    return Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(readFileSync(`/proc/${pid}/${file}`, 'utf8'))[1]);
  } catch { return 0; }
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cpuTicks = (pids) => pids.reduce((sum, pid) => {
  try { return sum + stat(pid).cpuTicks; } catch { return sum; }
}, 0);

// Memory of a process and all its descendants (WebKit's processes and their sandboxes).
function memory(root) {
  const pids = [root, ...descendants(root)];
  return {
    rss: pids.reduce((s, p) => s + kib(p, 'status', 'VmRSS'), 0),
    pss: pids.reduce((s, p) => s + kib(p, 'smaps_rollup', 'Pss'), 0),
    each: pids.map((p) => [processName(p), kib(p, 'status', 'VmRSS'), kib(p, 'status', 'RssAnon')])
      .filter(([, rss]) => rss > 4096)
      .map(([n, rss, anon]) => `${n} ${(rss / 1024).toFixed(0)} (anon ${(anon / 1024).toFixed(0)})`),
  };
}

const processName = (p) => { try { return readFileSync(`/proc/${p}/comm`, 'utf8').trim(); } catch { return '?'; } };

// CPU-seconds of the process tree (and of the root alone) while `action` runs and for
// `seconds` after it started, with each process's share. Processes started in the window
// count from zero.
async function cpuDuring(root, seconds, action = async () => {}) {
  const before = new Map([root, ...descendants(root)].map((p) => [p, cpuTicks([p])]));
  const started = performance.now();
  await action();
  await sleep(Math.max(0, seconds * 1000 - (performance.now() - started)));
  const pids = [root, ...descendants(root)];
  const used = pids.map((p) => (cpuTicks([p]) - (before.get(p) ?? 0)) / ticksPerSecond);
  return {
    all: used.reduce((a, b) => a + b, 0),
    own: used[0],
    each: pids.map((p, i) => `${processName(p)} ${used[i].toFixed(2)}`).filter((t) => !t.endsWith(' 0.00')),
  };
}

// The idle window in seconds per minute.
async function idleCpu(root) {
  const used = await cpuDuring(root, idleSeconds);
  const perMinute = (s) => (s * 60) / idleSeconds;
  return { all: perMinute(used.all), own: perMinute(used.own),
    each: used.each.map((t) => t.replace(/[\d.]+$/, (v) => perMinute(Number(v)).toFixed(2))) };
}

// Start-up: process start to the first request of the page's script to a listener here
// (Sorabel's panel calls its account service first thing; the floor's page fetches once).
async function bootOnce(launch) {
  const home = mkdtempSync(join(tmpdir(), 'sorabel-boot-'));
  let firstRequest = 0;
  const server = createHttpServer((req, res) => {
    firstRequest ||= performance.now();
    res.writeHead(204, { 'access-control-allow-origin': '*', 'access-control-allow-headers': '*' });
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const started = performance.now();
  const child = launch(`http://127.0.0.1:${server.address().port}`, home);
  try {
    for (const end = started + 15000; !firstRequest && performance.now() < end;) await sleep(5);
    if (!firstRequest) throw new Error('the page never made its first request');
    return firstRequest - started;
  } finally {
    child.kill('SIGKILL');
    server.close();
    rmSync(home, { recursive: true, force: true });
  }
}

// SORABEL_BENCH_ENV="NAME=value ..." is added to the app's environment in every run (to
// compare a rendering choice side by side).
const benchEnv = Object.fromEntries((process.env.SORABEL_BENCH_ENV ?? '').split(/\s+/).filter(Boolean)
  .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
const launchApp = (env, home) => spawn(appBinary, [], { stdio: 'ignore',
  env: { ...process.env, HOME: home, APPDATA: '', ...env } });
const launchFloor = (ping, home) => spawn(floorBinary, ping ? [home, ping] : [home],
  { stdio: 'ignore', env: { ...process.env, HOME: home } });

async function startUp(launch) {
  const times = [];
  for (let i = 0; i < boots; i++) times.push(await bootOnce(launch));
  return median(times);
}

// A stand-in Saweria stream: accepts the app, says nothing but the Pongs ws sends itself, and
// announces one donation when the bench asks.
async function startStream() {
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/stream' });
  await new Promise((r) => wss.once('listening', r));
  const stream = { url: `ws://127.0.0.1:${wss.address().port}/stream`, connections: 0 };
  wss.on('connection', (ws) => { stream.connections += 1; ws.on('error', () => {}); });
  let sent = 0;
  stream.donate = () => {
    sent += 1;
    const text = JSON.stringify({ type: 'donation', data: [{ donator: `Penonton ${sent}`,
      amount: 25000, message: 'Semangat terus live-nya bang!', tts: '' }] });
    for (const c of wss.clients) c.send(text);
  };
  stream.close = () => new Promise((r) => { for (const c of wss.clients) c.terminate(); wss.close(r); });
  return stream;
}

// Signs in, saves the stream key, waits for "connected" and ends on the home page; the profile
// then holds the token and the key, as a streamer's does. Returns the overlay key and where
// the sidebar's home and history buttons are in the window (the sidebar never scrolls).
async function prepareStreamerProfile(home, env, service) {
  const { email, token } = await newAccount(service);
  const { user } = await service.call('me.php', null, token);
  const app = await startApp({ home, env });
  try {
    await signIn(app, email);
    await app.execute(() => document.querySelector('.nav-btn[data-p="saweria"]').click());
    await app.execute(type, '#streamKey', 'bench-key-1');
    await app.execute(() => document.querySelector('#simpanKey').click());
    await app.waitFor(() => document.querySelector('#dot').className === 'dot ok', { timeoutMs: 20000 });
    await app.execute(() => document.querySelector('.nav-btn[data-p="beranda"]').click());
    const buttons = await app.execute(() => Object.fromEntries(['beranda', 'riwayat'].map((p) => {
      const r = document.querySelector(`.nav-btn[data-p="${p}"]`).getBoundingClientRect();
      return [p, [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]];
    })));
    await sleep(1500);  // local storage reaches the disk
    await app.closeWindow();
    return { overlayKey: user.overlayKey, buttons };
  } finally {
    await app.quit();
  }
}

const x11 = (...args) => execFileSync(x11Window, [...args.map(String)], { stdio: 'ignore' });

// What a streamer does while live, in order, each measured as CPU-seconds of all processes.
// `act` performs the steps on the measured program; the floor gets the same windows with
// nothing done in them.
async function streamerWindows(root, act = {}) {
  const none = async () => {};
  const windows = {};
  windows.idle = await idleCpu(root);
  windows.alertHome = await cpuDuring(root, alertSeconds, act.alert ?? none);
  await (act.show ?? none)('riwayat');
  await sleep(8000);  // the switch away settles outside every window
  windows.alertOther = await cpuDuring(root, alertSeconds, act.alert ?? none);
  windows.switchHome = await cpuDuring(root, switchSeconds, () => (act.show ?? none)('beranda'));
  await (act.hide ?? none)(true);
  await sleep(3000);
  windows.alertHidden = await cpuDuring(root, alertSeconds, act.alert ?? none);
  await (act.hide ?? none)(false);
  return windows;
}

async function measureSorabel() {
  const service = await startService();
  const stream = await startStream();
  const home = mkdtempSync(join(tmpdir(), 'sorabel-bench-'));
  const env = { SORABEL_API: service.api, SORABEL_STREAM_URL: stream.url, ...benchEnv };
  let overlay = null;
  try {
    const { overlayKey, buttons } = await prepareStreamerProfile(home, env, service);
    overlay = listenOverlay(service.api, overlayKey);
    const connectionsBefore = stream.connections;
    const child = launchApp(env, home);
    try {
      for (const end = Date.now() + 20000; stream.connections === connectionsBefore; await sleep(50))
        if (Date.now() > end) throw new Error('the app did not connect to the stand-in stream');
      await sleep(settleSeconds * 1000);
      const startCpu = cpuTicks([child.pid, ...descendants(child.pid)]) / ticksPerSecond;
      const mem = memory(child.pid);
      // Each alert must reach the overlay the preview shows, or its window measured nothing.
      const alert = async () => {
        const before = overlay.donations.length;
        stream.donate();
        for (const end = Date.now() + 8000; overlay.donations.length === before; await sleep(20))
          if (Date.now() > end) throw new Error('the donation never reached the overlay');
      };
      const show = async (page) => x11('click', 'Sorabel', ...buttons[page]);
      const hide = async (hidden) => x11(hidden ? 'unmap' : 'map', 'Sorabel');
      const windows = await streamerWindows(child.pid, { alert, show, hide });
      return { ...mem, startCpu, ...windows };
    } finally {
      child.kill('SIGKILL');
    }
  } finally {
    await overlay?.close();
    await stream.close();
    await service.close();
    rmSync(home, { recursive: true, force: true });
  }
}

async function measureFloor() {
  const home = mkdtempSync(join(tmpdir(), 'sorabel-floor-'));
  const child = launchFloor(null, home);
  try {
    await sleep(settleSeconds * 1000);
    const startCpu = cpuTicks([child.pid, ...descendants(child.pid)]) / ticksPerSecond;
    const mem = memory(child.pid);
    return { ...mem, startCpu, ...(await streamerWindows(child.pid)) };
  } finally {
    child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
}

const app = { startUp: await startUp((api, home) => launchApp({ SORABEL_API: api, ...benchEnv }, home)) };
const floor = { startUp: await startUp(launchFloor) };
Object.assign(floor, await measureFloor());
Object.assign(app, await measureSorabel());

const mb = (k) => (k / 1024).toFixed(0) + ' MB';
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) + 'x' : '-');
// One clock tick over the idle window is the resolution; below a tenth of a second per
// minute on both sides, a ratio says nothing.
const cpuRatio = (a, b) => (a < 0.1 && b < 0.1 ? 'both idle' : ratio(a, b));
const rows = [
  ['PSS (app + WebKit)', mb(app.pss), mb(floor.pss), ratio(app.pss, floor.pss)],
  ['RSS (app + WebKit)', mb(app.rss), mb(floor.rss), ratio(app.rss, floor.rss)],
  [`start-up, median of ${boots}`, `${app.startUp.toFixed(0)} ms`, `${floor.startUp.toFixed(0)} ms`,
    ratio(app.startUp, floor.startUp)],
  ['idle CPU, all processes', `${app.idle.all.toFixed(2)} s/min`, `${floor.idle.all.toFixed(2)} s/min`,
    cpuRatio(app.idle.all, floor.idle.all)],
  ['idle CPU, app process', `${app.idle.own.toFixed(2)} s/min`, `${floor.idle.own.toFixed(2)} s/min`,
    cpuRatio(app.idle.own, floor.idle.own)],
  [`CPU of the first ${settleSeconds} s`, `${app.startCpu.toFixed(2)} s`, `${floor.startCpu.toFixed(2)} s`,
    ratio(app.startCpu, floor.startCpu)],
];
console.log(`Sorabel (signed in, home page, preview live, connected) beside the floor` +
  ` (blank WebKitGTK window); measured ${settleSeconds} s after start, idle over ${idleSeconds} s`);
const widths = [26, 14, 14, 8];
const line = (cells) => cells.map((c, i) => String(c).padEnd(widths[i])).join('');
console.log(line(['', 'Sorabel', 'floor', 'ratio']));
for (const r of rows) console.log(line(r));
console.log(`RSS by process, MB: Sorabel: ${app.each.join(', ')}; floor: ${floor.each.join(', ')}`);
console.log(`idle CPU by process, s/min: Sorabel: ${app.idle.each.join(', ') || 'none'};` +
  ` floor: ${floor.idle.each.join(', ') || 'none'}`);

// What a streamer's PC pays while live: CPU-seconds of all processes in each window. The floor
// does nothing in its windows; below a tenth of a second on both sides a ratio says nothing.
const seconds = (w) => `${w.all.toFixed(2)} s`;
const windowRows = [
  [`one alert, home page (${alertSeconds} s)`, app.alertHome, floor.alertHome],
  [`one alert, history page (${alertSeconds} s)`, app.alertOther, floor.alertOther],
  [`switch to home page (${switchSeconds} s)`, app.switchHome, floor.switchHome],
  [`idle on home page (${idleSeconds} s)`, { all: (app.idle.all * idleSeconds) / 60 }, { all: (floor.idle.all * idleSeconds) / 60 }],
  [`one alert, window hidden (${alertSeconds} s)`, app.alertHidden, floor.alertHidden],
];
console.log('');
console.log('CPU-seconds of all processes while live (a donation from the stand-in stream, a click' +
  ' on the sidebar, the window unmapped as when iconified)');
const wideLine = (cells) => cells.map((c, i) => String(c).padEnd([34, 12, 12, 10][i])).join('');
console.log(wideLine(['', 'Sorabel', 'floor', 'ratio']));
for (const [label, a, f] of windowRows) console.log(wideLine([label, seconds(a), seconds(f), cpuRatio(a.all, f.all)]));
for (const [label, a] of windowRows.slice(0, 3)) console.log(`${label} by process, s: ${a.each.join(', ') || 'none'}`);
