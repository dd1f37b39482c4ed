// Every theme and gallery look drawn by the real overlay, compared with its committed picture
// (server/web/assets/, made by tools/render-pictures the same way) within a tolerance, so a
// theme whose style breaks or falls back to another fails here. Then donor markup in every
// theme, on the live overlay.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ATTACHED, WAIT, artifacts, donation, launchChromium, setUp, skipReason, HOSTILE_NAME, HOSTILE_MESSAGE } from './browser.mjs';
import { call } from './service.mjs';
import { capture, differences, looks, openStage, render } from '../../tools/pictures/render.mjs';

const assets = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../server/web/assets');
// Mean difference per channel (0…255) and the share of pixels off by more than 48 in any
// channel. A re-render moves a few anti-aliased edges at most, fonts and the encoder of
// another Debian Chromium a few more.
const MAX_MEAN = 4;
const MAX_OFF = 0.05;
// Two themes must differ far more than a re-render does.
const MIN_APART = 6;

describe('theme pictures', { skip: skipReason }, () => {
  let env;
  let browser;
  let stage;
  let all;

  before(async () => {
    env = await setUp();
    browser = await launchChromium();
    all = await looks(env.service.base);
    stage = await openStage(await browser.newContext(), env.service.base);
  });
  after(async () => {
    if (stage) await stage.close();
    if (browser) await browser.close();
    if (env) await env.tearDown();
  });

  const compare = (pairs) => differences(stage, pairs);

  test('every look matches its committed picture, and no two themes look alike', async () => {
    const listed = new Set(all.map((l) => `${l.dir}/${l.id}.webp`));
    const committed = ['tema', 'tpl'].flatMap((d) => fs.readdirSync(path.join(assets, d)).map((f) => `${d}/${f}`));
    assert.deepEqual(committed.filter((f) => !listed.has(f)), [], 'pictures of looks the service does not list');
    assert.equal(all.filter((l) => l.dir === 'tema').length, 50);

    const failures = [];
    const fresh = {};
    for (const look of all) {
      const file = `${look.dir}/${look.id}.webp`;
      const reference = path.join(assets, file);
      if (!fs.existsSync(reference)) {
        failures.push(`${file}: no committed picture (run tools/render-pictures)`);
        continue;
      }
      const bytes = await render(stage, look.settings);
      fresh[file] = bytes.toString('base64');
      const [d] = await compare([[fresh[file], fs.readFileSync(reference).toString('base64')]]);
      if (d.mean > MAX_MEAN || d.off > MAX_OFF) {
        fs.mkdirSync(artifacts, { recursive: true });
        fs.writeFileSync(path.join(artifacts, `picture-${look.dir}-${look.id}.webp`), bytes);
        failures.push(`${file}: mean ${d.mean.toFixed(2)}, ${(d.off * 100).toFixed(1)} % of pixels off`);
      }
    }
    assert.deepEqual(failures, []);

    const themes = all.filter((l) => l.dir === 'tema').map((l) => `tema/${l.id}.webp`);
    const pairs = [];
    for (let i = 0; i < themes.length; i++) for (let j = i + 1; j < themes.length; j++) pairs.push([themes[i], themes[j]]);
    const apart = await compare(pairs.map(([a, b]) => [fresh[a], fresh[b]]));
    const alike = pairs.map(([a, b], k) => [`${a} ~ ${b}: ${apart[k].mean.toFixed(1)}`, apart[k].mean]).filter(([, m]) => m < MIN_APART).map(([t]) => t);
    assert.deepEqual(alike, []);
  });

  test("a new account's overlay plays a theme in the theme's own colours, as its picture shows", async () => {
    const base = env.service.base;
    const email = `new-${process.pid}-${Date.now()}@example.test`;
    const reg = await call(base, 'POST', 'register.php', { body: { name: 'Baru', email, password: 'Rahasia-Panjang-123' } });
    const me = (await call(base, 'GET', 'me.php', { token: reg.body.token })).body;
    // The account's own stored look, as its OBS source loads it; only the framing of the
    // pictures (the middle of the screen, no confetti) is set.
    const own = await openStage(await browser.newContext(), base, me.user.overlayKey);
    try {
      for (const [theme, accent] of [['cyber', '#00e5ff'], ['kawaii', '#ff5fae'], ['retro', '#ffcc00']]) {
        const stored = { ...me.settings, theme, position: 'tengah', bigAmount: 0 };
        assert.equal((await call(base, 'POST', 'settings.php', { token: reg.body.token, body: stored })).status, 200);
        const bytes = await capture(own, theme);
        const played = await own.frame.$eval('#alert', (a) => getComputedStyle(a).getPropertyValue('--accent').trim());
        assert.equal(played, accent, theme);
        const [d] = await compare([[bytes.toString('base64'), fs.readFileSync(path.join(assets, 'tema', theme + '.webp')).toString('base64')]]);
        assert.ok(d.mean <= MAX_MEAN && d.off <= MAX_OFF, `${theme}: mean ${d.mean.toFixed(2)}, ${(d.off * 100).toFixed(1)} % off`);
      }
    } finally {
      await own.close();
    }
  });

  test('donor markup shows as text in every theme', async () => {
    await env.saveSettings({ duration: 120, theme: 'neon' });
    const { page, problems } = await env.openLive(env.overlayUrl);
    await env.push(donation(HOSTILE_NAME, 25000, HOSTILE_MESSAGE));
    await page.waitForSelector('#alert[data-state="showing"]', ATTACHED);
    for (const look of all.filter((l) => l.dir === 'tema')) {
      await env.saveSettings({ theme: look.id });
      await page.waitForSelector(`#alert.theme-${look.id}`, WAIT);
      assert.equal(await page.textContent('.al-name'), HOSTILE_NAME, look.id);
      assert.equal(await page.textContent('.al-msg'), HOSTILE_MESSAGE, look.id);
      assert.ok(await page.isVisible('.al-name'), look.id);
    }
    assert.equal(await page.locator('#alert img, #alert script, #alert b').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(problems, []);
    await page.close();
    await env.saveSettings({ duration: 2, theme: 'neon' });
  });
});
