// What a flood of donations costs the control panel in Debian's Chromium: DOCUMENT (the built
// panel) signed in to the real sorabel-server, then DONATIONS calls of SR.onDonation, each in
// a task of its own as the app's web view evaluates them. Read from the page's own counters (DevTools
// Performance.getMetrics) over the flood: main-thread task time, script time, style
// recalculations, layouts; and the page switch in the middle of the flood, from the click to
// the first frame after it, twice: to the themes page and back home. The floor is the same
// stretch of tasks without SR.onDonation.
// Usage: node flood.mjs SERVER_BINARY DOCUMENT [DONATIONS]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const [bin, documentPath, donationsArg = '2000'] = process.argv.slice(2);
const donations = Number(donationsArg);
const doc = readFileSync(documentPath);

const site = createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(doc);
});
await new Promise((r) => site.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${site.address().port}`;

const data = mkdtempSync(join(tmpdir(), 'sorabel-bench-panel-'));
const child = spawn(bin, ['--listen', '127.0.0.1:0', '--data', data, '--allow-origin', origin, '--quiet', '--auth-rate', '0'],
                    { stdio: ['ignore', 'pipe', 'ignore'] });
const first = await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve));
const api = 'http://' + /(\d+\.\d+\.\d+\.\d+:\d+)/.exec(first)[1];
const reg = await (await fetch(api + '/api/register.php', {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ name: 'Bench', email: 'bench@example.com', password: 'Rahasia123' }),
})).json();

const me = await (await fetch(api + '/api/me.php', { headers: { Authorization: 'Bearer ' + reg.token } })).json();
// Whatever happens below, the service does not outlive the bench.
process.on('exit', () => child.kill('SIGTERM'));

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
await context.addInitScript(({ api, token, id }) => {
  Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage() {} }) });
  window.SR_ENV = { api, version: '2.5.0' };
  localStorage.setItem('sr_token', JSON.stringify(token));
  localStorage.setItem('sr_welcome_' + id, 'true'); // the welcome pop-up counts as seen
}, { api, token: reg.token, id: me.user.id });
const page = await context.newPage();
const cdp = await context.newCDPSession(page);
await cdp.send('Performance.enable');
await page.goto(origin + '/');
await page.waitForFunction(() => !document.getElementById('main').classList.contains('hidden'));
await page.waitForTimeout(1500); // the boot's pop-ups and loads settle

const COUNTERS = ['TaskDuration', 'ScriptDuration', 'RecalcStyleCount', 'LayoutCount'];
async function counters() {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(metrics.filter((m) => COUNTERS.includes(m.name)).map((m) => [m.name, m.value]));
}

// Runs `n` tasks one after another through setTimeout (each its own task, like a script
// evaluation of the web view; the browser spaces nested timers 4 ms apart, so 2 000 take about
// 8 s, the pace of the flood that was measured), calling SR.onDonation in each when `real`.
// Halfway through, a click on the themes page's button, and a quarter later one back home, go
// through the browser's input like the streamer's: each is timed from the click until the
// page has drawn a frame after it, queued behind whatever the flood left to do.
async function stretch(n, real) {
  const done = page.evaluate(({ n, real }) =>
    new Promise((resolve) => {
      let i = 0;
      const run = () => {
        window.__floodAt = i;
        if (i >= n) {
          requestAnimationFrame(() => requestAnimationFrame(resolve));
          return;
        }
        if (real) SR.onDonation({ donator: 'Penyawer ' + (i % 300), amount: 1000 + i, message: 'pesan nomor ' + i, tts: '', media: false, test: false });
        i += 1;
        setTimeout(run, 0);
      };
      run();
    }), { n, real });
  const switches = [];
  for (const [at, p] of [[n / 2, 'tema'], [(3 * n) / 4, 'beranda']]) {
    await page.waitForFunction((at) => window.__floodAt >= at, at, { polling: 50, timeout: 0 });
    const t0 = Date.now();
    await page.click(`.nav-btn[data-p="${p}"]`);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
    switches.push(Date.now() - t0);
  }
  await done;
  return switches;
}

async function measure(real) {
  await page.click('.nav-btn[data-p="beranda"]');
  await page.waitForTimeout(300);
  const before = await counters();
  const t0 = Date.now();
  const switches = await stretch(donations, real);
  const wall = Date.now() - t0;
  const after = await counters();
  return { wall, switches, delta: Object.fromEntries(COUNTERS.map((k) => [k, after[k] - before[k]])) };
}

const floor = await measure(false);
const flood = await measure(true);
const rows = await page.evaluate(() => document.querySelectorAll('#hist .hrow').length);
const ms = (s) => (s * 1000).toFixed(0) + ' ms';
const show = (name, r) =>
  console.log(
    `${name.padEnd(26)} wall ${String(r.wall).padStart(6)} ms  task ${ms(r.delta.TaskDuration).padStart(8)}  ` +
      `script ${ms(r.delta.ScriptDuration).padStart(8)}  styles ${String(r.delta.RecalcStyleCount).padStart(5)}  ` +
      `layouts ${String(r.delta.LayoutCount).padStart(5)}  switches ${r.switches.map((s) => s + ' ms').join(', ')}`
  );
console.log(`panel flood: ${donations} donations, ${rows} rows kept (${documentPath})`);
show('floor (tasks, no donation)', floor);
show('flood', flood);

await browser.close();
child.kill('SIGTERM');
site.close();
rmSync(data, { recursive: true, force: true });
