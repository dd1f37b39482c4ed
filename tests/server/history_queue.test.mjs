// The permanent history (pages, search, sums, deletes) and the play-together queue.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { api, donation, newAccount, openEvents, startServer } from './helpers.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.dispose(); });

async function pushAll(a, list) {
  for (const d of list) {
    const r = await api(server, 'push.php', { token: a.token, body: d });
    assert.equal(r.status, 200);
  }
}

describe('history', () => {
  test('pages of 50, newest first, with the count and the four sums', async () => {
    const a = await newAccount(server);
    await pushAll(a, Array.from({ length: 120 }, (_, i) => donation(`D${i}`, 1000)));
    const pages = [];
    for (const p of [1, 2, 3, 4]) {
      pages.push((await api(server, `history.php?p=${p}&q=`, { token: a.token })).json);
    }
    assert.deepEqual(pages.map((p) => p.rows.length), [50, 50, 20, 0]);
    assert.ok(pages.every((p) => p.count === 120 && p.per === 50));
    assert.equal(pages[0].rows[0].donator, 'D119');
    assert.equal(pages[2].rows.at(-1).donator, 'D0');
    const ids = pages.flatMap((p) => p.rows.map((r) => r.id));
    assert.equal(new Set(ids).size, 120);
    // All pushed just now: today, this week, this month and all time agree.
    assert.deepEqual(pages[0].sum, { hari: 120000, minggu: 120000, bulan: 120000, semua: 120000 });
    const row = pages[0].rows[0];
    assert.deepEqual(Object.keys(row).sort(), ['amount', 'donator', 'id', 'media', 'message', 't']);
    assert.ok(Math.abs(row.t - Date.now() / 1000) < 60);
    // Odd page numbers fall back to sensible pages instead of failing.
    for (const p of ['0', '-3', 'abc', '']) {
      const r = await api(server, `history.php?p=${p}`, { token: a.token });
      assert.equal(r.json.rows[0].donator, 'D119', p);
    }
    const far = await api(server, 'history.php?p=99999999999999999', { token: a.token });
    assert.deepEqual(far.json.rows, []);
  });

  test('read by key, every row comes once while donations arrive and go; a bad key is refused', async () => {
    const a = await newAccount(server);
    // Pushed within a second or two: many rows share their time, so the id breaks the ties.
    await pushAll(a, Array.from({ length: 120 }, (_, i) => donation(`D${i}`, 1000)));
    let page = (await api(server, 'history.php?p=1&q=', { token: a.token })).json;
    const seen = page.rows.map((r) => r.donator);
    assert.match(page.next, /^\d+:\d+$/);
    // A donation arrives and an unread row goes while the walk is on its way.
    await pushAll(a, [donation('Baru', 5000)]);
    const d10 = (await api(server, 'history.php?p=1&q=D10', { token: a.token })).json.rows.find((r) => r.donator === 'D10');
    assert.equal((await api(server, 'history.php', { token: a.token, body: { act: 'hapus', id: d10.id } })).json.ok, true);
    const sizes = [page.rows.length];
    while (page.next !== '') {
      page = (await api(server, `history.php?after=${encodeURIComponent(page.next)}&q=`, { token: a.token })).json;
      assert.equal(page.ok, true);
      sizes.push(page.rows.length);
      seen.push(...page.rows.map((r) => r.donator));
    }
    assert.deepEqual(sizes, [50, 50, 19]);
    const expected = Array.from({ length: 120 }, (_, i) => `D${119 - i}`).filter((d) => d !== 'D10');
    assert.deepEqual(seen, expected);
    assert.equal(page.count, 120, 'the count is the whole history now, the new row with it');

    for (const bad of ['x', '5', '1:', ':1', '-1:2', '1:2:3', '1:99999999999999999999']) {
      const r = await api(server, `history.php?after=${encodeURIComponent(bad)}`, { token: a.token });
      assert.equal(r.status, 400, bad);
    }
  });

  test('search looks in names and messages, ignoring case, with literal % and _', async () => {
    const a = await newAccount(server);
    await pushAll(a, [
      donation('Budi', 5000, { message: 'Salam dari Bandung' }),
      donation('ÉLISE', 7000, { message: 'bonjour' }),
      donation('Rina', 9000, { message: 'diskon 50% ya' }),
      donation('under_score', 1000, { message: '' }),
    ]);
    const search = async (q) => (await api(server, `history.php?p=1&q=${encodeURIComponent(q)}`,
                                           { token: a.token })).json;
    const cases = [
      ['bandung', ['Budi']], ['BUDI', ['Budi']], ['élise', ['ÉLISE']], ['50%', ['Rina']],
      ['%', ['Rina']], ['_', ['under_score']], ['  rina  ', ['Rina']], ['tidak ada', []], ['', null],
    ];
    for (const [q, names] of cases) {
      const r = await search(q);
      if (names === null) {
        assert.equal(r.count, 4);
        continue;
      }
      assert.deepEqual(r.rows.map((x) => x.donator), names, q);
      assert.equal(r.count, names.length, q);
      // Sums are of the whole history, whatever the search.
      assert.equal(r.sum.semua, 22000, q);
    }
  });

  test('a U+0000 in a name or message is kept as U+FFFD, the same on both stores', async () => {
    const a = await newAccount(server);
    await pushAll(a, [donation('A\u0000B', 1000, { message: '\u0000x' })]);
    const h = await api(server, 'history.php?p=1', { token: a.token });
    assert.deepEqual(h.json.rows.map((r) => [r.donator, r.message]), [['A\uFFFDB', '\uFFFDx']]);
  });

  test('hapus deletes one row of this account, kosongkan all of them', async () => {
    const a = await newAccount(server);
    const b = await newAccount(server);
    await pushAll(a, [donation('Satu', 1000), donation('Dua', 2000)]);
    await pushAll(b, [donation('Lain', 3000)]);
    const rows = (await api(server, 'history.php?p=1', { token: a.token })).json.rows;
    const foreignId = (await api(server, 'history.php?p=1', { token: b.token })).json.rows[0].id;
    const stranger = await api(server, 'history.php', { token: a.token, body: { act: 'hapus', id: foreignId } });
    assert.equal(stranger.status, 404);
    assert.equal((await api(server, 'history.php', { token: b.token })).json.count, 1);

    const del = await api(server, 'history.php', { token: a.token, body: { act: 'hapus', id: rows[0].id } });
    assert.equal(del.json.ok, true);
    const after1 = (await api(server, 'history.php', { token: a.token })).json;
    assert.deepEqual(after1.rows.map((r) => r.donator), ['Satu']);
    assert.equal(after1.sum.semua, 1000);
    for (const body of [{ act: 'hapus' }, { act: 'hapus', id: 'x' }, { act: 'lain' }]) {
      const r = await api(server, 'history.php', { token: a.token, body });
      assert.equal(r.json.ok, false, JSON.stringify(body));
    }
    assert.equal((await api(server, 'history.php', { token: a.token, body: { act: 'kosongkan' } })).json.ok,
                 true);
    assert.equal((await api(server, 'history.php', { token: a.token })).json.count, 0);
    assert.equal((await api(server, 'history.php', { token: b.token })).json.count, 1);
  });
});

describe('queue', () => {
  const names = (r) => r.json.queue.map((e) => e.name);

  test('the six actions', async () => {
    const a = await newAccount(server);
    const act = (body) => api(server, 'queue.php', { token: a.token, body });
    assert.deepEqual((await api(server, 'queue.php', { token: a.token })).json, { ok: true, queue: [] });
    await act({ act: 'tambah', name: 'Ani', msg: 'id 123' });
    await act({ act: 'tambah', name: 'Budi', msg: '' });
    let r = await act({ act: 'tambah', name: '  Cici  ', msg: 'catatan' });
    assert.deepEqual(names(r), ['Ani', 'Budi', 'Cici']);
    assert.deepEqual(r.json.queue[0], { id: r.json.queue[0].id, name: 'Ani', amount: 0, msg: 'id 123' });
    const [ani, budi, cici] = r.json.queue.map((e) => e.id);

    assert.deepEqual(names(await act({ act: 'naik', id: cici })), ['Ani', 'Cici', 'Budi']);
    assert.deepEqual(names(await act({ act: 'naik', id: ani })), ['Ani', 'Cici', 'Budi']);  // top stays
    assert.deepEqual(names(await act({ act: 'turun', id: String(ani) })), ['Cici', 'Ani', 'Budi']);
    assert.deepEqual(names(await act({ act: 'turun', id: budi })), ['Cici', 'Ani', 'Budi']);  // bottom stays
    assert.deepEqual(names(await act({ act: 'selesai', id: cici })), ['Ani', 'Budi']);
    assert.deepEqual(names(await act({ act: 'hapus', id: budi })), ['Ani']);
    assert.deepEqual(names(await act({ act: 'kosongkan' })), []);

    const refusals = [
      [{ act: 'tambah', name: '   ' }, 'Nama pemain wajib diisi'],
      [{ act: 'hapus', id: 999999 }, 'Entri antrian tidak ditemukan'],
      [{ act: 'naik' }, 'Entri antrian tidak ditemukan'],
      [{ act: 'loncat', id: 1 }, 'Aksi tidak dikenal'],
    ];
    for (const [body, error] of refusals) {
      const res = await act(body);
      assert.equal(res.json.ok, false);
      assert.equal(res.json.error, error);
    }
  });

  test('real donations join when the queue is on and they reach its minimum', async () => {
    const a = await newAccount(server);
    const set = (extra) => api(server, 'settings.php', { token: a.token, body: { ...a.settings, ...extra } });
    await set({ queueOn: false, queueMin: 0 });
    await pushAll(a, [donation('Mati', 50000)]);
    await set({ queueOn: true, queueMin: 10000 });
    await pushAll(a, [
      donation('Kecil', 9999),
      donation('Pas', 10000, { message: 'ML: 12345' }),
      donation('Tes', 99999, { test: true }),
      donation('Besar', 25000.0),
    ]);
    const q = await api(server, 'queue.php', { token: a.token });
    assert.deepEqual(q.json.queue.map((e) => [e.name, e.amount, e.msg]),
                     [['Pas', 10000, 'ML: 12345'], ['Besar', 25000, '']]);
  });
});

describe('widget data', () => {
  test('widget.php: top donors of the period, the milestone sum, the latest and the queue', async () => {
    const a = await newAccount(server);
    const other = await newAccount(server);
    const settings = { ...a.settings, topPeriod: 'semua', topCount: 2, queueOn: true, queueMin: 10000 };
    assert.equal((await api(server, 'settings.php', { token: a.token, body: settings })).status, 200);
    await pushAll(a, [
      donation('Budi', 5000),
      donation('Sari', 20000, { message: 'ID 4455' }),
      donation('Budi', 16000),
      donation('Tes', 900000, { test: true }),  // tests are never counted
    ]);
    await pushAll(other, [donation('Lain', 1e6)]);
    const w = (await api(server, `widget.php?k=${a.user.overlayKey}`)).json;
    assert.equal(w.ok, true);
    assert.deepEqual(w.top, [{ name: 'Budi', amount: 21000 }, { name: 'Sari', amount: 20000 }]);
    assert.deepEqual(w.goal, { sum: 41000 });
    assert.deepEqual(w.latest.map((d) => d.name), ['Budi', 'Sari', 'Budi']);
    assert.deepEqual(w.queue.map((e) => [e.name, e.amount, e.msg]), [['Sari', 20000, 'ID 4455'], ['Budi', 16000, '']]);
    assert.equal(w.settings.topCount, 2);

    // "sejak" counts from topSince; a milestone started later counts nothing yet.
    const later = Math.floor(Date.now() / 1000) + 3600;
    await api(server, 'settings.php', { token: a.token,
                                        body: { ...settings, topPeriod: 'sejak', topSince: later, goalStart: later } });
    const w2 = (await api(server, `widget.php?k=${a.user.overlayKey}`)).json;
    assert.deepEqual([w2.top, w2.goal.sum], [[], 0]);
    assert.equal((await api(server, 'widget.php?k=tidak-ada')).status, 404);
  });

  test('queue actions and donations that join are announced to the pages', async () => {
    const a = await newAccount(server);
    await api(server, 'settings.php', { token: a.token, body: { ...a.settings, queueOn: true, queueMin: 0 } });
    const events = await openEvents(server, a.user.overlayKey);
    try {
      await api(server, 'queue.php', { token: a.token, body: { act: 'tambah', name: 'Ani', msg: 'id 1' } });
      await pushAll(a, [donation('Budi', 5000, { message: 'id 2' })]);
      const got = await events.waitFor(3);
      const queues = got.filter((e) => e.event === 'queue').map((e) => e.json.queue.map((q) => q.name));
      assert.deepEqual(queues, [['Ani'], ['Ani', 'Budi']]);
      assert.equal(got.find((e) => e.event === 'queue').json.kind, 'queue');
    } finally {
      await events.close();
    }
  });
});
