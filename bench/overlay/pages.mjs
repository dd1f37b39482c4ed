// CPU of the OBS pages in Debian's Chromium, beside a blank page of the same browser, measured
// from each page's own counters (DevTools Performance.getMetrics): main-thread task time,
// script time, style recalculations and layouts.
//  1. idle: every page open and connected, nothing pushed, for IDLE_SECONDS;
//  2. alerts: ALERTS donations pushed one after another (each shown 3 s), the cost of the
//     whole stretch divided by the number of alerts; the same stretch counted on every page.
// The service is the real sorabel-server on a fresh data folder. Usage:
//   node pages.mjs SERVER_BINARY [IDLE_SECONDS] [ALERTS]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const [bin, idleArg = '60', alertsArg = '5'] = process.argv.slice(2);
const idleSeconds = Number(idleArg);
const alerts = Number(alertsArg);
const ALERT_SECONDS = 3;

const data = mkdtempSync(join(tmpdir(), 'sorabel-bench-overlay-'));
const child = spawn(bin, ['--listen', '127.0.0.1:0', '--data', data, '--quiet', '--auth-rate', '0'],
                    { stdio: ['ignore', 'pipe', 'ignore'] });
const base = await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve));

async function call(path, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const r = await fetch(`${base}/api/${path}`, body === undefined ? { headers } : { method: 'POST', headers, body: JSON.stringify(body) });
  return r.json();
}

const { token } = await call('register.php', { name: 'Bench', email: 'bench@example.com', password: 'Rahasia123' });
const me = await call('me.php', undefined, token);
await call('settings.php', { ...me.settings, duration: ALERT_SECONDS, sound: false, topPeriod: 'semua' }, token);
const key = me.user.overlayKey;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--autoplay-policy=no-user-gesture-required', '--disable-background-networking'],
});
const PAGES = [
  ['blank page', 'about:blank', 1920, 1080],
  ['overlay', `${base}/o/${key}`, 1920, 1080],
  ['widget top', `${base}/w/${key}/top`, 520, 460],
];
const pages = [];
for (const [name, url, width, height] of PAGES) {
  // A context each, so no page shares a renderer's counters with another.
  const context = await browser.newContext({ viewport: { width, height } });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(url);
  if (url !== 'about:blank') await page.waitForSelector('body[data-conn="live"]', { state: 'attached' });
  pages.push({ name, page, cdp });
}

const COUNTERS = ['TaskDuration', 'ScriptDuration', 'RecalcStyleCount', 'LayoutCount'];
async function snapshot() {
  return Promise.all(pages.map(async ({ cdp }) => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.filter((m) => COUNTERS.includes(m.name)).map((m) => [m.name, m.value]));
  }));
}
const delta = (a, b) => a.map((x, i) => Object.fromEntries(COUNTERS.map((c) => [c, b[i][c] - x[c]])));

await new Promise((r) => setTimeout(r, 2000)); // the pages' start-up work settles
let t0 = await snapshot();
await new Promise((r) => setTimeout(r, idleSeconds * 1000));
const idle = delta(t0, await snapshot());

t0 = await snapshot();
for (let i = 0; i < alerts; i++) {
  await call('push.php', { kind: 'donation', data: { donator: `Penonton ${i}`, amount: 10000 + i * 1000, message: 'Semangat terus!', tts: '', media: false, test: false } }, token);
  await new Promise((r) => setTimeout(r, (ALERT_SECONDS + 1) * 1000));
}
const busy = delta(t0, await snapshot());

const ms = (s) => (s * 1000).toFixed(1).padStart(9);
const n = (v) => String(Math.round(v)).padStart(8);
console.log(`idle ${idleSeconds} s and ${alerts} alerts (each ${ALERT_SECONDS} s on screen), Chromium ${browser.version()}`);
console.log('page          idle: task ms  script ms  styles  layouts | per alert: task ms  script ms  styles  layouts');
pages.forEach(({ name }, i) => {
  const a = idle[i];
  const b = busy[i];
  console.log(`${name.padEnd(13)}${ms(a.TaskDuration)}${ms(a.ScriptDuration)}  ${n(a.RecalcStyleCount)} ${n(a.LayoutCount)} |` +
    `        ${ms(b.TaskDuration / alerts)}${ms(b.ScriptDuration / alerts)}  ${n(b.RecalcStyleCount / alerts)} ${n(b.LayoutCount / alerts)}`);
});
const blank = idle[0].TaskDuration;
for (const i of [1, 2]) {
  console.log(`${pages[i].name}: idle main-thread time ${(idle[i].TaskDuration * 1000).toFixed(1)} ms beside ${(blank * 1000).toFixed(1)} ms for the blank page ` +
    `(${(((idle[i].TaskDuration - blank) / idleSeconds) * 100).toFixed(3)} % of one core more)`);
}

await browser.close();
child.kill('SIGTERM');
await new Promise((r) => child.once('exit', r));
rmSync(data, { recursive: true, force: true });
