// The real app under Xvfb: the private scheme, the page-side channel and its isolation, host
// events, the profile across restarts, the base URL from the environment, and closing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, statSync, existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, sendIpc, appBinary } from './harness.mjs';

const source = join(dirname(fileURLToPath(import.meta.url)), '../..');

// Records the statuses the host reports while the page's own handler keeps running.
function recordStatuses() {
  window.__statuses = [];
  const original = window.SR.onStatus;
  window.SR.onStatus = (code) => {
    window.__statuses.push(code);
    original.call(window.SR, code);
  };
}

test('the control panel comes from the private scheme with SR_ENV and a frozen ipc', async () => {
  const api = 'http://127.0.0.1:1/a"b\\c';
  const app = await startApp({ env: { SORABEL_API: api } });
  try {
    assert.equal(await app.url(), 'sorabel://localhost/');
    // No window manager runs under Xvfb, so the window keeps the size it asked for.
    assert.deepEqual(await app.execute(() => [window.innerWidth, window.innerHeight]), [1280, 820]);
    assert.deepEqual(app.windowHints(),
      { minWidth: 980, minHeight: 640, iconWidth: 48, iconHeight: 48 });
    assert.deepEqual(await app.execute(() => window.SR_ENV), { api, version: '2.5.0' });

    const ipc = await app.execute(() => {
      const before = window.ipc;
      const d = Object.getOwnPropertyDescriptor(window, 'ipc');
      try { window.ipc = { postMessage() {} }; } catch {}
      try { window.ipc.postMessage = () => {}; } catch {}
      return {
        frozen: Object.isFrozen(window.ipc), same: window.ipc === before,
        writable: d.writable, configurable: d.configurable,
        keys: Object.keys(window.ipc), native: typeof window.webkit?.messageHandlers?.sorabelHost,
        postIsOriginal: String(window.ipc.postMessage).includes('sorabel-ipc'),
      };
    });
    assert.deepEqual(ipc, { frozen: true, same: true, writable: false, configurable: false,
      keys: ['postMessage'], native: 'undefined', postIsOriginal: true });

    const answers = await app.executeAsync((done) => {
      const ask = async (path, method) => {
        const r = await fetch(path, { method });
        const body = new Uint8Array(await r.arrayBuffer());
        return [r.status, r.headers.get('content-type'), body.length,
          String.fromCharCode(...body.slice(0, 4)).toUpperCase()];
      };
      Promise.all([
        ask('/', 'GET'), ask('/index.html', 'GET'), ask('/favicon.ico', 'GET'),
        ask('/logo.png?v=2', 'GET'), ask('/Logo.png', 'GET'), ask('/logo.PNG', 'GET'),
        ask('/chime.wav', 'POST'),
      ]).then(done, (e) => done(String(e)));
    });
    const html = 'text/html; charset=utf-8';
    const panel = readFileSync(join(dirname(appBinary), '../ui/index.html')).length;
    const logo = statSync(join(source, 'ui/assets/logo.png')).size;
    const chime = statSync(join(source, 'ui/assets/chime.wav')).size;
    assert.deepEqual(answers, [
      [200, html, panel, '<!DO'], [200, html, panel, '<!DO'], [200, html, panel, '<!DO'],
      [200, 'image/png', logo, '\x89PNG'], [200, html, panel, '<!DO'], [200, html, panel, '<!DO'],
      [200, 'audio/wav', chime, 'RIFF'],
    ]);

    // The page may play its sound without a click first. WebKitGTK's media player cannot read
    // a custom scheme itself, so the page plays the served bytes through a blob address.
    const played = await app.executeAsync((done) => {
      fetch('/chime.wav').then((r) => r.blob()).then((blob) => {
        const audio = new Audio(URL.createObjectURL(blob));
        return audio.play().then(() => done('playing'));
      }).catch((e) => done(e.name));
    });
    assert.equal(played, 'playing');

    // The picture to look at: after the splash has faded (when the page has one).
    await app.waitFor(() => !document.getElementById('splash') ||
      document.getElementById('splash').classList.contains('done')).catch(() => {});
    await new Promise((r) => setTimeout(r, 800));
    const shot = await app.screenshot('control-panel');
    assert.ok(statSync(shot).size > 1000);
  } finally {
    await app.quit();
  }
});

test('messages reach the bridge, host events arrive in order, iframes cannot reach it', async () => {
  const app = await startApp({ env: { SORABEL_API: 'http://127.0.0.1:1' } });
  try {
    await app.waitFor(() => typeof window.SR?.onStatus === 'function');
    await app.execute(recordStatuses);

    // A cross-origin frame (like the overlay previews) tries every way to the host.
    const attempts = await app.executeAsync((done) => {
      const msg = JSON.stringify({ cmd: 'session', token: 't', streamKey: '  ' });
      const frameScript = `
        const msg = ${JSON.stringify(msg)};
        const tried = {};
        const attempt = (name, fn) => { try { fn(); tried[name] = 'ran'; } catch (e) { tried[name] = e.name; } };
        attempt('ownIpc', () => window.ipc.postMessage(msg));
        attempt('parentIpc', () => parent.ipc.postMessage(msg));
        attempt('topIpc', () => top.ipc.postMessage(msg));
        attempt('handler', () => window.webkit.messageHandlers.sorabelHost.postMessage({ text: msg, source: 'sorabel://localhost/' }));
        attempt('parentEvent', () => parent.dispatchEvent(new CustomEvent('sorabel-ipc', { detail: msg })));
        attempt('parentMessage', () => parent.postMessage(msg, '*'));
        parent.postMessage({ tried }, '*');`;
      const frame = document.createElement('iframe');
      window.addEventListener('message', (e) => { if (e.data && e.data.tried) done(e.data.tried); });
      frame.src = 'data:text/html,' + encodeURIComponent('<script>' + frameScript + '<\/script>');
      document.body.appendChild(frame);
    });
    for (const [way, outcome] of Object.entries(attempts)) {
      if (way !== 'parentMessage') assert.notEqual(outcome, 'ran', `${way} reached something`);
    }

    // The page's own message does reach it: a token with an all-spaces key reports "nokey".
    await sendIpc(app, { cmd: 'session', token: 't', streamKey: '   ' });
    assert.deepEqual(await app.waitFor(() => window.__statuses.length && window.__statuses),
      ['nokey']);
    // Nothing from the frame arrives later either: a second round trip sees one status only.
    await sendIpc(app, { cmd: 'logout' });
    await sendIpc(app, { cmd: 'session', token: 't2', streamKey: ' ' });
    assert.deepEqual(await app.waitFor(() => window.__statuses.length >= 2 && window.__statuses),
      ['nokey', 'nokey']);

    // A burst of host events posted from a worker thread is evaluated in order.
    await app.execute(() => {
      window.__burst = [];
      window.__sorabelBurst = (i) => window.__burst.push(i);
    });
    await sendIpc(app, { cmd: 'automationBurst', n: 1000 });
    const burst = await app.waitFor(() => window.__burst.length === 1000 && window.__burst);
    assert.deepEqual(burst, Array.from({ length: 1000 }, (_, i) => i));
  } finally {
    await app.quit();
  }
});

test('the profile survives a restart, an empty SORABEL_API reaches the page, reloads keep the scripts, closing exits 0',
  async () => {
    const home = mkdtempSync(join(tmpdir(), 'sorabel-home-'));
    const first = await startApp({ home });
    try {
      await first.execute(() => localStorage.setItem('sr_e2e', 'kept'));
      assert.ok(existsSync(join(home, 'Sorabel/WebView2')));
      assert.equal(statSync(join(home, 'Sorabel')).mode & 0o777, 0o700);
      // The window's close button: the message a window manager sends.
      first.pressCloseButton();
      assert.equal(await first.exitCode(), 0);
    } finally {
      await first.quit();
    }

    const second = await startApp({ home, env: { SORABEL_API: '' } });
    try {
      assert.equal(await second.execute(() => localStorage.getItem('sr_e2e')), 'kept');
      assert.equal(await second.execute(() => window.SR_ENV.api), '');
      // A reload runs the document-start scripts again: SR_ENV and a working ipc.
      await second.execute(() => { window.__beforeReload = true; location.reload(); });
      await second.waitFor(() => !window.__beforeReload && document.readyState === 'complete' &&
        typeof window.SR?.onStatus === 'function');
      assert.equal(await second.execute(() => window.SR_ENV.api), '');
      await second.execute(recordStatuses);
      await sendIpc(second, { cmd: 'session', token: 't', streamKey: ' ' });
      assert.deepEqual(await second.waitFor(() => window.__statuses.length && window.__statuses),
        ['nokey']);
      await second.closeWindow();
      assert.equal(await second.exitCode(), 0);
    } finally {
      await second.quit();
    }
  });
