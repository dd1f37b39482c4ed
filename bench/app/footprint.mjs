// Measures the real app: see bench/app/run. Start-up, memory and the idle CPU of the page as
// shown come from plain runs (no automation), as a user starts the app; the host's own idle
// cost from a WebKitWebDriver run that pauses the page's animations.
import { spawn } from 'node:child_process';
import { createServer as createHttpServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, appBinary } from '../../tests/e2e/harness.mjs';

const idleSeconds = Number(process.env.SORABEL_BENCH_IDLE_SECONDS ?? 60);
const boots = Number(process.env.SORABEL_BENCH_BOOTS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticksPerSecond = 100;  // USER_HZ on Linux
const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]);

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = text.slice(text.lastIndexOf(')') + 2).split(' ');  // fields from 3 on
  return { ppid: Number(f[1]), cpuTicks: Number(f[11]) + Number(f[12]),
    startMs: bootTime * 1000 + (Number(f[19]) * 1000) / ticksPerSecond };
}
function status(pid) {
  const out = {};
  for (const line of readFileSync(`/proc/${pid}/status`, 'utf8').split('\n')) {
    const m = /^(\w+):\s+(\d+) kB/.exec(line);
    if (m) out[m[1]] = Number(m[2]);
    if (line.startsWith('Name:')) out.Name = line.slice(5).trim();
    if (line.startsWith('Threads:')) out.Threads = Number(line.slice(8));
  }
  return out;
}
function pss(pid) {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
  } catch { return 0; }
}
function descendants(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try { parent.set(Number(name), stat(name).ppid); } catch {}
  }
  const found = [];
  const walk = (pid) => {
    for (const [child, p] of parent) if (p === pid) { found.push(child); walk(child); }
  };
  walk(root);
  return found;
}
const mb = (kb) => (kb / 1024).toFixed(1) + ' MB';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Start-up: a plain run (no automation) whose account service is a local listener here; the
// control panel's boot script calls it first thing, so the first request marks the page's
// scripts running (an upper bound on the first one).
async function bootOnce() {
  const home = mkdtempSync(join(tmpdir(), 'sorabel-boot-'));
  let firstRequest = 0;
  const server = createHttpServer((req, res) => {
    firstRequest ||= performance.now();
    res.writeHead(204, { 'access-control-allow-origin': '*', 'access-control-allow-headers': '*' });
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const started = performance.now();
  const child = spawn(appBinary, [], { stdio: 'ignore', env: { ...process.env, HOME: home,
    APPDATA: '', SORABEL_API: `http://127.0.0.1:${server.address().port}` } });
  try {
    for (const end = started + 15000; !firstRequest && performance.now() < end;) await sleep(5);
    if (!firstRequest) throw new Error('the control panel never called its account service');
    return firstRequest - started;
  } finally {
    child.kill('SIGKILL');
    server.close();
    rmSync(home, { recursive: true, force: true });
  }
}
const boot = [];
for (let i = 0; i < boots; i++) boot.push(await bootOnce());
console.log(`start-up: process start to the control panel's first request, median of ${boots}:` +
  ` ${median(boot).toFixed(0)} ms (min ${Math.min(...boot).toFixed(0)}, max ${Math.max(...boot).toFixed(0)})`);

function treeCpuTicks(root) {
  return [root, ...descendants(root)].reduce((sum, pid) => {
    try { return sum + stat(pid).cpuTicks; } catch { return sum; }
  }, 0);
}

// The host's own idle cost: the same page with its CSS animations paused, so what remains is
// the main loop, the runtime and WebKit's housekeeping.
{
  const app = await startApp();
  try {
    await sleep(5000);
    await app.execute(() => {
      for (const a of document.getAnimations()) a.pause();
      new MutationObserver(() => document.getAnimations().forEach((a) => a.pause()))
        .observe(document, { subtree: true, childList: true, attributes: true });
    });
    await sleep(1000);
    const ownBefore = stat(app.pid).cpuTicks, before = treeCpuTicks(app.pid);
    await sleep(idleSeconds * 1000);
    const own = (stat(app.pid).cpuTicks - ownBefore) / ticksPerSecond;
    const all = (treeCpuTicks(app.pid) - before) / ticksPerSecond;
    console.log(`idle ${idleSeconds} s, page animations paused: CPU ${all.toFixed(2)} s in all` +
      ` (app ${own.toFixed(2)} s), ${(all * 60 / idleSeconds).toFixed(3)} s per minute`);
  } finally {
    await app.quit();
    app.cleanup();
  }
}

// Footprint of a plain run.
const home = mkdtempSync(join(tmpdir(), 'sorabel-bench-'));
const child = spawn(appBinary, [], { env: { ...process.env, HOME: home, APPDATA: '' },
  stdio: 'ignore' });
try {
  await sleep(5000);  // boot and the splash finish
  const kids = descendants(child.pid);
  const own = status(child.pid);
  let kidsRss = 0, kidsPss = 0;
  const lines = [];
  for (const pid of kids) {
    try {
      const s = status(pid);
      kidsRss += s.VmRSS ?? 0;
      kidsPss += pss(pid);
      lines.push(`    ${s.Name} (${pid}): RSS ${mb(s.VmRSS ?? 0)}`);
    } catch {}
  }
  console.log(`app process after boot: RSS ${mb(own.VmRSS)} (anon ${mb(own.RssAnon)},` +
    ` file ${mb(own.RssFile)}, shmem ${mb(own.RssShmem)}), ${own.Threads} threads, PSS ${mb(pss(child.pid))}`);
  console.log(`WebKit processes: RSS ${mb(kidsRss)}, PSS ${mb(kidsPss)}`);
  for (const l of lines) console.log(l);
  console.log(`app + WebKit: RSS ${mb(own.VmRSS + kidsRss)}, PSS ${mb(pss(child.pid) + kidsPss)}`);

  const ownBefore = stat(child.pid).cpuTicks, before = treeCpuTicks(child.pid);
  await sleep(idleSeconds * 1000);
  const ownUsed = (stat(child.pid).cpuTicks - ownBefore) / ticksPerSecond;
  const used = (treeCpuTicks(child.pid) - before) / ticksPerSecond;
  console.log(`idle ${idleSeconds} s, the control panel as shown: CPU ${used.toFixed(2)} s in all (app ${ownUsed.toFixed(2)} s),` +
    ` ${(used * 60 / idleSeconds).toFixed(3)} s per minute`);
} finally {
  child.kill('SIGKILL');
  rmSync(home, { recursive: true, force: true });
}
