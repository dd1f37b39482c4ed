// The history page against the real account service, with donations pushed as the host does:
// the sums, the pager, the paused search, both deletions, and the CSV file's bytes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as h from './harness.mjs';

const suite = h.signedInSuite();
const skip = suite.skip;

async function pushAll(token, donations) {
  for (const d of donations) {
    const r = await suite.call('push.php', { kind: 'donation', data: { tts: '', media: null, test: false, ...d } }, token);
    assert.equal(r.status, 200, JSON.stringify(r.body));
  }
}

const numbered = (n, from = 1) =>
  Array.from({ length: n }, (_, i) => ({ donator: 'Penyawer ' + (from + i), amount: 1000 * (from + i), message: 'pesan ' + (from + i) }));

async function openHistory(token) {
  const p = await suite.open({ token });
  await p.page.click('.nav-btn[data-p="riwayat"]');
  await h.advanceUntil(p.page, () => $('#hBody tr') !== null);
  return p;
}

const bodyRows = (page) => page.$$eval('#hBody tr', (trs) => trs.map((tr) => Array.from(tr.cells).map((c) => c.textContent)));

test('120 rows: the sums, a pager of three pages, and a search that waits for the pause', { skip }, async () => {
  const token = await h.newAccount(suite.service);
  await pushAll(token, numbered(120));
  const { page, context } = await openHistory(token);
  try {
    const loads = [];
    page.on('request', (r) => r.url().includes('/api/history.php') && loads.push(new URL(r.url()).searchParams));
    const all = 1000 * ((120 * 121) / 2);
    const sums = await page.$$eval('.stats .stat-val', (els) => els.map((e) => e.textContent).filter((x) => x));
    const rp = (n) => 'Rp' + n.toLocaleString('id-ID');
    assert.deepEqual(sums.slice(-4), [rp(all), rp(all), rp(all), rp(all)]);
    assert.equal(await page.textContent('#hPage'), '1 / 3');
    let rows = await bodyRows(page);
    assert.equal(rows.length, 50);
    assert.deepEqual(rows[0].slice(1, 4), ['Penyawer 120', 'Rp120.000', 'pesan 120']);

    const pageShows = (text) => h.advanceUntil(page, (t) => $('#hPage').textContent === t, { arg: text });
    await page.click('#hNext');
    await pageShows('2 / 3');
    await page.click('#hNext');
    await pageShows('3 / 3');
    rows = await bodyRows(page);
    assert.equal(rows.length, 20);
    assert.equal(rows.at(-1)[1], 'Penyawer 1');
    const before = loads.length;
    await page.click('#hNext');
    await page.clock.runFor(500);
    assert.equal(loads.length, before, 'no page past the last');
    await page.click('#hPrev');
    await pageShows('2 / 3');

    // Five quick keystrokes, one load, from page 1 again.
    const typed = loads.length;
    await page.focus('#hCari');
    for (const ch of 'er 11') {
      await page.keyboard.type(ch);
      await page.clock.runFor(100);
    }
    assert.equal(loads.length, typed);
    await page.clock.runFor(260);
    await pageShows('1 / 1');
    assert.equal(loads.length, typed + 1);
    assert.deepEqual([loads.at(-1).get('p'), loads.at(-1).get('q')], ['1', 'er 11']);
    rows = await bodyRows(page);
    assert.deepEqual(rows.map((r) => r[1]), ['Penyawer 119', 'Penyawer 118', 'Penyawer 117', 'Penyawer 116', 'Penyawer 115', 'Penyawer 114', 'Penyawer 113', 'Penyawer 112', 'Penyawer 111', 'Penyawer 110', 'Penyawer 11']);
    assert.match(rows[0][0], /^\d\d \S+/, 'a local date with a two-digit day');
  } finally {
    await context.close();
  }
});

test('delete one row, and delete all only after the confirmation', { skip }, async () => {
  const token = await h.newAccount(suite.service);
  await pushAll(token, numbered(3));
  const { page, context } = await openHistory(token);
  try {
    await page.click('#hBody tr:nth-child(2) .del');
    await h.advanceUntil(page, () => $$('#hBody tr').length === 2);
    assert.deepEqual((await bodyRows(page)).map((r) => r[1]), ['Penyawer 3', 'Penyawer 1']);
    assert.equal((await suite.call('history.php?p=1&q=', null, token)).body.count, 2);

    const dialogs = [];
    let answer = false;
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      answer ? d.accept() : d.dismiss();
    });
    await page.click('#hHapusSemua');
    await page.clock.runFor(500);
    assert.equal((await suite.call('history.php?p=1&q=', null, token)).body.count, 2, 'refused: nothing deleted');
    answer = true;
    await page.click('#hHapusSemua');
    await h.advanceUntil(page, () => $('#hBody').textContent === 'Belum ada riwayat sawer.');
    assert.deepEqual(dialogs, Array(2).fill('Hapus semua riwayat sawer? Tidak bisa dibatalkan.'));
    assert.equal(await page.textContent('#sumSemua'), 'Rp0');
    assert.equal(await page.textContent('#hPage'), '1 / 1');
    assert.equal((await suite.call('history.php?p=1&q=', null, token)).body.count, 0);
  } finally {
    await context.close();
  }
});

test('the CSV export: every row once by key, a byte-order mark, quoted fields, UTC times', { skip }, async () => {
  const token = await h.newAccount(suite.service);
  const special = [
    { donator: 'Kutip "Bang" Jago', amount: 5000, message: 'halo, "semua"' },
    { donator: 'Baris', amount: 7000, message: 'satu\ndua' },
    { donator: 'Tanpa', amount: 1000, message: '' },
    { donator: '=HYPERLINK("x")', amount: 2000, message: '+62 812' },
  ];
  await pushAll(token, [...numbered(50), ...special]);
  const { page, context } = await openHistory(token);
  try {
    const stored = [];
    for (const p of [1, 2]) stored.push(...(await suite.call(`history.php?p=${p}&q=`, null, token)).body.rows);
    const loads = [];
    page.on('request', (r) => {
      const q = new URL(r.url()).searchParams;
      if (r.url().includes('/api/history.php')) loads.push([q.get('p'), q.get('after')]);
    });
    // A donation arrives between the export's two requests: read by key, no row repeats.
    let requests = 0;
    await page.route('**/api/history.php?*', async (route) => {
      if (++requests === 2) await pushAll(token, [{ donator: 'Datang', amount: 3000, message: 'baru' }]);
      await route.continue();
    });
    await page.fill('#hCari', 'Penyawer'); // the export ignores the search
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#hCsv')]);
    assert.equal(download.suggestedFilename(), 'riwayat-sawer-sorabel.csv');
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const text = bytes.subarray(3).toString('utf8');
    assert.ok(!text.endsWith('\n'));
    assert.deepEqual(loads.map(([p]) => p), ['1', null], 'the first page, then the rows after its last');
    assert.equal(loads[1][1], `${stored[49].t}:${stored[49].id}`);
    assert.ok(!text.includes('Datang'), 'a donation after the export began is not in it');
    const iso = (r) => new Date(r.t * 1000).toISOString();
    const head = text.split('\n').slice(0, 7);
    assert.deepEqual(head, [
      'Waktu,Nama,Jumlah,Pesan',
      `"${iso(stored[0])}","'=HYPERLINK(""x"")","2000","'+62 812"`,
      `"${iso(stored[1])}","Tanpa","1000",""`,
      `"${iso(stored[2])}","Baris","7000","satu`,
      'dua"',
      `"${iso(stored[3])}","Kutip ""Bang"" Jago","5000","halo, ""semua"""`,
      `"${iso(stored[4])}","Penyawer 50","50000","pesan 50"`,
    ]);
    assert.match(iso(stored[0]), /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z$/);
    assert.equal(text.split('\n').length, 1 + 54 + 1, 'every row, one of them over two lines');
  } finally {
    await context.close();
  }
});

test('a failed page load leaves the pager and the table where they were', { skip }, async () => {
  const token = await h.newAccount(suite.service);
  await pushAll(token, numbered(120));
  const { page, context } = await openHistory(token);
  try {
    const pageShows = (text) => h.advanceUntil(page, (t) => $('#hPage').textContent === t, { arg: text });
    await page.click('#hNext');
    await pageShows('2 / 3');
    const shown = await bodyRows(page);
    await page.route('**/api/history.php?p=3*', (r) => r.abort('connectionrefused'));
    const failed = page.waitForEvent('requestfailed');
    await page.click('#hNext');
    await failed;
    await page.clock.runFor(100);
    assert.equal(await page.textContent('#hPage'), '2 / 3');
    assert.deepEqual(await bodyRows(page), shown);
    await page.unroute('**/api/history.php?p=3*');
    // The next step goes from the page shown, not from one the pager skipped past.
    await page.click('#hPrev');
    await pageShows('1 / 3');
    await page.click('#hNext');
    await pageShows('2 / 3');
    await page.click('#hNext');
    await pageShows('3 / 3');
  } finally {
    await context.close();
  }
});

test('the CSV export offers no file when a page of the history cannot be read, and says so', { skip }, async () => {
  const token = await h.newAccount(suite.service);
  await pushAll(token, numbered(60));
  const { page, context } = await openHistory(token);
  try {
    const downloads = [];
    page.on('download', (d) => downloads.push(d));
    for (const [lang, fail, text] of [
      ['id', (r) => r.abort('connectionrefused'), 'Ekspor gagal: riwayat tidak bisa dimuat, tidak ada file yang disimpan'],
      ['en', (r) => r.fulfill({ status: 500, json: { ok: false }, headers: { 'Access-Control-Allow-Origin': '*' } }), 'Export failed: the history could not be loaded, no file was saved'],
    ]) {
      await page.evaluate((l) => setLang(l), lang);
      // The first page comes; a later one fails.
      let asked = 0;
      await page.route('**/api/history.php?*', (r) => (++asked === 1 ? r.continue() : fail(r)));
      await page.evaluate(() => ($('#toast').textContent = ''));
      await page.click('#hCsv');
      await h.advanceUntil(page, () => $('#toast').textContent !== '', { limit: 5000 });
      assert.equal(await page.textContent('#toast'), text);
      assert.equal(asked, 2);
      assert.equal(await page.isDisabled('#hCsv'), false);
      await page.unroute('**/api/history.php?*');
    }
    await page.waitForTimeout(200);
    assert.equal(downloads.length, 0, 'no file offered');
  } finally {
    await context.close();
  }
});

test('the CSV export from a service without keyed reads goes by page number', { skip }, async () => {
  const token = await h.newAccount(suite.service);
  await pushAll(token, numbered(60));
  const { page, context } = await openHistory(token);
  try {
    // The real answers, as a service from before `next` gave them.
    const asked = [];
    await page.route('**/api/history.php?*', async (route) => {
      asked.push(new URL(route.request().url()).searchParams.get('p'));
      const body = await (await route.fetch()).json();
      delete body.next;
      await route.fulfill({ json: body, headers: { 'Access-Control-Allow-Origin': '*' } });
    });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#hCsv')]);
    const lines = readFileSync(await download.path()).subarray(3).toString('utf8').split('\n');
    assert.deepEqual(asked, ['1', '2']);
    assert.equal(lines.length, 1 + 60);
    assert.deepEqual([lines[1].split(',')[1], lines[60].split(',')[1]], ['"Penyawer 60"', '"Penyawer 1"']);
  } finally {
    await context.close();
  }
});
