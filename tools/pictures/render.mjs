// Renders the overlay's theme and gallery pictures: each look is drawn by the real overlay page
// (the editor's preview, with its sample donation) in headless Chromium, over a stream-like
// backdrop, and encoded as WebP by the browser itself. Used by tools/render-pictures (which
// writes the files) and by the overlay's reference test (which compares with them).
//
// Every request that leaves loopback is refused, so a picture uses the machine's own fonts and
// comes out the same wherever it is rendered.
import { spawn } from 'node:child_process';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The pictures' size: the control panel shows them at an aspect of 540 to 198, the editor's
// preview frame is laid out at 900 × 330.
export const LAYOUT = { width: 900, height: 330 };
export const PICTURE = { width: 540, height: 198 };
export const WEBP_QUALITY = 0.86;

// What the control panel lays under a gallery entry's settings before applying it.
const TPL_RESET = {
  title: '{nama} nyawer!', titleScale: 1, amountScale: 1, msgScale: 1, textAlign: 'left', textShadow: false,
  letterSpacing: 0, fontOverride: '', textOverride: '', imgPos: 'kiri', fontScale: 1,
};

// The real service on a free port with a throw-away data folder.
export async function startService(binary) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'sorabel-pictures-'));
  const child = spawn(binary, ['--listen', '127.0.0.1:0', '--data', data], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the service did not start:\n' + output)), 20000);
    child.stdout.on('data', (c) => {
      output += c;
      const m = /http:\/\/127\.0\.0\.1:[1-9][0-9]*/.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    });
    child.stderr.on('data', (c) => (output += c));
    child.on('exit', (code) => reject(new Error(`the service ended (${code}):\n${output}`)));
  });
  return {
    base,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

async function json(url, init) {
  const res = await fetch(url, init);
  if (!res.ok) throw new Error(`${url}: HTTP ${res.status}`);
  return res.json();
}

// The looks to draw: every theme the service lists and every built-in gallery entry, each as
// a settings record over a new account's defaults.
export async function looks(base) {
  const email = `pictures-${process.pid}-${Date.now()}@example.test`;
  const reg = await json(base + '/api/register.php', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ name: 'Pictures', email, password: 'Gambar-Tema-123' }),
  });
  const me = await json(base + '/api/me.php', { headers: { authorization: 'Bearer ' + reg.token } });
  const defaults = { ...me.settings, position: 'tengah', bigAmount: 0 };
  const themes = await json(base + '/api/data.php?f=themes');
  const templates = await json(base + '/api/data.php?f=templates');
  const out = [];
  // A theme's picture is what a new account plays with that theme: no accent of its own, so
  // the theme's colours.
  for (const t of themes) out.push({ dir: 'tema', id: t.id, settings: { ...defaults, theme: t.id } });
  for (const t of templates) {
    out.push({ dir: 'tpl', id: t.id, settings: { ...defaults, ...TPL_RESET, ...t.settings, position: 'tengah', bigAmount: 0 } });
  }
  for (const l of out) {
    if (!/^[a-z0-9][a-z0-9_-]*$/i.test(l.id)) throw new Error(`a look id that is no file name: ${JSON.stringify(l.id)}`);
  }
  return out;
}

// A page that holds the overlay's editor preview in a frame, as the control panel does. With
// an overlay key the frame shows that account's stored look (and follows its changes).
export async function openStage(context, base, key = '') {
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => route.abort());
  const page = await context.newPage();
  await page.setViewportSize(LAYOUT);
  // The stage comes from a loopback server of its own: Chromium lets only a local page frame
  // the loopback service, and about:blank may not frame it at all.
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(stageHtml(base, key));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const frame = await (await page.waitForSelector('#pv')).contentFrame();
  await frame.waitForSelector('#alert[data-state="showing"]', { state: 'attached' });
  return { page, frame, close: () => new Promise((r) => server.close(r)) };
}

function stageHtml(base, key) {
  const account = key ? '&k=' + encodeURIComponent(key) : '';
  return `<!doctype html><style>
    html, body { margin: 0; width: ${LAYOUT.width}px; height: ${LAYOUT.height}px; overflow: hidden; }
    body { background: radial-gradient(ellipse at 25% 20%, #3b4a6b, transparent 60%),
      radial-gradient(ellipse at 80% 90%, #5b2d5e, transparent 55%), linear-gradient(135deg, #1c2433, #2b2238); }
    iframe { border: 0; width: 100%; height: 100%; display: block; background: transparent; }
  </style><iframe id="pv" src="${base}/overlay/?static=1&mute=1${account}"></iframe>`;
}

// Draws one look and answers its WebP bytes.
export async function render(stage, settings) {
  await stage.page.evaluate((s) => document.getElementById('pv').contentWindow.postMessage({ type: 'sr-preview', settings: s }, '*'), settings);
  return capture(stage, settings.theme);
}

// The WebP bytes of what the stage's frame shows once it draws `theme`.
export async function capture(stage, theme) {
  const { page, frame } = stage;
  await frame.waitForSelector(`#alert.theme-${theme}`, { state: 'attached' });
  // Fonts settled and two frames painted, so the picture shows the new look whole.
  await frame.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  const png = await page.screenshot({ animations: 'disabled', scale: 'css' });
  const bytes = await page.evaluate(
    async ({ data, size, quality }) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + data;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = size.width;
      canvas.height = size.height;
      const ctx = canvas.getContext('2d');
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(img, 0, 0, size.width, size.height);
      const url = canvas.toDataURL('image/webp', quality);
      return url.slice(url.indexOf(',') + 1);
    },
    { data: png.toString('base64'), size: PICTURE, quality: WEBP_QUALITY },
  );
  return Buffer.from(bytes, 'base64');
}

// How far apart pictures are, per pair of Base64 WebP images: the mean difference per colour
// channel (0…255) and the share of pixels off by more than 48 in any channel. Decoded and
// compared by the browser of the stage.
export function differences(stage, pairs) {
  return stage.page.evaluate(async ({ pairs, size }) => {
    const pixels = async (b64) => {
      const img = new Image();
      img.src = 'data:image/webp;base64,' + b64;
      await img.decode();
      const c = new OffscreenCanvas(size.width, size.height);
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0, size.width, size.height);
      return ctx.getImageData(0, 0, size.width, size.height).data;
    };
    const out = [];
    for (const [a, b] of pairs) {
      const [pa, pb] = [await pixels(a), await pixels(b)];
      let sum = 0;
      let off = 0;
      for (let i = 0; i < pa.length; i += 4) {
        const d0 = Math.abs(pa[i] - pb[i]);
        const d1 = Math.abs(pa[i + 1] - pb[i + 1]);
        const d2 = Math.abs(pa[i + 2] - pb[i + 2]);
        sum += d0 + d1 + d2;
        if (Math.max(d0, d1, d2) > 48) off++;
      }
      out.push({ mean: sum / ((pa.length / 4) * 3), off: off / (pa.length / 4) });
    }
    return out;
  }, { pairs, size: PICTURE });
}
