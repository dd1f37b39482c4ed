// The window outlives its web process: killed once, the control panel loads again; killed
// twice within a minute, a plain error page with a reload button appears instead of a loop,
// and its button brings the panel back. A freshly loaded panel is told the link's status
// again.
//
// WebDriver's session ends with the web process, so the crash test runs the app on its own
// and watches the panel boot through the account service it asks at start-up (/api/app.php).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, sendIpc, appBinary, artifactsDir, x11WindowTool, descendants } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The app's descendants whose program is WebKit's web process (inside the sandbox's
// bubblewrap processes).
function webProcesses(rootPid) {
  return descendants(rootPid).filter((pid) => {
    try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess'); } catch { return false; }
  });
}

async function until(what, pred, timeoutMs = 20000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(50)) {
    if (pred()) return;
  }
  throw new Error(`not within ${timeoutMs} ms: ${what}`);
}

// A stand-in account service that counts the panel's start-up checks.
async function bootCounter() {
  const counter = { boots: 0 };
  const server = createServer((req, res) => {
    if (req.url.startsWith('/api/app.php')) counter.boots += 1;
    res.writeHead(404, { 'access-control-allow-origin': '*' });
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  counter.url = `http://127.0.0.1:${server.address().port}`;
  counter.close = () => server.close();
  return counter;
}

test('a dead web process reloads the panel, a second within a minute shows the error page',
  { timeout: 120000 }, async () => {
    const service = await bootCounter();
    const home = mkdtempSync(join(tmpdir(), 'sorabel-webprocess-'));
    mkdirSync(home, { recursive: true });
    const env = { ...process.env, HOME: home, SORABEL_API: service.url };
    delete env.APPDATA;
    const app = spawn(appBinary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    app.stderr.on('data', (d) => { log += d; });
    let exited = false;
    app.on('exit', () => { exited = true; });
    const killWebProcess = () => {
      const pids = webProcesses(app.pid);
      assert.ok(pids.length > 0, 'no web process found');
      for (const pid of pids) process.kill(pid, 'SIGKILL');
      return pids;
    };
    try {
      await until('the panel boots', () => service.boots >= 1);
      await sleep(500);

      let seen = service.boots;
      killWebProcess();
      await until('the panel boots again', () => service.boots > seen);
      assert.match(log, /the web process crashed; reloading the control panel/);
      await sleep(500);

      seen = service.boots;
      const killed = killWebProcess();
      await until('a web process for the error page',
        () => webProcesses(app.pid).some((pid) => !killed.includes(pid)));
      await sleep(3000);
      assert.equal(service.boots, seen, 'the panel was loaded again instead of the error page');
      assert.match(log, /again within a minute; showing the error page/);
      mkdirSync(artifactsDir, { recursive: true });
      execFileSync('import', ['-window', 'root', join(artifactsDir, 'web-process-error-page.png')]);

      // The page's one button has the focus: Enter is the user pressing it.
      execFileSync(x11WindowTool, ['key', 'Sorabel', 'Return']);
      await until('the panel boots from the error page', () => service.boots > seen);
      assert.ok(!exited, 'the app ended');
    } finally {
      app.kill('SIGKILL');
      service.close();
      rmSync(home, { recursive: true, force: true });
    }
  });

test('a reloaded panel is told the status again', { timeout: 60000 }, async () => {
  const app = await startApp();
  try {
    await app.waitFor(() => typeof window.SR === 'object');
    // A key with a space makes the link report "invalid" without any network.
    await sendIpc(app, { cmd: 'session', token: 't', streamKey: 'a b' });
    await app.waitFor(() => document.querySelector('#dot')?.className === 'dot bad');
    const before = await app.execute(() => document.querySelector('#status').textContent);
    await app.execute(() => { window.__old = true; setTimeout(() => location.reload(), 0); });
    await app.waitFor(() => typeof window.SR === 'object' && window.__old === undefined &&
      document.readyState === 'complete' &&
      document.querySelector('#dot')?.className === 'dot bad');
    assert.equal(await app.execute(() => document.querySelector('#status').textContent), before);
  } finally {
    await app.quit();
  }
});
