// The OBS overlay in a real browser against the real account service: an account is made
// through the API, its overlay address is opened in Chromium, and pushes, skips, settings
// changes and live-preview messages are sent the way the desktop app and the control panel
// send them. Waits poll with generous limits; nothing depends on the machine's speed.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import zlib from 'node:zlib';
import http from 'node:http';
import { ATTACHED, WAIT, artifacts, donation, greenScreenVideo, setUp, skipReason, HOSTILE_NAME, HOSTILE_MESSAGE } from './browser.mjs';

// A valid w×h PNG of opaque orange pixels.
function tinyPng(w, h) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(w).fill([255, 106, 0, 255]).flat())]);
  const raw = Buffer.concat(Array(h).fill(row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

describe('overlay page', { skip: skipReason }, () => {
  let env;
  let service;
  let user;
  let overlayUrl;
  const saveSettings = (changes) => env.saveSettings(changes);
  const push = (body) => env.push(body);
  const openPage = (url, viewport) => env.openPage(url, viewport);
  const openLive = (url = overlayUrl) => env.openLive(url);

  const state = (page) => page.getAttribute('#alert', 'data-state');

  before(async () => {
    env = await setUp();
    ({ service, user, overlayUrl } = env);
    await saveSettings({ theme: 'neon', duration: 2, sound: true, volume: 0.5, position: 'atas', bigAmount: 0 });
  });

  after(async () => {
    if (env) await env.tearDown();
  });

  test('a push plays the alert with the name, the amount and the sound, then it ends', async () => {
    const { page, problems } = await openLive();
    assert.equal(await state(page), 'idle');
    await push(donation('Budi', 25000, 'Semangat terus!'));
    await page.waitForSelector('#alert[data-state="showing"]', ATTACHED);
    assert.equal(await page.textContent('.al-name'), 'Budi');
    assert.equal(await page.textContent('.al-amount'), 'Rp25.000');
    assert.equal(await page.textContent('.al-msg'), 'Semangat terus!');
    assert.ok(await page.isVisible('.al-title'));
    assert.ok(await page.isVisible('.al-amount'));
    // OBS composites the page over the stream: nothing but the alert may be painted.
    const backgrounds = await page.evaluate(() =>
      [document.documentElement, document.body, document.getElementById('stage')].map((e) => getComputedStyle(e).backgroundColor),
    );
    assert.deepEqual(backgrounds, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    await page.waitForTimeout(700); // let the entry animation settle for the picture
    await page.screenshot({ path: path.join(artifacts, 'overlay-alert.png'), omitBackground: true });
    const plays = await page.evaluate(() => window.__plays);
    assert.equal(plays.length, 1, JSON.stringify(plays));
    assert.match(plays[0], /\/overlay\/chime\.wav$/);
    // duration is 2 s: the alert leaves by itself.
    await page.waitForSelector('#alert[data-state="idle"]', ATTACHED);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('donor text holding markup is shown as text and runs nothing', async () => {
    const { page, problems } = await openLive();
    const name = HOSTILE_NAME;
    const message = HOSTILE_MESSAGE;
    await push(donation(name, 5000, message));
    await page.waitForSelector('#alert[data-state="showing"]', ATTACHED);
    assert.equal(await page.textContent('.al-name'), name);
    assert.equal(await page.textContent('.al-msg'), message);
    assert.equal(await page.locator('#alert img, #alert script, #alert b').count(), 0);
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('in the "saweria" reading mode the donation\'s own voice follows the alert sound', async () => {
    const voice = `${service.base}/overlay/chime.wav?voice=1`; // same origin, standing in for Saweria's
    await saveSettings({ ttsMode: 'saweria', sound: true, duration: 4 });
    const { page, problems } = await openLive();
    await push(donation('Budi', 25000, 'halo', { tts: voice }));
    await page.waitForFunction(() => window.__plays.length === 2, null, WAIT);
    const plays = await page.evaluate(() => window.__plays);
    assert.match(plays[0], /\/overlay\/chime\.wav$/);
    assert.equal(plays[1], voice);
    await page.waitForSelector('#alert[data-state="idle"]', ATTACHED);
    // Other reading modes leave the voice to the desktop app.
    await saveSettings({ ttsMode: 'windows' });
    await push(donation('Sari', 5000, '', { tts: voice }));
    await page.waitForSelector('#alert[data-state="showing"]', ATTACHED);
    await page.waitForTimeout(1500);
    assert.equal((await page.evaluate(() => window.__plays)).length, 3);
    assert.deepEqual(problems, []);
    await page.close();
    await saveSettings({ duration: 2 });
  });

  test('queued alerts play one after another, in the order pushed', async () => {
    await saveSettings({ duration: 1 });
    const { page, problems } = await openLive();
    await page.evaluate(() => {
      window.__shown = [];
      new MutationObserver(() => {
        const a = document.getElementById('alert');
        if (a.dataset.state === 'showing') window.__shown.push(document.querySelector('.al-name').textContent);
      }).observe(document.getElementById('alert'), { attributes: true, attributeFilter: ['data-state'] });
    });
    for (const name of ['Satu', 'Dua', 'Tiga']) await push(donation(name, 1000));
    await page.waitForFunction(() => window.__shown.length === 3, null, WAIT);
    assert.deepEqual(await page.evaluate(() => window.__shown), ['Satu', 'Dua', 'Tiga']);
    await page.waitForSelector('#alert[data-state="idle"]', ATTACHED);
    assert.deepEqual(problems, []);
    await page.close();
    await saveSettings({ duration: 2 });
  });

  test('a flood past 200 waiting alerts plays one "+N sawer lagi" summary for those it skipped', async () => {
    await saveSettings({ duration: 30 });
    const { page, problems } = await openLive();
    await push(donation('Pertama', 1000));
    await page.waitForSelector('#alert[data-state="showing"]', ATTACHED);
    // 203 wait behind the first: the three oldest of them make way.
    for (let i = 1; i <= 203; i++) await push(donation('D' + i, 1000 * i));
    await push({ kind: 'skip' });
    await page.waitForSelector('#alert[data-summary="1"][data-state="showing"]', ATTACHED);
    assert.equal(await page.textContent('.al-title'), '+3 sawer lagi');
    assert.equal(await page.textContent('.al-amount'), 'Rp6.000');
    assert.ok(await page.isVisible('.al-amount'));
    assert.equal(await page.isVisible('.al-msg'), false);
    await page.screenshot({ path: path.join(artifacts, 'overlay-flood-summary.png'), omitBackground: true });
    assert.equal((await page.evaluate(() => window.__plays)).length, 1, 'the summary plays no sound');
    // Far sooner than the 30 s duration, the summary gives way to the oldest donation kept.
    await page.waitForFunction(() => document.querySelector('.al-name')?.textContent === 'D4', null, WAIT);
    assert.equal(await page.getAttribute('#alert', 'data-summary'), '0');
    assert.deepEqual(problems, []);
    await page.close();
    await saveSettings({ duration: 2 });
  });

  test('donations that waited out an outage play as one short "N sawer masuk saat offline", none on its own', async () => {
    await saveSettings({ duration: 30 });
    const { page, problems } = await openLive();
    await page.evaluate(() => {
      window.__shown = [];
      new MutationObserver(() => {
        const a = document.getElementById('alert');
        if (a.dataset.state === 'showing') window.__shown.push([a.dataset.summary, document.querySelector('.al-title').textContent]);
      }).observe(document.getElementById('alert'), { attributes: true, attributeFilter: ['data-state'] });
    });
    // Received five minutes ago by the app's count: past the service's limit.
    for (const [name, amount] of [['Satu', 1000], ['Dua', 2000], ['Tiga', 3000]]) {
      await push({ ...donation(name, amount, '', { test: false }), age: 300000 });
    }
    await page.waitForSelector('#alert[data-summary="1"][data-state="showing"]', ATTACHED);
    assert.equal(await page.textContent('.al-title'), '3 sawer masuk saat offline');
    assert.equal(await page.textContent('.al-amount'), 'Rp6.000');
    await page.screenshot({ path: path.join(artifacts, 'overlay-missed-summary.png'), omitBackground: true });
    assert.equal((await page.evaluate(() => window.__plays)).length, 0, 'the summary plays no sound');
    // A fresh donation plays as usual, after the summary.
    await push(donation('Baru', 5000, '', { test: false }));
    await push({ kind: 'skip' });
    await page.waitForFunction(() => window.__shown.length === 2, null, WAIT);
    const shown = await page.evaluate(() => window.__shown);
    assert.deepEqual(shown[0], ['1', '3 sawer masuk saat offline']);
    assert.equal(shown[1][0], '0');
    assert.match(shown[1][1], /Baru/);
    assert.deepEqual(problems, []);
    await page.close();
    await saveSettings({ duration: 2 });
  });

  test('skip ends the alert on screen and the next queued one follows', async () => {
    await saveSettings({ duration: 30, theme: 'minimal' });
    const { page } = await openLive();
    await page.waitForSelector('#alert.theme-minimal', ATTACHED);
    await push(donation('Pertama', 10000));
    await push(donation('Kedua', 20000));
    await page.waitForSelector('#alert[data-state="showing"]', ATTACHED);
    assert.equal(await page.textContent('.al-name'), 'Pertama');
    await push({ kind: 'skip' });
    // Far sooner than the 30 s duration: the skip ended the first alert.
    await page.waitForFunction(() => document.querySelector('.al-name')?.textContent === 'Kedua', null, WAIT);
    assert.equal(await state(page), 'showing');
    assert.equal(await page.textContent('.al-amount'), 'Rp20.000');
    await push({ kind: 'mediaskip' }); // for the media widget: the alert stays
    await page.waitForTimeout(500);
    assert.equal(await state(page), 'showing');
    await push({ kind: 'skip' });
    await page.waitForSelector('#alert[data-state="idle"]', ATTACHED);
    await page.close();
    await saveSettings({ duration: 2, theme: 'neon' });
  });

  test('a settings change restyles the open page without reloading it', async () => {
    const { page, problems } = await openLive(`${service.base}/overlay/?static=1&mute=1&k=${encodeURIComponent(user.overlayKey)}`);
    await page.evaluate(() => (window.__sameDocument = true));
    // The preview shows its sample alert for good.
    assert.equal(await state(page), 'showing');
    await saveSettings({ theme: 'cyber', accent: '#00ff88', position: 'bawah', title: 'Makasih {nama} atas {jumlah}', bigAmount: 1000 });
    await page.waitForSelector('#alert.theme-cyber', ATTACHED);
    assert.equal(await page.evaluate(() => window.__sameDocument), true);
    assert.equal(await page.getAttribute('#stage', 'class'), 'pos-bawah');
    assert.match(await page.textContent('.al-title'), /^Makasih .+ atas Rp25\.000$/);
    assert.equal(await page.isVisible('.al-amount'), false, 'the title names the amount: no second amount line');
    const amountColour = await page.$eval('.al-title .al-jumlah', (e) => getComputedStyle(e).color);
    assert.equal(amountColour, 'rgb(0, 255, 136)');
    assert.ok(await page.isVisible('.al-badge'), 'the sample reaches bigAmount: the SULTAN badge shows');
    await page.waitForTimeout(3000); // the 2 s duration has passed: the sample stays
    assert.equal(await state(page), 'showing');
    assert.deepEqual(await page.evaluate(() => window.__plays), [], 'mute=1 plays nothing');
    await page.screenshot({ path: path.join(artifacts, 'overlay-preview-cyber.png') });
    assert.deepEqual(problems, []);
    await page.close();
    await saveSettings({ theme: 'neon', accent: '#ff6a00', position: 'atas', title: '{nama} nyawer!', bigAmount: 0 });
  });

  test('the editor preview follows well-formed sr-preview messages from its parent only', async (t) => {
    // The control panel embeds the preview from another origin; a second loopback server
    // plays that page.
    const src = `${service.base}/overlay/?static=1&mute=1&k=${encodeURIComponent(user.overlayKey)}&t=1`;
    const panel = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(`<!doctype html><iframe id="kpv" src="${src}" width="900" height="330" style="border:0"></iframe>`);
    });
    await new Promise((resolve) => panel.listen(0, '127.0.0.1', resolve));
    t.after(() => panel.close());
    const page = await env.context.newPage();
    await page.setViewportSize({ width: 900, height: 330 });
    await page.goto(`http://localhost:${panel.address().port}/`);
    const frame = await (await page.waitForSelector('#kpv')).contentFrame();
    await frame.waitForSelector('body[data-conn="live"]', ATTACHED);
    const post = (msg) => page.evaluate((m) => document.getElementById('kpv').contentWindow.postMessage(m, '*'), msg);

    await post({ type: 'sr-preview', settings: { theme: 'retro', title: 'Hai {nama}', accent: '#123456' } });
    await frame.waitForSelector('#alert.theme-retro', ATTACHED);
    assert.equal(await frame.textContent('.al-title'), 'Hai Budi Santoso');

    await post({ type: 'sr-preview', settings: ['theme', 'kawaii'] });
    await post({ type: 'sr-preview', settings: 'theme=kawaii' });
    await post({ type: 'preview', settings: { theme: 'kawaii' } });
    await post(JSON.stringify({ type: 'sr-preview', settings: { theme: 'kawaii' } }));
    // A message the frame gets from anyone but its parent.
    await frame.evaluate(() => window.postMessage({ type: 'sr-preview', settings: { theme: 'kawaii' } }, '*'));
    await page.waitForTimeout(800);
    assert.equal(await frame.getAttribute('#alert', 'class').then((c) => c.includes('theme-retro')), true);

    await post({ type: 'sr-preview', settings: { theme: 'tema-baru', textOverride: '#ff0000' } });
    await frame.waitForSelector('#alert.theme-neon', ATTACHED);
    assert.equal(await frame.$eval('.al-name', (e) => getComputedStyle(e).color), 'rgb(255, 0, 0)');
    await page.close();
  });

  test('an uploaded hero image reaches the open page and is drawn from the service', async () => {
    const { page } = await openLive(`${service.base}/overlay/?static=1&mute=1&k=${encodeURIComponent(user.overlayKey)}`);
    assert.equal(await page.locator('.al-hero-src').count(), 0, 'no upload yet: the theme emblem');
    const png = tinyPng(4, 4);
    const settings = await env.upload('icon', 'image/png', png);
    assert.equal(settings.customIcon, 'image/png');
    await page.waitForFunction(() => document.querySelector('.al-hero-src')?.naturalWidth === 4, null, WAIT);
    const src = await page.getAttribute('.al-hero-src', 'src');
    assert.match(src, /\/api\/file\.php\?k=[^&]+&kind=icon&v=/);
    await page.close();
  });

  test('the chroma key removes a green screen from the hero video, on the GPU and without it', async () => {
    const maker = await openPage(`${service.base}/overlay/widget.html`, { width: 320, height: 240 });
    const video = await greenScreenVideo(maker.page, 2);
    await maker.page.close();
    await env.upload('icon', 'video/webm', video);
    await saveSettings({ chromaOn: true, chromaColor: '#00ff00', chromaSim: 0.4, chromaSmooth: 0.1, imgAnim: '' });
    const preview = `${service.base}/overlay/?static=1&mute=1&k=${encodeURIComponent(user.overlayKey)}`;

    // What OBS would composite, at the hero's middle (the red square) and near its left edge
    // (the green ground, where the alert's own dark box must show through).
    const alphaAt = async (page) => {
      const box = await page.locator('.al-hero-media').boundingBox();
      const png = await page.screenshot({ omitBackground: true, clip: box });
      return page.evaluate(async (b64) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + b64;
        await img.decode();
        const c = new OffscreenCanvas(img.width, img.height);
        const ctx = c.getContext('2d');
        ctx.drawImage(img, 0, 0);
        const at = (fx, fy) => [...ctx.getImageData(Math.floor(img.width * fx), Math.floor(img.height * fy), 1, 1).data];
        return { middle: at(0.5, 0.5), ground: at(0.12, 0.5) };
      }, png.toString('base64'));
    };
    for (const mode of ['webgl', '2d']) {
      const { page, problems } = await openPage(preview);
      if (mode === '2d') {
        await page.addInitScript(() => {
          const get = HTMLCanvasElement.prototype.getContext;
          HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
            return /webgl/.test(type) ? null : get.call(this, type, ...rest);
          };
        });
        await page.reload();
      }
      await page.waitForSelector(`#alert[data-chroma="${mode}"]`, ATTACHED);
      await page.waitForFunction(() => document.querySelector('video.al-hero-src')?.currentTime > 0.3, null, WAIT);
      await page.waitForTimeout(200);
      const px = await alphaAt(page);
      assert.ok(px.middle[3] > 240 && px.middle[0] > 200 && px.middle[1] < 60, `${mode}: the red square stays: ${px.middle}`);
      assert.ok(px.ground[1] < 80 && px.ground[1] < px.ground[0] + 40, `${mode}: the green ground goes: ${px.ground}`);
      await page.screenshot({ path: path.join(artifacts, `overlay-chroma-${mode}.png`), omitBackground: true });
      assert.deepEqual(problems, []);
      await page.close();
    }
    await saveSettings({ chromaOn: false });
    await env.api('POST', 'remove.php?kind=icon', {});
  });

  test('an address with an unknown key shows nothing and stops asking', async () => {
    const { page, problems } = await openPage(`${service.base}/o/kunci-yang-tidak-ada`);
    await page.waitForSelector('body[data-conn="unknown-key"]', ATTACHED);
    assert.equal(await state(page), 'idle');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
