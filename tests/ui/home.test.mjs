// The home page against the real account service, the host stood in by the recorder: the
// test alert form, skip, the session list that SR.onDonation fills, the push-failure toast,
// and the history reload after a real donation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const suite = h.signedInSuite();
const skip = suite.skip;

const lastSent = async (page, cmd) => (await h.sent(page, cmd)).at(-1);

test('the test form sends its fields, the defaults when empty, the quick amounts, and skip', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    // The theme card names the account's theme as the service's theme list does.
    const themes = await (await fetch(suite.service.api + '/api/data.php?f=themes')).json();
    assert.equal(await page.textContent('#themeName'), themes.find((x) => x.id === 'neon').nm);
    await page.click('#kirimTes');
    assert.deepEqual((await lastSent(page, 'test')).d, {
      donator: 'Budi Santoso',
      amount: 25000,
      message: 'Semangat terus live-nya bang! 🔥',
    });
    const cases = [
      [['', '', ''], { donator: 'Penonton', amount: 10000, message: '' }],
      [['  ', '0', 'hai'], { donator: 'Penonton', amount: 10000, message: 'hai' }],
      [['Sari', '7500', ' spasi '], { donator: 'Sari', amount: 7500, message: ' spasi ' }],
    ];
    for (const [[name, amount, message], d] of cases) {
      await page.fill('#tNama', name);
      await page.fill('#tJml', amount);
      await page.fill('#tPesan', message);
      await page.click('#kirimTes');
      assert.deepEqual((await lastSent(page, 'test')).d, d, JSON.stringify([name, amount, message]));
    }
    await page.click('[data-q="100000"]');
    assert.equal((await lastSent(page, 'test')).d.amount, 100000);
    assert.equal(await page.inputValue('#tJml'), '100000');
    assert.deepEqual(
      await page.$$eval('[data-q]', (bs) => bs.map((b) => b.textContent)),
      ['Rp5.000', 'Rp20.000', 'Rp100.000 👑', 'Rp1.000.000']
    );
    await page.click('#lewati');
    assert.deepEqual(await lastSent(page, 'skip'), { cmd: 'skip' });
  } finally {
    await context.close();
  }
});

test('the session list: tags, donors by exact name, tests left out of the sums, 200 at most', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    assert.equal(await page.textContent('#hist'), 'Belum ada sawer. Semangat live-nya! 🔥');
    const donate = (d) => page.evaluate((x) => SR.onDonation(x), d);
    await donate({ donator: 'Andi', amount: 25000.0, message: 'mantap', tts: '', media: null, test: false });
    await donate({ donator: 'Tester', amount: 1000000, message: '', tts: '', media: null, test: true });
    await donate({ donator: 'andi', amount: 5000, message: '<img src=x onerror="window.__xss=1">', media: true, test: false });
    await donate({ donator: 'Andi', amount: 1000, message: 'lagi', media: { id: 'abc' } });
    // What the list shows once the batch of new rows is drawn (at most 250 ms later).
    const view = async () => {
      await page.clock.runFor(250);
      return page.evaluate(() => ({
        total: $('#total').textContent,
        count: $('#count').textContent,
        rows: $$('#hist .hrow').map((r) => ({
          name: r.querySelector('b').textContent,
          tags: Array.from(r.querySelectorAll('.tag')).map((t) => t.textContent),
          amount: r.querySelector('.hamt').textContent,
          message: r.querySelector('.hmsg').textContent,
          italic: Boolean(r.querySelector('.hmsg i')),
          time: r.querySelector('.htime').textContent,
        })),
        xss: window.__xss === 1 || document.querySelector('#hist img') !== null,
      }));
    };
    const v = await view();
    assert.equal(v.total, 'Rp31.000', 'the test is not in the total');
    assert.equal(v.count, '2', '"Andi" and "andi" are two donors; the tester none');
    assert.deepEqual(
      v.rows.map(({ name, tags, amount }) => [name, tags, amount]),
      [
        ['Andi', ['MEDIA'], 'Rp1.000'],
        ['andi', ['MEDIA'], 'Rp5.000'],
        ['Tester', ['TES'], 'Rp1.000.000'],
        ['Andi', [], 'Rp25.000'],
      ]
    );
    assert.equal(v.rows[1].message, '<img src=x onerror="window.__xss=1">');
    assert.equal(v.xss, false);
    assert.deepEqual([v.rows[2].message, v.rows[2].italic], ['tanpa pesan', true]);
    assert.match(v.rows[0].time, /^\d\d[.:]\d\d$/);

    // 196 more fill the list; the next pushes the oldest out, its amount stays in the total.
    await page.evaluate(() => {
      for (let i = 0; i < 196; i++) SR.onDonation({ donator: 'D' + i, amount: 1000, message: 'x', test: false });
    });
    let after = await view();
    assert.equal(after.rows.length, 200);
    assert.equal(after.rows.at(-1).name, 'Andi');
    assert.equal(after.rows.at(-1).amount, 'Rp25.000');
    await donate({ donator: 'D-last', amount: 1000, message: 'x', test: false });
    after = await view();
    assert.equal(after.rows.length, 200);
    assert.equal(after.rows.at(-1).name, 'Tester', 'the first donation was pushed out');
    assert.equal(after.total, 'Rp228.000');

    await page.click('.lang-btn >> visible=true');
    assert.match(await page.textContent('#hist .hrow:first-child .hmsg'), /^x$/);
    await donate({ donator: 'E', amount: 1, message: '' });
    assert.equal((await view()).rows[0].message, 'no message');

    await page.click('#reset');
    assert.deepEqual(
      await page.evaluate(() => [$('#total').textContent, $('#count').textContent, $('#hist').textContent, state.hist.length]),
      ['Rp0', '0', 'No donations yet. Have a great stream! 🔥', 0]
    );
  } finally {
    await context.close();
  }
});

test('a failed push toasts; real donations reload an open history page once, 1.5 s later', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.evaluate(() => SR.onPushFail());
    assert.equal(await page.textContent('#toast'), 'Alert tidak terkirim ke overlay — periksa internet');

    const loads = [];
    page.on('request', (r) => r.url().includes('/api/history.php') && loads.push(r.url()));
    // On the home page, no reload.
    await page.evaluate(() => SR.onDonation({ donator: 'A', amount: 1000, message: '' }));
    await page.clock.runFor(2000);
    assert.equal(loads.length, 0);

    await page.click('.nav-btn[data-p="riwayat"]');
    await h.advanceUntil(page, () => $('#hPage').textContent === '1 / 1');
    assert.equal(loads.length, 1, 'opening the page loads it');
    await page.evaluate(() => SR.onDonation({ donator: 'T', amount: 1000, message: '', test: true }));
    // A burst of real donations makes one reload, not one each.
    await page.evaluate(() => {
      for (let i = 0; i < 50; i++) SR.onDonation({ donator: 'B' + i, amount: 1000, message: '' });
    });
    await page.clock.runFor(1490);
    assert.equal(loads.length, 1);
    await page.clock.runFor(20);
    await page.clock.runFor(3000);
    // The browser reports a request to the test a moment after the page sends it.
    const until = Date.now() + 3000;
    while (loads.length < 2 && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
    await h.advanceUntil(page, () => $('#hPage').textContent === '1 / 1');
    assert.equal(loads.length, 2, 'one reload for the burst of real donations, none for the test');
  } finally {
    await context.close();
  }
});

test('the reading queue: the host\'s counts in both languages, bad counts as 0, and skip all', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    const line = () => page.textContent('#antrean');
    assert.equal(await line(), 'Antrean baca: 0 menunggu');
    await page.evaluate(() => SR.onSpeechQueue({ dropped: 0, waiting: 3 }));
    assert.equal(await line(), 'Antrean baca: 3 menunggu');
    await page.evaluate(() => SR.onSpeechQueue({ dropped: 1480, waiting: 20 }));
    assert.equal(await line(), 'Antrean baca: 20 menunggu · 1.480 terlama dibuang karena antrean penuh');
    await page.click('.lang-btn >> visible=true');
    assert.equal(await line(), 'Reading queue: 20 waiting · 1,480 oldest dropped, queue full');
    assert.equal((await h.sent(page, 'session')).at(-1).lang, 'en', 'the host hears the language');
    for (const bad of [null, 'x', [], { waiting: -1, dropped: 'many' }, { waiting: 2.5 }]) {
      await page.evaluate((c) => SR.onSpeechQueue(c), bad);
      assert.equal(await line(), 'Reading queue: 0 waiting', JSON.stringify(bad));
    }
    await page.click('#lewatiSemua');
    assert.deepEqual(await lastSent(page, 'skipAll'), { cmd: 'skipAll' });
    assert.equal(await page.textContent('#lewatiSemua'), '⏹ Skip all queued');
  } finally {
    await context.close();
  }
});

test('donations reach the list at once when it is quiet, and in a flood in a few batches', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    const rows = () => page.evaluate(() => $$('#hist .hrow').map((r) => r.querySelector('.hmsg').textContent));
    const donate = (from, n) =>
      page.evaluate(
        ([from, n]) => {
          for (let i = from; i < from + n; i++) SR.onDonation({ donator: 'D' + (i % 250), amount: 1000, message: 'm' + i });
        },
        [from, n]
      );
    await donate(0, 1);
    assert.deepEqual(await rows(), ['m0'], 'the first one at once');
    await page.clock.runFor(300);
    await donate(1, 1);
    assert.deepEqual(await rows(), ['m1', 'm0'], 'after a quiet moment, at once');

    // 500 more in one go: one batch, 250 ms later, not a redraw per donation.
    await page.evaluate(() => {
      window.__records = [];
      window.__seen = new MutationObserver((r) => window.__records.push(...r));
      window.__seen.observe(document.getElementById('hist'), { childList: true });
    });
    await donate(2, 500);
    assert.equal((await rows())[0], 'm1', 'the flood waits for its batch');
    await page.clock.runFor(250);
    const result = await page.evaluate(() => {
      window.__records.push(...window.__seen.takeRecords());
      window.__seen.disconnect();
      const rowsIn = (nodes) => [...nodes].filter((n) => n.classList && n.classList.contains('hrow')).length;
      return {
        added: window.__records.reduce((n, r) => n + rowsIn(r.addedNodes), 0),
        total: $('#total').textContent,
      };
    });
    const shown = await rows();
    assert.equal(shown.length, 200);
    assert.deepEqual([shown[0], shown.at(-1)], ['m501', 'm302']);
    assert.equal(result.total, 'Rp502.000');
    assert.ok(result.added <= 200, `${result.added} rows drawn for 500 donations`);
  } finally {
    await context.close();
  }
});

test('donations waiting for the service: the notice, the header, the rows that wait, back to none', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    const view = () =>
      page.evaluate(() => ({
        notice: $('#pushWait').classList.contains('hidden') ? null : $('#pushWait').textContent,
        pill: $('#pushPill').classList.contains('hidden') ? null : $('#pushPill').textContent,
        waiting: $$('#hist .hrow')
          .filter((r) => r.querySelector('.tag.wait'))
          .map((r) => r.querySelector('b').textContent),
      }));
    assert.deepEqual(await view(), { notice: null, pill: null, waiting: [] });
    await page.evaluate(() => {
      SR.onDonation({ id: 'a1', donator: 'Ana', amount: 5000, message: '', test: false });
      SR.onDonation({ id: 'b2', donator: 'Budi', amount: 7000, message: '', test: false });
      SR.onPushWait(1, 'a1', true);
    });
    assert.equal(await page.textContent('#toast'), '⏳ 1 sawer menunggu dikirim ke overlay — akan terkirim otomatis begitu layanan kembali');
    assert.deepEqual(await view(), {
      notice: '⏳ 1 sawer menunggu dikirim ke overlay — akan terkirim otomatis begitu layanan kembali',
      pill: '1 menunggu',
      waiting: ['Ana'],
    });
    await page.evaluate(() => SR.onPushWait(2, 'b2', true));
    await page.click('.lang-btn >> visible=true');
    assert.deepEqual(await view(), {
      notice: '⏳ 2 donations waiting for the overlay — they will be sent when the service is back',
      pill: '2 waiting',
      waiting: ['Budi', 'Ana'],
    });
    assert.equal(await page.textContent('#hist .tag.wait'), '⏳ WAITING');
    // The header's sign leads home from any page.
    await page.click('.nav-btn[data-p="riwayat"]');
    await page.click('#pushPill');
    assert.equal(await page.evaluate(() => $('#p-beranda').classList.contains('on')), true);

    await page.evaluate(() => SR.onPushWait(1, 'a1', false));
    assert.deepEqual((await view()).waiting, ['Budi']);
    await page.evaluate(() => SR.onPushWait(0, 'b2', false));
    assert.deepEqual(await view(), { notice: null, pill: null, waiting: [] });

    // What a restart left is counted without a row; a count that is not one counts as none.
    await page.evaluate(() => SR.onPushWait(3, '', true));
    assert.equal((await view()).pill, '3 waiting');
    await page.evaluate(() => SR.onPushWait('x', '', true));
    assert.deepEqual(await view(), { notice: null, pill: null, waiting: [] });
    // A push the service refused still has the old notice.
    await page.evaluate(() => SR.onPushFail());
    assert.equal(await page.textContent('#toast'), 'Alert not delivered to overlay — check internet');
  } finally {
    await context.close();
  }
});

test('the donor count counts every donor of the run, also those the list of 200 let go', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.evaluate(() => {
      for (let i = 0; i < 250; i++) SR.onDonation({ donator: 'D' + i, amount: 1000, message: '', test: false });
      SR.onDonation({ donator: 'D0', amount: 1000, message: '', test: false });
      SR.onDonation({ donator: 'Tes', amount: 1000, message: '', test: true });
    });
    await page.clock.runFor(250); // the list draws a burst in one batch
    assert.deepEqual(await page.evaluate(() => [$('#count').textContent, $$('#hist .hrow').length]), ['250', 200]);
    await page.click('#reset');
    assert.equal(await page.textContent('#count'), '0');
  } finally {
    await context.close();
  }
});
