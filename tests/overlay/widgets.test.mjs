// The five OBS widgets in Chromium against the real service: each opened at its OBS address
// /w/<key>/<kind>, fed by real pushes, queue actions and settings changes, and checked for what
// it shows. Donor text carrying markup must show as text everywhere.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  ATTACHED, WAIT, artifacts, donation, greenScreenVideo, setUp, skipReason, HOSTILE_NAME, HOSTILE_MESSAGE,
} from './browser.mjs';
import { contrastRatio } from '../ui/contrast.mjs';

const real = (donator, amount, message = '', extra = {}) => donation(donator, amount, message, { test: false, ...extra });

describe('widget pages', { skip: skipReason }, () => {
  let env;
  const widget = (kind) => env.url(`/w/${env.key}/${kind}`);
  const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
  const untouched = async (page, problems) => {
    assert.equal(await page.locator('#widget img, #widget script, #widget b').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
  };

  before(async () => {
    env = await setUp();
    await env.saveSettings({ goalStart: Math.floor(Date.now() / 1000) - 5 });
  });
  after(async () => {
    if (env) await env.tearDown();
  });

  test('the top list and the milestone follow pushed donations', async () => {
    await env.saveSettings({ topPeriod: 'semua', topCount: 3, goalTarget: 100000, goalExtra: 10000, goalTitle: 'Beli mic' });
    const top = await env.openLive(widget('top'), { width: 520, height: 460 });
    const goal = await env.openLive(widget('goal'), { width: 700, height: 170 });
    assert.deepEqual(await texts(top.page, '.wg-row'), []);
    assert.equal(await goal.page.textContent('.wg-goal-sum'), 'Rp10.000');

    await env.push(real('Budi', 20000));
    await env.push(real('Sari', 30000));
    await env.push(real('Budi', 15000));
    await env.push(real(HOSTILE_NAME, 5000, HOSTILE_MESSAGE));
    await env.push(donation('Tes', 900000)); // a test alert counts nowhere
    const want = ['1Budi' + 'Rp35.000', '2SariRp30.000', '3' + HOSTILE_NAME + 'Rp5.000'];
    await top.page.waitForFunction((n) => document.querySelectorAll('.wg-row').length === n, 3, WAIT);
    await top.page.waitForFunction((w) => [...document.querySelectorAll('.wg-row')].map((e) => e.textContent).join('|') === w, want.join('|'), WAIT);
    assert.equal(await top.page.textContent('.wg-title'), 'Top Sawer');
    assert.equal(await top.page.textContent('.wg-sub'), 'Semua waktu');
    await goal.page.waitForFunction(() => document.querySelector('.wg-goal-sum')?.textContent === 'Rp80.000', null, WAIT);
    assert.equal(await goal.page.textContent('.wg-pct'), '80%');
    assert.equal(await goal.page.textContent('.wg-title'), 'Beli mic');
    assert.equal(await goal.page.$eval('.wg-fill', (e) => parseFloat(e.style.width)), 80);

    // A settings change applies at once: two rows, and a milestone started from now.
    await env.saveSettings({ topCount: 2, goalStart: Math.floor(Date.now() / 1000) + 60, goalExtra: 0 });
    await top.page.waitForFunction(() => document.querySelectorAll('.wg-row').length === 2, null, WAIT);
    await goal.page.waitForFunction(() => document.querySelector('.wg-goal-sum')?.textContent === 'Rp0', null, WAIT);
    await top.page.screenshot({ path: path.join(artifacts, 'widget-top.png'), omitBackground: true });
    await goal.page.screenshot({ path: path.join(artifacts, 'widget-goal.png'), omitBackground: true });
    await untouched(top.page, top.problems);
    await untouched(goal.page, goal.problems);
    await top.page.close();
    await goal.page.close();
  });

  test('a widget whose stream is lost for good starts again and catches up', async () => {
    await env.saveSettings({ topPeriod: 'semua', topCount: 5 });
    const page = await env.context.newPage();
    await page.setViewportSize({ width: 520, height: 460 });
    // Keeps the page's streams at hand, to end one the way a proxy's error answer does.
    await page.addInitScript(() => {
      const Original = window.EventSource;
      window.__streams = [];
      window.EventSource = function (...args) {
        const es = new Original(...args);
        window.__streams.push(es);
        return es;
      };
      window.EventSource.CLOSED = Original.CLOSED;
    });
    await page.goto(widget('top'));
    await page.waitForSelector('body[data-conn="live"]', ATTACHED);
    const before = await texts(page, '.wg-row .wg-name');
    await env.push(donation('Tes', 1000)); // an event seen before the loss: a test alert
    await page.waitForTimeout(500);
    await page.evaluate(() => {
      const es = window.__streams.at(-1);
      es.close();
      es.dispatchEvent(new Event('error'));
    });
    await page.waitForSelector('body[data-conn="retry"]', ATTACHED);
    await env.push(real('Selama Putus', 1e9));
    await page.waitForSelector('body[data-conn="live"]', { state: 'attached', timeout: 20000 });
    await page.waitForFunction(() => document.querySelector('.wg-row .wg-name')?.textContent === 'Selama Putus', null, WAIT);
    assert.deepEqual((await texts(page, '.wg-row .wg-name')).slice(1), before.slice(0, 4));
    // The new stream named the last event the page had seen, so nothing in between was lost.
    assert.match(await page.evaluate(() => window.__streams.at(-1).url), /[?&]lastEventId=\d+/);
    await page.close();
  });

  test('the queue takes donors from their donations and shows the panel\'s actions at once', async () => {
    await env.saveSettings({ queueOn: true, queueMin: 10000, queueMax: 2, queueTitle: 'Mabar' });
    const { page, problems } = await env.openLive(widget('queue'), { width: 520, height: 480 });
    assert.deepEqual(await texts(page, '.wg-empty'), ['Antrian masih kosong.']);
    await env.push(real('Ani', 10000, 'ID 111'));
    await env.push(real('Budi', 5000, 'ID 222')); // below the minimum
    await env.push(real('Cici', 20000, 'ID 333'));
    await env.push(real(HOSTILE_NAME, 15000, HOSTILE_MESSAGE));
    await page.waitForFunction(() => document.querySelector('.wg-more')?.textContent === '+1 lagi', null, WAIT);
    assert.deepEqual(await texts(page, '.wg-row .wg-name'), ['Ani', 'Cici']);
    assert.deepEqual(await texts(page, '.wg-row .wg-msg'), ['ID 111', 'ID 333']);

    const list = (await env.api('GET', 'queue.php')).body.queue;
    await env.api('POST', 'queue.php', { act: 'selesai', id: list[0].id });
    await page.waitForFunction(() => document.querySelector('.wg-row .wg-name')?.textContent === 'Cici', null, WAIT);
    assert.deepEqual(await texts(page, '.wg-row .wg-name'), ['Cici', HOSTILE_NAME]);
    assert.deepEqual(await texts(page, '.wg-row .wg-msg'), ['ID 333', HOSTILE_MESSAGE]);
    await env.api('POST', 'queue.php', { act: 'turun', id: list[1].id });
    await page.waitForFunction((n) => document.querySelector('.wg-row .wg-name')?.textContent === n, HOSTILE_NAME, WAIT);
    await env.api('POST', 'queue.php', { act: 'kosongkan' });
    await page.waitForSelector('.wg-empty', ATTACHED);
    await env.api('POST', 'queue.php', { act: 'tambah', name: 'Dodo', msg: '' });
    await page.waitForFunction(() => document.querySelector('.wg-row .wg-name')?.textContent === 'Dodo', null, WAIT);
    assert.deepEqual(await texts(page, '.wg-row .wg-msg'), ['—']);
    await page.screenshot({ path: path.join(artifacts, 'widget-queue.png'), omitBackground: true });
    await untouched(page, problems);
    await page.close();
    await env.api('POST', 'queue.php', { act: 'kosongkan' });
    await env.saveSettings({ queueOn: false });
  });

  test('the running text shows the streamer\'s lines and thanks the latest donors', async () => {
    await env.saveSettings({ tickerText: 'Halo semua\n\n  Follow ya  ', tickerLatest: true, tickerLabel: 'INFO', tickerSpeed: 50 });
    const { page, problems } = await env.openLive(widget('ticker'), { width: 1920, height: 80 });
    await env.push(real(HOSTILE_NAME, 7000));
    const thanks = `Terima kasih ${HOSTILE_NAME} (Rp7.000)!`;
    await page.waitForFunction((t) => document.querySelector('.tk-item:nth-child(3)')?.textContent === t, thanks, WAIT);
    const items = await texts(page, '.tk-track > .tk-run:first-child > .tk-item');
    assert.deepEqual(items.slice(0, 3), ['Halo semua', 'Follow ya', thanks]);
    assert.equal(await page.textContent('.tk-label'), 'INFO');
    // It moves by a compositor animation, seamlessly: the track holds the run twice.
    const motion = await page.$eval('.tk-track', (t) => ({ runs: t.children.length, anims: t.getAnimations().length, w: t.children[0].offsetWidth }));
    assert.deepEqual([motion.runs, motion.anims], [2, 1]);
    assert.ok(motion.w >= 1920 - 200, `a run fills the view: ${motion.w}`);
    await page.screenshot({ path: path.join(artifacts, 'widget-ticker.png'), omitBackground: true });
    await untouched(page, problems);
    await page.close();
  });

  test('the media widget plays donors\' videos within its limits, and skip ends one', async () => {
    const maker = await env.openPage(env.url('/overlay/widget.html'), { width: 320, height: 240 });
    const video = await greenScreenVideo(maker.page, 3);
    await maker.page.close();
    const settings = await env.upload('icon', 'video/webm', video);
    const src = env.url(`/api/file.php?k=${env.key}&kind=icon&v=${settings.customVer}`);
    const withMedia = (name, amount, message = '') => real(name, amount, message, { media: { type: 'video', src } });

    await env.saveSettings({ mediaOn: true, mediaMin: 10000, mediaMaxSec: 1, mediaVolume: 0.3 });
    const { page, problems } = await env.openLive(widget('media'), { width: 640, height: 470 });
    const state = () => page.getAttribute('#widget', 'data-state');
    await env.push(withMedia('Kecil', 5000)); // below the minimum
    await env.push(real('Tanpa media', 50000));
    await page.waitForTimeout(800);
    assert.equal(await state(), 'idle');

    await env.push(withMedia(HOSTILE_NAME, 10000, HOSTILE_MESSAGE));
    await page.waitForSelector('#widget[data-state="playing"]', ATTACHED);
    assert.equal(await page.getAttribute('#widget', 'data-media'), src);
    assert.equal(await page.$eval('video.md-player', (v) => v.volume), 0.3);
    assert.equal(await page.textContent('.md-caption .wg-name'), HOSTILE_NAME);
    assert.equal(await page.textContent('.md-caption .wg-msg'), HOSTILE_MESSAGE);
    await page.waitForFunction(() => document.querySelector('video.md-player')?.currentTime > 0.2, null, WAIT);
    await page.screenshot({ path: path.join(artifacts, 'widget-media.png'), omitBackground: true });
    // A 3 s video under a 1 s limit stops after about one second of playing (the last time
    // seen is the one before the limit was crossed).
    const played = await page.evaluate(
      () => new Promise((resolve) => {
        const v = document.querySelector('video.md-player');
        let last = v.currentTime;
        v.addEventListener('timeupdate', () => (last = v.currentTime));
        new MutationObserver(() => resolve(last)).observe(document.getElementById('widget'), { attributes: true });
      }),
    );
    assert.ok(played >= 0.3 && played < 2, `played ${played} s`);
    assert.equal(await state(), 'idle');

    await env.saveSettings({ mediaMaxSec: 60 });
    await page.waitForTimeout(300);
    await env.push(withMedia('Dua', 20000));
    await page.waitForSelector('#widget[data-state="playing"]', ATTACHED);
    await env.push({ kind: 'mediaskip' });
    await page.waitForSelector('#widget[data-state="idle"]', { state: 'attached', timeout: 2000 });
    assert.equal(await page.locator('video').count(), 0);

    await env.saveSettings({ mediaOn: false });
    await page.waitForTimeout(300);
    await env.push(withMedia('Mati', 20000));
    await page.waitForTimeout(800);
    assert.equal(await state(), 'idle');
    await untouched(page, problems);
    await page.close();
  });

  test('the media widget plays a YouTube entry through the player\'s messages, within its end limit', async () => {
    // The embedded player is stood in by routing its address to a small page that speaks the
    // player's message protocol: it records what the widget sends and reports its state.
    const STAND_IN = `<!doctype html><body><script>
      window.got = [];
      window.addEventListener('message', (ev) => window.got.push({ origin: ev.origin, data: JSON.parse(ev.data) }));
      const report = (info) => parent.postMessage(JSON.stringify({ event: 'onStateChange', info, id: 1 }), '*');
      window.finish = () => report(0);
      report(1);
    </script>`;
    const youtube = (name, amount, link) => real(name, amount, 'tonton ini', { media: { type: 'yt', src: link } });
    await env.saveSettings({ mediaOn: true, mediaMin: 10000, mediaMaxSec: 60, mediaVolume: 0.3 });
    const { page, problems } = await env.openLive(widget('media'), { width: 640, height: 470 });
    const asked = [];
    await page.route('https://www.youtube-nocookie.com/embed/**', (route) => {
      asked.push(new URL(route.request().url()));
      return route.fulfill({ contentType: 'text/html', body: STAND_IN });
    });
    const state = () => page.getAttribute('#widget', 'data-state');
    const eventually = async (what, ok) => {
      for (const end = Date.now() + WAIT.timeout; !(await ok()); await page.waitForTimeout(50)) {
        if (Date.now() > end) throw new Error('waited in vain for ' + what);
      }
    };
    const player = async () => {
      let frame;
      await eventually('the player frame', () => {
        frame = page.frames().find((f) => f.url().startsWith('https://www.youtube-nocookie.com/'));
        return frame && frame.evaluate(() => window.got?.some((m) => m.data.event === 'command')).catch(() => false);
      });
      return frame;
    };

    await env.push(youtube('Penonton', 20000, 'https://youtu.be/Abc123_-xyZ?t=1m30s'));
    await page.waitForSelector('#widget[data-state="playing"]', ATTACHED);
    assert.equal(await page.getAttribute('#widget', 'data-media'), 'Abc123_-xyZ');
    const frame = await player();
    assert.equal(asked.length, 1);
    assert.equal(asked[0].pathname, '/embed/Abc123_-xyZ');
    assert.deepEqual(
      ['autoplay', 'controls', 'enablejsapi', 'start', 'end'].map((k) => asked[0].searchParams.get(k)),
      ['1', '0', '1', '90', '150'],
    );
    // The widget subscribes to the player's events and sets the volume, to the player's origin only.
    const got = await frame.evaluate(() => window.got);
    assert.deepEqual(got.map((m) => m.data.event), ['listening', 'command']);
    assert.deepEqual(got[1].data, { event: 'command', func: 'setVolume', args: [30] });
    assert.ok(got.every((m) => m.origin === new URL(env.service.base).origin));

    // An "ended" report from anyone but the playing frame changes nothing; the frame's own ends it.
    await page.evaluate(() => window.postMessage(JSON.stringify({ event: 'onStateChange', info: 0 }), '*'));
    await page.waitForTimeout(300);
    assert.equal(await state(), 'playing');
    await frame.evaluate(() => window.finish());
    await page.waitForSelector('#widget[data-state="idle"]', { state: 'attached', timeout: 5000 });
    assert.equal(await page.locator('iframe').count(), 0);

    // A player that never reports its end is ended by the widget's own limit, and skip ends one.
    await env.saveSettings({ mediaMaxSec: 1 });
    await page.waitForTimeout(300);
    await env.push(youtube('Diam', 20000, 'https://www.youtube.com/watch?v=Silent_0001'));
    await eventually('the second player', () => asked.length === 2);
    assert.equal(asked[1].searchParams.get('end'), '1');
    await page.waitForSelector('#widget[data-state="idle"]', ATTACHED);
    assert.equal(await page.locator('iframe').count(), 0);
    await env.saveSettings({ mediaMaxSec: 60 });
    await page.waitForTimeout(300);
    await env.push(youtube('Lewat', 20000, 'https://www.youtube.com/shorts/Skipped_002'));
    await page.waitForSelector('#widget[data-state="playing"]', ATTACHED);
    await env.push({ kind: 'mediaskip' });
    await page.waitForSelector('#widget[data-state="idle"]', { state: 'attached', timeout: 2000 });
    assert.equal(await page.locator('iframe').count(), 0);
    await untouched(page, problems);
    await page.close();
  });

  test('the panel\'s previews draw once in the chosen style, with samples where nothing is stored yet', async () => {
    const preview = (kind, extra = '') =>
      env.url(`/overlay/widget.html?static=1&w=${kind}&k=${env.key}&style=emas${extra}&t=1`);
    const { page, problems } = await env.openPage(preview('queue'), { width: 520, height: 360 });
    await page.waitForSelector('body[data-conn="static"]', ATTACHED);
    assert.equal(await page.getAttribute('.wg-queue', 'data-sample'), '1');
    assert.equal(await page.$eval('#widget', (e) => e.style.getPropertyValue('--c1')), '#3b2a0c');
    await page.goto(preview('media', '&demo=1'));
    await page.waitForSelector('.wg-demo', ATTACHED);
    await page.screenshot({ path: path.join(artifacts, 'widget-media-demo.png'), omitBackground: true });
    // Text drawn on the accent itself (the media caption's amount at the gradient's accent end,
    // the queue's playing row) reads on it, bright accents included; white on the orange and
    // pink accents (about 2.8:1) is the look the styles are drawn with.
    const onAccent = async (sel) =>
      contrastRatio(
        ...(await page.$eval(sel, (el) => {
          const probe = document.createElement('span');
          probe.style.color = getComputedStyle(document.querySelector('#widget')).getPropertyValue('--c2');
          document.body.append(probe);
          return [getComputedStyle(el).color, getComputedStyle(probe).color];
        }))
      );
    for (const style of ['neon', 'emas', 'kaca', 'matrix']) {
      const at = (w, extra = '') => env.url(`/overlay/widget.html?static=1&w=${w}&k=${env.key}&style=${style}${extra}&t=1`);
      await page.goto(at('media', '&demo=1'));
      await page.waitForSelector('.wg-demo .md-line .wg-amt', ATTACHED);
      const media = await onAccent('.md-line .wg-amt');
      assert.ok(media >= 2.5, `${style}: the media amount reads on the accent (${media.toFixed(2)}:1)`);
      await page.goto(at('queue'));
      await page.waitForSelector('.wg-now', ATTACHED);
      const now = await onAccent('.wg-now .wg-name');
      assert.ok(now >= 2.5, `${style}: the playing queue row reads on the accent (${now.toFixed(2)}:1)`);
    }
    await page.goto(env.url(`/overlay/widget.html?static=1&w=top&k=tidak-ada`));
    await page.waitForSelector('body[data-conn="unknown-key"]', ATTACHED);
    assert.equal(await page.getAttribute('.wg-top', 'data-sample'), '1');
    assert.deepEqual(problems, []);
    // Only the five kinds have an address.
    assert.equal((await fetch(env.url(`/w/${env.key}/lainnya`))).status, 404);
    await page.close();
  });

  test('idle, the overlay and every widget schedule no frames and no timers', async () => {
    await env.saveSettings({ duration: 1, theme: 'neon', chromaOn: false, mediaOn: true, tickerText: 'Halo' });
    const idleCost = async (page) => {
      await page.evaluate(() => (window.__scheduled = []));
      await page.waitForTimeout(2500);
      return page.evaluate(() => ({
        scheduled: window.__scheduled,
        animations: document.getAnimations().map((a) => a.animationName || a.constructor.name),
      }));
    };
    const open = async (address, viewport) => {
      const page = await env.context.newPage();
      await page.setViewportSize(viewport);
      await page.addInitScript(() => {
        window.__scheduled = [];
        for (const name of ['requestAnimationFrame', 'setTimeout', 'setInterval']) {
          const original = window[name];
          window[name] = function (...args) {
            window.__scheduled.push(name);
            return original.apply(this, args);
          };
        }
      });
      await page.goto(address);
      await page.waitForSelector('body[data-conn="live"]', ATTACHED);
      return page;
    };

    // The overlay after an alert has come and gone, decorations and confetti included.
    const overlay = await open(env.overlayUrl, { width: 1920, height: 1080 });
    await env.saveSettings({ bigAmount: 1000 });
    await env.push(donation('Budi', 50000, 'hai'));
    await overlay.waitForSelector('#alert[data-state="showing"]', ATTACHED);
    await overlay.waitForSelector('#alert[data-state="idle"]', ATTACHED);
    await overlay.waitForTimeout(500);
    assert.deepEqual(await idleCost(overlay), { scheduled: [], animations: [] });
    await overlay.close();

    for (const [kind, size] of [['top', [520, 460]], ['goal', [700, 170]], ['queue', [520, 480]], ['ticker', [1920, 80]], ['media', [640, 470]]]) {
      const page = await open(widget(kind), { width: size[0], height: size[1] });
      await page.waitForTimeout(500);
      // The running text moves for good, by its one compositor animation.
      assert.deepEqual(await idleCost(page), { scheduled: [], animations: kind === 'ticker' ? ['tk-slide'] : [] }, kind);
      await page.close();
    }
    await env.saveSettings({ duration: 2, bigAmount: 0, mediaOn: false });
  });
});
