// The settings record machinery against the real account service: every change handed to the
// host at once, one store per pause, the value types the controls store, a failed store, and
// the focused control left alone by a refill.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const suite = h.signedInSuite();
const skip = suite.skip;

function countStores(page) {
  const stores = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/api/settings.php')) stores.push(JSON.parse(r.postData()));
  });
  return stores;
}

const toastText = (page) => page.evaluate(() => ($('#toast').classList.contains('on') ? $('#toast').textContent : ''));

test('ten slider steps in half a second: ten hand-overs to the host, one store', { skip }, async () => {
  const { page, context, token } = await suite.open();
  try {
    const stores = countStores(page);
    await page.click('.nav-btn[data-p="alert"]');
    assert.equal(await page.textContent('#fsv'), '100%');
    const before = (await h.sent(page, 'session')).length;
    await page.focus('#alFontScale');
    for (let i = 0; i < 10; i++) {
      await page.keyboard.press('ArrowRight');
      await page.clock.runFor(45);
    }
    const sessions = (await h.sent(page, 'session')).slice(before);
    assert.equal(sessions.length, 10);
    assert.deepEqual(
      sessions.map((m) => m.cfg.fontScale),
      [1.05, 1.1, 1.15, 1.2, 1.25, 1.3, 1.35, 1.4, 1.45, 1.5]
    );
    assert.equal(await page.textContent('#fsv'), '150%');
    assert.equal(stores.length, 0, 'nothing stored while the slider moves');

    await h.advanceUntil(page, () => $('#toast').classList.contains('on'), { step: 50, limit: 1000 });
    assert.equal(stores.length, 1);
    assert.equal(stores[0].fontScale, 1.5);
    assert.equal(await toastText(page), 'Tersimpan ✓');
    const me = await suite.call('me.php', null, token);
    assert.equal(me.body.settings.fontScale, 1.5);
    assert.equal(me.body.settings.title, '{nama} nyawer!', 'the rest of the record is stored whole');
  } finally {
    await context.close();
  }
});

test('each kind of control stores its own type; a failed store keeps the value with the host', { skip }, async () => {
  const { page, context, token } = await suite.open();
  try {
    const stores = countStores(page);
    await page.click('.nav-btn[data-p="alert"]');
    // Bounds are the arrows' only: a typed value outside them is stored as typed.
    await page.fill('#alDuration', '99');
    await page.fill('#alMinAmount', '');
    await page.selectOption('#alPosition', 'bawah');
    await page.fill('#alBadWords', 'anjir, bodoh');
    await page.fill('#alBigAmount', '250000');
    await h.advanceUntil(page, () => $('#toast').classList.contains('on'), { step: 100, limit: 1500 });
    assert.equal(stores.length, 1);
    const expected = { duration: 99, minAmount: 0, position: 'bawah', badWords: 'anjir, bodoh', bigAmount: 250000 };
    const stored = (await suite.call('me.php', null, token)).body.settings;
    for (const [k, v] of Object.entries(expected)) assert.strictEqual(stored[k], v, k);

    // The service unreachable: the error is shown, the host already has the new value, and
    // the next change stores the whole record again.
    await page.route('**/api/settings.php', (r) => r.abort());
    await page.fill('#alDuration', '12');
    await h.advanceUntil(page, () => $('#toast').textContent === 'Gagal, periksa internet', { limit: 1500 });
    assert.equal((await h.sent(page, 'session')).at(-1).cfg.duration, 12);
    await page.unroute('**/api/settings.php');
    await page.fill('#alBigAmount', '300000');
    await h.advanceUntil(page, () => $('#toast').textContent === 'Tersimpan ✓', { limit: 1500 });
    const again = (await suite.call('me.php', null, token)).body.settings;
    assert.deepEqual([again.duration, again.bigAmount], [12, 300000]);
  } finally {
    await context.close();
  }
});

test('a refill after the store answer leaves the focused field as typed', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.click('.nav-btn[data-p="alert"]');
    await page.click('#alTitle');
    await page.fill('#alTitle', '');
    await page.keyboard.type('{nama} datang');
    await page.clock.runFor(500);
    await page.keyboard.type(' bawa');
    // The answer arrives while the streamer is still typing; then something refills the
    // controls from a record that has another title (as an upload's answer does).
    await h.advanceUntil(page, () => $('#toast').textContent === 'Tersimpan ✓', { limit: 1500 });
    const shown = await page.evaluate(() => {
      state.settings = { ...state.settings, title: 'lama', badWords: 'baru' };
      callHook('fill');
      return { title: $('#alTitle').value, badWords: $('#alBadWords').value, focused: document.activeElement.id };
    });
    assert.deepEqual(shown, { title: '{nama} datang bawa', badWords: 'baru', focused: 'alTitle' });
  } finally {
    await context.close();
  }
});

test('a key bound on two pages shows a change on one in the other at once', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.click('.nav-btn[data-p="alert"]');
    await page.fill('#alTitle', '{nama} mampir');
    await page.locator('#alAccent').evaluate((el) => {
      el.value = '#22c55e';
      el.dispatchEvent(new Event('change', { bubbles: true }));
    });
    const twins = await page.evaluate(() =>
      $$('[data-k="title"], [data-k="accent"]').map((el) => [el.closest('section').id, el.dataset.k, el.value])
    );
    assert.deepEqual(twins.sort(), [
      ['p-alert', 'accent', '#22c55e'],
      ['p-alert', 'title', '{nama} mampir'],
      ['p-edit', 'accent', '#22c55e'],
      ['p-edit', 'title', '{nama} mampir'],
    ]);
    assert.equal((await h.sent(page, 'session')).at(-1).cfg.accent, '#22c55e');
  } finally {
    await context.close();
  }
});

test('the accent: a new account has none, a colour picked sets it, "Warna tema" clears it on both pages', { skip }, async () => {
  const { page, context, token } = await suite.open();
  try {
    const stored = async () => (await suite.call('me.php', null, token)).body.settings.accent;
    const choices = () =>
      page.evaluate(() =>
        $$('[data-theme-colour="accent"]').map((b) => {
          const picker = b.parentElement.querySelector('input[type=color]');
          return [b.closest('section').id, b.classList.contains('on'), picker.classList.contains('unset'), picker.value];
        }).sort()
      );
    assert.equal(await stored(), '');
    await page.evaluate(() => callHook('chooseTheme', 'cyber'));
    // The theme's own colour plays: both buttons marked, both pickers dimmed on the theme's accent.
    assert.deepEqual(await choices(), [
      ['p-alert', true, true, '#00e5ff'],
      ['p-edit', true, true, '#00e5ff'],
    ]);

    await page.click('.nav-btn[data-p="alert"]');
    await page.locator('#alAccent').evaluate((el) => {
      el.value = '#22c55e';
      el.dispatchEvent(new Event('change', { bubbles: true }));
    });
    assert.deepEqual(await choices(), [
      ['p-alert', false, false, '#22c55e'],
      ['p-edit', false, false, '#22c55e'],
    ]);
    await h.advanceUntil(page, () => $('#toast').textContent === 'Tersimpan ✓', { limit: 3000 });
    assert.equal(await stored(), '#22c55e');

    await page.evaluate(() => ($('#toast').textContent = ''));
    await page.click('.nav-btn[data-p="edit"]');
    await page.click('#p-edit [data-theme-colour="accent"]');
    assert.deepEqual(await choices(), [
      ['p-alert', true, true, '#00e5ff'],
      ['p-edit', true, true, '#00e5ff'],
    ]);
    assert.equal((await h.sent(page, 'session')).at(-1).cfg.accent, '');
    await h.advanceUntil(page, () => $('#toast').textContent === 'Tersimpan ✓', { limit: 3000 });
    assert.equal(await stored(), '');
    assert.equal(await page.getAttribute('#p-edit [data-theme-colour="accent"]', 'aria-pressed'), 'true');
    // The custom theme's card with the choice, in both modes and languages.
    for (const [m, l] of [['dark', 'id'], ['light', 'en']]) {
      await page.evaluate(([m, l]) => (setMode(m), setLang(l)), [m, l]);
      // Its foot at the window's foot, below the editor's sticky preview.
      await page.evaluate(() => $('#pakaiKustom').closest('.card').scrollIntoView({ block: 'end' }));
      await page.waitForTimeout(450);
      await h.screenshot(page, `edit-custom-accent-${m}-${l}`);
    }
  } finally {
    await context.close();
  }
});
