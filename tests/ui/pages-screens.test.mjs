// Screenshots of the home, history, alert, sound and notification pages in both modes and
// both languages, with donations in the list and the history; and in each, every text key the
// markup names exists in both languages and nothing spills out of the page sideways.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';
import { contrastRatio } from './contrast.mjs';

const suite = h.signedInSuite();
const skip = suite.skip;

const PAGES = ['beranda', 'riwayat', 'alert', 'suara', 'notif'];

test('the five pages in dark and light, Indonesian and English', { skip, timeout: 120000 }, async () => {
  const token = await h.newAccount(suite.service, 'Dewi Streamer');
  const donations = [
    { donator: 'Rizky', amount: 50000, message: 'Gas terus bang! 🔥' },
    { donator: 'Salsa', amount: 20000, message: '' },
    { donator: 'Om Sultan', amount: 1000000, message: 'Buat beli kopi ☕', media: { id: 'x', title: 'lagu' } },
  ];
  for (const d of donations) await suite.call('push.php', { kind: 'donation', data: { test: false, ...d } }, token);
  const { page, context } = await suite.open({ token, viewport: { width: 1280, height: 1000 } });
  try {
    await page.evaluate((list) => {
      for (const d of list) SR.onDonation(d);
      SR.onDonation({ donator: 'Budi Santoso', amount: 25000, message: 'Semangat terus live-nya bang! 🔥', test: true });
      SR.onVoices(['Andika|id-ID', 'Gadis|id-ID', 'David|en-US']);
      SR.onSpeechQueue({ dropped: 480, waiting: 20 });
    }, donations);
    await page.clock.runFor(250); // the list draws new donations in one batch
    for (const mode of ['dark', 'light']) {
      for (const lang of ['id', 'en']) {
        await page.evaluate(([m, l]) => {
          setMode(m);
          setLang(l);
        }, [mode, lang]);
        for (const p of PAGES) {
          await page.click(`.nav-btn[data-p="${p}"]`);
          if (p === 'riwayat') await h.advanceUntil(page, () => $$('#hBody tr').length === 3);
          await page.waitForTimeout(450); // the page's fade-in runs in real time
          const check = await h.pageLayoutCheck(page, p);
          assert.deepEqual(check.missing, [], `${p}: text keys without a text`);
          assert.ok(check.spill <= 0, `${p} (${lang}, ${mode}) is ${check.spill}px wider than the window`);
          await h.screenshot(page, `page-${p}-${mode}-${lang}`);
        }
      }
    }
  } finally {
    await context.close();
  }
});

test('layout: the body centred on a wide window, choices as tall as fields, readable warnings, an empty history centred, the preview hint gone once an alert came', { skip }, async () => {
  const { page, context } = await suite.open({ viewport: { width: 1920, height: 1000 }, storage: { mode: 'light' } });
  try {
    const box = (sel) => page.$eval(sel, (e) => e.getBoundingClientRect().toJSON());
    const [width, left, right] = await page.evaluate(() => {
      const m = $('main').getBoundingClientRect();
      const c = $('.content');
      const start = c.getBoundingClientRect().left;
      return [m.width, m.left - start, start + c.clientWidth - m.right];
    });
    assert.equal(width, 1240);
    assert.ok(left > 100 && Math.abs(left - right) <= 1, `centred in its column (${left} | ${right})`);

    await page.click('.nav-btn[data-p="alert"]');
    const [select, field] = [await box('#p-alert select[data-k="position"]'), await box('#p-alert input[data-k="duration"]')];
    // Measured while the page fades in, so within a pixel's rounding.
    assert.ok(Math.abs(select.height - field.height) < 0.5, `the position choice is as tall as the field beside it (${select.height} / ${field.height})`);

    await page.click('.nav-btn[data-p="saweria"]');
    const contrast = contrastRatio(
      ...(await page.$eval('#p-saweria .warn', (el) => [getComputedStyle(el).color, getComputedStyle(el.closest('.card')).backgroundColor]))
    );
    assert.ok(contrast >= 4.5, `the warning text's contrast is ${contrast.toFixed(2)}:1`);

    await page.click('.nav-btn[data-p="riwayat"]');
    await h.advanceUntil(page, () => $$('#hBody td.empty').length === 1);
    const empty = await page.$eval('#hBody td.empty', (td) => {
      const range = document.createRange();
      range.selectNodeContents(td);
      const text = range.getBoundingClientRect();
      const cell = td.getBoundingClientRect();
      return [text.left - cell.left, cell.right - text.right];
    });
    assert.ok(Math.abs(empty[0] - empty[1]) <= 2, `the empty history's text is centred (${empty})`);

    await page.click('.nav-btn[data-p="beranda"]');
    assert.equal(await page.isVisible('.pv-hint'), true);
    await page.evaluate(() => SR.onDonation({ donator: 'Budi', amount: 25000, message: 'Halo', test: true }));
    assert.equal(await page.isVisible('.pv-hint'), false, 'no hint under a playing alert');
  } finally {
    await context.close();
  }
});

test('header at the smallest window: controls keep to one line each, the title gives way, nothing leaves the window', { skip }, async () => {
  const { page, context } = await suite.open({ viewport: { width: 980, height: 640 } });
  try {
    // Each item's height as one line of it, and how far the header's items reach.
    const header = () =>
      page.evaluate(() => {
        const hd = $('header');
        const right = hd.getBoundingClientRect().right;
        const items = [...hd.children].filter((e) => e.getClientRects().length > 0);
        const wrapped = items
          .filter((e) => e.id !== 'judul' && e.getBoundingClientRect().height > 44)
          .map((e) => e.id || e.className);
        return { wrapped, past: Math.max(...items.map((e) => e.getBoundingClientRect().right)) - right, title: $('#judul').getBoundingClientRect().height };
      });
    for (const l of ['id', 'en']) {
      await page.evaluate((x) => setLang(x), l);
      await page.click('.nav-btn[data-p="saweria"]');
      let seen = await header();
      assert.deepEqual(seen.wrapped, [], `${l}: items wrapped inside`);
      assert.ok(seen.past <= 0 && seen.title < 30, `${l}: one row, nothing past the edge (${JSON.stringify(seen)})`);
      // Held and muted: the widest header there is; it may take two rows, never the window's edge.
      await page.evaluate(() => {
        SR.onHeld({ approval: [], paused: true, waiting: 12 });
        SR.onMuted(true);
      });
      seen = await header();
      assert.deepEqual(seen.wrapped, [], `${l} (held, muted): items wrapped inside`);
      assert.ok(seen.past <= 0, `${l} (held, muted): nothing past the edge (${JSON.stringify(seen)})`);
      await page.evaluate(() => {
        SR.onHeld({ approval: [], paused: false, waiting: 0 });
        SR.onMuted(false);
      });
    }
    await page.evaluate(() => {
      SR.onHeld({ approval: [], paused: true, waiting: 12 });
      SR.onMuted(true);
    });
    await page.waitForTimeout(450);
    await h.screenshot(page, 'header-narrow-held-muted');
  } finally {
    await context.close();
  }
});
