// Shared pieces of the OBS page tests (the alert overlay and the widgets), in Chromium through
// Playwright against the real sorabel-server:
// - skipReason: why the browser tests cannot run here (false when they can);
// - setUp(): the service on a free port with a fresh data folder, Debian's Chromium, and one
//   registered account with helpers to save settings, push, and open pages. Every request that
//   leaves loopback is refused, so fonts come from the machine and pictures are repeatable;
// - each opened page records its media plays (window.__plays) and its problems (dialogs, page
//   errors), which a test checks at its end.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startService, call } from './service.mjs';

export const WAIT = { timeout: 15000 };
export const ATTACHED = { state: 'attached', ...WAIT };
export const artifacts = process.env.SORABEL_ARTIFACTS || path.join(os.tmpdir(), 'sorabel-test-artifacts');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

let playwright = null;
try {
  playwright = await import('playwright-core');
} catch {
  playwright = null;
}
export const chromiumPath = findChromium();
export const skipReason = !playwright
  ? 'playwright-core is not installed (npm ci at the repository root)'
  : !chromiumPath
    ? 'chromium is not installed'
    : !process.env.SORABEL_SERVER_BIN && process.env.SORABEL_OVERLAY_DEV_FAKE !== '1'
      ? 'SORABEL_SERVER_BIN is not set (the service was not built)'
      : false;

export const LAUNCH_ARGS = [
  '--disable-background-networking',
  '--disable-component-update',
  '--autoplay-policy=no-user-gesture-required',
  '--font-render-hinting=none',
];

export function launchChromium(extraArgs = []) {
  return playwright.chromium.launch({ executablePath: chromiumPath, args: [...LAUNCH_ARGS, ...extraArgs] });
}

// Refuses every request that leaves loopback (the web-font service above all).
export async function offline(context) {
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/]|localhost[:/])/, (route) => route.abort());
}

export async function setUp() {
  const service = await startService();
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  await offline(context);
  const email = `overlay-${process.pid}-${Date.now()}@example.test`;
  const reg = await call(service.base, 'POST', 'register.php', {
    body: { name: 'Streamer Overlay', email, password: 'Rahasia-Panjang-123' },
  });
  assert.equal(reg.status, 200, JSON.stringify(reg.body));
  const token = reg.body.token;
  const me = await call(service.base, 'GET', 'me.php', { token });
  const user = me.body.user;
  fs.mkdirSync(artifacts, { recursive: true });

  const env = {
    service,
    browser,
    context,
    token,
    user,
    key: user.overlayKey,
    // The user's overlay address, on the port the service was started on.
    overlayUrl: new URL(new URL(user.overlayUrl).pathname, service.base).href,
    url: (p) => service.base + p,

    // Stores the whole record with `changes` applied, as the control panel does.
    async saveSettings(changes) {
      const cur = await call(service.base, 'GET', 'me.php', { token });
      assert.equal(cur.status, 200, JSON.stringify(cur.body));
      const res = await call(service.base, 'POST', 'settings.php', { token, body: { ...cur.body.settings, ...changes } });
      assert.equal(res.status, 200, JSON.stringify(res.body));
    },

    async push(body) {
      const res = await call(service.base, 'POST', 'push.php', { token, body });
      assert.equal(res.status, 200, JSON.stringify(res.body));
    },

    async api(method, name, body) {
      return call(service.base, method, name, { token, body });
    },

    async upload(kind, type, bytes) {
      const res = await fetch(service.base + '/api/upload.php?kind=' + kind, {
        method: 'POST',
        headers: { authorization: 'Bearer ' + token, 'content-type': type },
        body: bytes,
      });
      const body = await res.json();
      assert.equal(res.status, 200, JSON.stringify(body));
      return body.settings;
    },

    // A page that records every media play and every dialog or script error it meets.
    async openPage(address, viewport = { width: 1920, height: 1080 }) {
      const page = await context.newPage();
      await page.setViewportSize(viewport);
      const problems = [];
      page.on('dialog', (d) => {
        problems.push('dialog: ' + d.message());
        d.dismiss();
      });
      page.on('pageerror', (e) => problems.push('page error: ' + e.message));
      await page.addInitScript(() => {
        window.__plays = [];
        const play = HTMLMediaElement.prototype.play;
        HTMLMediaElement.prototype.play = function () {
          window.__plays.push(this.currentSrc || this.src);
          return play.call(this);
        };
      });
      await page.goto(address);
      return { page, problems };
    },

    async openLive(address, viewport) {
      const opened = await env.openPage(address, viewport);
      await opened.page.waitForSelector('body[data-conn="live"]', ATTACHED);
      return opened;
    },

    async tearDown() {
      if (browser) await browser.close();
      if (service) await service.stop();
    },
  };
  return env;
}

export const donation = (donator, amount, message = '', extra = {}) => ({
  kind: 'donation',
  data: { donator, amount, message, tts: '', media: false, test: true, ...extra },
});

// Markup that must reach the screen as text, never run.
export const HOSTILE_NAME = '<img src=x onerror="window.__pwned=1;alert(1)">';
export const HOSTILE_MESSAGE = '<script>window.__pwned=2</script><b onmouseover="window.__pwned=3">tebal</b>';

// A WebM video recorded in the browser from a canvas: a green-screen ground with a red square
// in the middle, `seconds` long. Recorded in real time, so keep it short.
export async function greenScreenVideo(page, seconds) {
  const bytes = await page.evaluate(async (ms) => {
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 120;
    const ctx = canvas.getContext('2d');
    const paint = () => {
      ctx.fillStyle = '#00ff00';
      ctx.fillRect(0, 0, 160, 120);
      ctx.fillStyle = '#ff0000';
      ctx.fillRect(50, 30, 60, 60);
    };
    paint();
    const stream = canvas.captureStream(25);
    const rec = new MediaRecorder(stream, { mimeType: 'video/webm;codecs=vp8', videoBitsPerSecond: 400000 });
    const chunks = [];
    rec.ondataavailable = (e) => chunks.push(e.data);
    const done = new Promise((resolve) => (rec.onstop = resolve));
    const timer = setInterval(paint, 40); // a canvas that does not change sends no frames
    rec.start(200);
    await new Promise((r) => setTimeout(r, ms));
    rec.stop();
    await done;
    clearInterval(timer);
    const buf = await new Blob(chunks, { type: 'video/webm' }).arrayBuffer();
    return Array.from(new Uint8Array(buf));
  }, seconds * 1000);
  return Buffer.from(bytes);
}
