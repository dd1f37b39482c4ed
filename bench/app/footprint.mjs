// Measures the real app: see bench/app/run. Start-up is timed with WebKitWebDriver (the page
// reports its own navigation timing); memory and idle CPU are read from /proc for an app
// started plainly, without automation, as a user starts it.
import { spawn } from 'node:child_process';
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

// Start-up: process start -> response received and -> the document parsed, all its inline
// scripts run (the first page script runs between the two).
const received = [], parsed = [];
for (let i = 0; i < boots; i++) {
  const app = await startApp();
  try {
    const nav = await app.waitFor(() => {
      const n = performance.getEntriesByType('navigation')[0];
      return n && n.domInteractive > 0 &&
        { origin: performance.timeOrigin, responseEnd: n.responseEnd, interactive: n.domInteractive };
    });
    const start = stat(app.pid).startMs;
    received.push(nav.origin + nav.responseEnd - start);
    parsed.push(nav.origin + nav.interactive - start);
  } finally {
    await app.quit();
    app.cleanup();
  }
}
console.log(`start-up (median of ${boots}, 10 ms clock): document received ${median(received).toFixed(0)} ms,` +
  ` page scripts run by ${median(parsed).toFixed(0)} ms after process start`);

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
