// Measures the real app beside its floor: see bench/app/run. Each figure comes from plain runs
// (no automation), as a user starts the app; the floor is bench/app/floor.c, a blank WebKitGTK
// window with the app's WebKit settings, measured the same way in the same run.
//
// Sorabel is measured the way a streamer leaves it: signed in to the real account service, on
// the home page with the overlay preview live, connected to a stand-in Saweria stream. A
// WebDriver run prepares that profile first; the measured run starts plain from it.
import { spawn } from 'node:child_process';
import { createServer as createHttpServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WebSocketServer } from 'ws';
import { startApp, appBinary, descendants } from '../../tests/e2e/harness.mjs';
import { startService, newAccount, signIn, type } from '../../tests/e2e/service.mjs';

const floorBinary = process.env.SORABEL_FLOOR;
const idleSeconds = Number(process.env.SORABEL_BENCH_IDLE_SECONDS ?? 60);
const boots = Number(process.env.SORABEL_BENCH_BOOTS ?? 5);
// After start-up both wait this long before measuring: the panel's first seconds (loading the
// preview, fonts, the first layouts) cost far more than its steady idle.
const settleSeconds = Number(process.env.SORABEL_BENCH_SETTLE_SECONDS ?? 20);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticksPerSecond = 100;  // USER_HZ on Linux

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = text.slice(text.lastIndexOf(')') + 2).split(' ');  // fields from 3 on
  return { ppid: Number(f[1]), cpuTicks: Number(f[11]) + Number(f[12]) };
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
  const name = (p) => { try { return readFileSync(`/proc/${p}/comm`, 'utf8').trim(); } catch { return '?'; } };
  return {
    rss: pids.reduce((s, p) => s + kib(p, 'status', 'VmRSS'), 0),
    pss: pids.reduce((s, p) => s + kib(p, 'smaps_rollup', 'Pss'), 0),
    each: pids.map((p) => [name(p), kib(p, 'status', 'VmRSS'), kib(p, 'status', 'RssAnon')])
      .filter(([, rss]) => rss > 4096)
      .map(([n, rss, anon]) => `${n} ${(rss / 1024).toFixed(0)} (anon ${(anon / 1024).toFixed(0)})`),
  };
}

// CPU of the process tree (and of the root alone) over the idle window, in seconds per minute,
// with each process's share.
async function idleCpu(root) {
  const pids = [root, ...descendants(root)];
  const before = pids.map((p) => cpuTicks([p]));
  await sleep(idleSeconds * 1000);
  const perMinute = (ticks) => (ticks / ticksPerSecond) * 60 / idleSeconds;
  const used = pids.map((p, i) => cpuTicks([p]) - before[i]);
  const name = (p) => { try { return readFileSync(`/proc/${p}/comm`, 'utf8').trim(); } catch { return '?'; } };
  return {
    all: perMinute(used.reduce((a, b) => a + b, 0)),
    own: perMinute(used[0]),
    each: pids.map((p, i) => `${name(p)} ${perMinute(used[i]).toFixed(2)}`).filter((t) => !t.endsWith(' 0.00')),
  };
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

const launchApp = (env, home) => spawn(appBinary, [], { stdio: 'ignore',
  env: { ...process.env, HOME: home, APPDATA: '', ...env } });
const launchFloor = (ping, home) => spawn(floorBinary, ping ? [home, ping] : [home],
  { stdio: 'ignore', env: { ...process.env, HOME: home } });

async function startUp(launch) {
  const times = [];
  for (let i = 0; i < boots; i++) times.push(await bootOnce(launch));
  return median(times);
}

// A stand-in Saweria stream: accepts the app and says nothing but the Pongs ws sends itself.
async function startStream() {
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/stream' });
  await new Promise((r) => wss.once('listening', r));
  const stream = { url: `ws://127.0.0.1:${wss.address().port}/stream`, connections: 0 };
  wss.on('connection', (ws) => { stream.connections += 1; ws.on('error', () => {}); });
  stream.close = () => new Promise((r) => { for (const c of wss.clients) c.terminate(); wss.close(r); });
  return stream;
}

// Signs in, saves the stream key, waits for "connected" and ends on the home page; the profile
// then holds the token and the key, as a streamer's does.
async function prepareStreamerProfile(home, env, service) {
  const { email } = await newAccount(service);
  const app = await startApp({ home, env });
  try {
    await signIn(app, email);
    await app.execute(() => document.querySelector('.nav-btn[data-p="saweria"]').click());
    await app.execute(type, '#streamKey', 'bench-key-1');
    await app.execute(() => document.querySelector('#simpanKey').click());
    await app.waitFor(() => document.querySelector('#dot').className === 'dot ok', { timeoutMs: 20000 });
    await app.execute(() => document.querySelector('.nav-btn[data-p="beranda"]').click());
    await sleep(1500);  // local storage reaches the disk
    await app.closeWindow();
  } finally {
    await app.quit();
  }
}

async function measureSorabel() {
  const service = await startService();
  const stream = await startStream();
  const home = mkdtempSync(join(tmpdir(), 'sorabel-bench-'));
  const env = { SORABEL_API: service.api, SORABEL_STREAM_URL: stream.url };
  try {
    await prepareStreamerProfile(home, env, service);
    const connectionsBefore = stream.connections;
    const child = launchApp(env, home);
    try {
      for (const end = Date.now() + 20000; stream.connections === connectionsBefore; await sleep(50))
        if (Date.now() > end) throw new Error('the app did not connect to the stand-in stream');
      await sleep(settleSeconds * 1000);
      const startCpu = cpuTicks([child.pid, ...descendants(child.pid)]) / ticksPerSecond;
      return { ...memory(child.pid), startCpu, idle: await idleCpu(child.pid) };
    } finally {
      child.kill('SIGKILL');
    }
  } finally {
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
    return { ...memory(child.pid), startCpu, idle: await idleCpu(child.pid) };
  } finally {
    child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
}

const app = { startUp: await startUp((api, home) => launchApp({ SORABEL_API: api }, home)) };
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
