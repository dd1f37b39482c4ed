// The live path: pushes fan out to the pages of the account over Server-Sent Events, real
// donations are stored before the answer, and everything survives a restart.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import { api, donation, MAGIC, newAccount, openEvents, startServer } from './helpers.mjs';

// The settings keys the OBS pages read, found by handing their readers a record that notes
// every key asked for: the overlay key may see these and nothing else.
const require = createRequire(import.meta.url);
const overlayFormat = require('../../server/web/overlay/format.js');
const widgetFormat = require('../../server/web/overlay/widget-format.js');
function keysRead(reader) {
  const asked = new Set();
  reader(new Proxy({}, { get(_, key) { if (typeof key === 'string') asked.add(key); return undefined; } }));
  return asked;
}
const PAGE_KEYS = new Set([...keysRead(overlayFormat.readSettings), ...keysRead(widgetFormat.readWidgetSettings)]);
const pagePart = (settings) => Object.fromEntries(Object.entries(settings).filter(([k]) => PAGE_KEYS.has(k)));

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.dispose(); });

describe('push and the event stream', () => {
  test('donation, skip and mediaskip reach every open page of that account only', async () => {
    const a = await newAccount(server);
    const b = await newAccount(server);
    const page1 = await openEvents(server, a.user.overlayKey);
    const page2 = await openEvents(server, a.user.overlayKey);
    const otherPage = await openEvents(server, b.user.overlayKey);
    assert.equal(page1.status, 200);
    assert.match(page1.headers.get('content-type'), /^text\/event-stream/);

    const d = donation('Andi', 25000.0, { message: 'semangat', media: { type: 'yt', id: 'x' } });
    assert.equal((await api(server, 'push.php', { token: a.token, body: d })).json.ok, true);
    assert.equal((await api(server, 'push.php', { token: a.token, body: { kind: 'skip' } })).status, 200);
    assert.equal((await api(server, 'push.php', { token: a.token, body: { kind: 'mediaskip' } })).status,
                 200);
    for (const page of [page1, page2]) {
      const evs = await page.waitFor(3);
      assert.equal(page.retry, 2000);
      assert.deepEqual(evs.map((e) => e.event), ['donation', 'skip', 'mediaskip']);
      assert.deepEqual(evs[0].json, { kind: 'donation', data: d.data });
      assert.deepEqual(evs[1].json, { kind: 'skip' });
      assert.deepEqual(evs[2].json, { kind: 'mediaskip' });
      assert.ok(Number(evs[1].id) > Number(evs[0].id));
    }
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(otherPage.events.length, 0);
    await Promise.all([page1.close(), page2.close(), otherPage.close()]);
  });

  test('a reconnecting page gets what it missed after its Last-Event-ID', async () => {
    const a = await newAccount(server);
    const page = await openEvents(server, a.user.overlayKey);
    await api(server, 'push.php', { token: a.token, body: donation('Satu', 1000) });
    const [first] = await page.waitFor(1);
    await page.close();
    await api(server, 'push.php', { token: a.token, body: donation('Dua', 2000) });
    await api(server, 'push.php', { token: a.token, body: { kind: 'skip' } });
    const again = await openEvents(server, a.user.overlayKey, { lastEventId: first.id });
    const evs = await again.waitFor(2);
    assert.deepEqual(evs.map((e) => e.json.data?.donator ?? e.event), ['Dua', 'skip']);
    await again.close();
    // Pages that cannot set the header pass it in the query.
    const byQuery = await openEvents(server, `${a.user.overlayKey}&lastEventId=${evs[0].id}`);
    assert.deepEqual((await byQuery.waitFor(1)).map((e) => e.event), ['skip']);
    await byQuery.close();
    // Without Last-Event-ID nothing old is replayed.
    const fresh = await openEvents(server, a.user.overlayKey);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(fresh.events.length, 0);
    await fresh.close();
  });

  test('settings, upload and remove tell the pages the new settings', async () => {
    const a = await newAccount(server);
    const page = await openEvents(server, a.user.overlayKey);
    await api(server, 'settings.php', { token: a.token, body: { ...a.settings, accent: '#123456' } });
    await api(server, 'upload.php?kind=bg', { token: a.token, raw: MAGIC['image/png'], type: 'image/png' });
    await api(server, 'remove.php?kind=bg', { token: a.token, body: {} });
    const evs = await page.waitFor(3);
    assert.deepEqual(evs.map((e) => e.event), ['settings', 'settings', 'settings']);
    assert.equal(evs[0].json.kind, 'settings');
    assert.equal(evs[0].json.settings.accent, '#123456');
    assert.equal(evs[1].json.settings.customBg, 'image/png');
    assert.equal(evs[2].json.settings.customBg, undefined);
    await page.close();
  });

  test('an unknown key gets 404, on overlay.php and events.php alike', async () => {
    for (const path of ['overlay.php?k=nope', 'events.php?k=nope', 'overlay.php']) {
      const r = await api(server, path);
      assert.equal(r.status, 404, path);
      assert.equal(r.json.ok, false);
    }
    const a = await newAccount(server);
    const r = await api(server, `overlay.php?k=${a.user.overlayKey}`);
    assert.deepEqual(r.json, { ok: true, settings: pagePart(a.settings) });
  });

  test('the overlay key reads only what the OBS pages read, never the private settings', async () => {
    assert.ok(PAGE_KEYS.has('ttsMode') && PAGE_KEYS.has('mediaStyle') && PAGE_KEYS.size > 50);
    const a = await newAccount(server);
    const record = { ...a.settings, badWords: 'rahasia1', ttsTemplate: 'rahasia2 {nama}',
                     notifTitle: 'rahasia3', notifBody: 'rahasia4', minAmount: 5000, streamNote: 'rahasia5' };
    const page = await openEvents(server, a.user.overlayKey);
    assert.equal((await api(server, 'settings.php', { token: a.token, body: record })).status, 200);
    const [event] = await page.waitFor(1);
    await page.close();
    const overlay = await api(server, `overlay.php?k=${a.user.overlayKey}`);
    const widget = await api(server, `widget.php?k=${a.user.overlayKey}`);
    // Every key the pages read is there as stored; nothing else is.
    const expected = pagePart(record);
    assert.ok(Object.keys(expected).length > 50);
    for (const [what, settings, text] of [['overlay.php', overlay.json.settings, overlay.text],
                                          ['widget.php', widget.json.settings, widget.text],
                                          ['the settings event', event.json.settings, event.data]]) {
      assert.deepEqual(settings, expected, what);
      assert.doesNotMatch(text, /rahasia|minAmount|badWords|ttsTemplate|notif/, what);
    }
    // The account itself still has the whole record.
    const me = await api(server, 'me.php', { token: a.token });
    assert.equal(me.json.settings.badWords, 'rahasia1');
  });

  test('malformed pushes are refused and store nothing', async () => {
    const a = await newAccount(server);
    const cases = [
      [{ kind: 'bogus' }, 'Jenis kiriman tidak dikenal'],
      [{ data: {} }, 'Jenis kiriman tidak dikenal'],
      [{ kind: 'donation' }, 'Data sawer tidak valid'],
      [{ kind: 'donation', data: [1] }, 'Data sawer tidak valid'],
      ['{"kind":"donation",', 'Data yang dikirim tidak valid'],
      ['[]', 'Data yang dikirim tidak valid'],
    ];
    for (const [body, error] of cases) {
      const r = await api(server, 'push.php', { token: a.token, body });
      assert.equal(r.status, 400, JSON.stringify(body));
      assert.equal(r.json.error, error);
    }
    assert.equal((await api(server, 'history.php?p=1&q=', { token: a.token })).json.count, 0);
  });
});

describe('storing donations', () => {
  test('a test alert goes to the pages but not into the history', async () => {
    const a = await newAccount(server);
    const page = await openEvents(server, a.user.overlayKey);
    await api(server, 'push.php', { token: a.token, body: donation('Tes', 5000, { test: true }) });
    await page.waitFor(1);
    const h = await api(server, 'history.php?p=1&q=', { token: a.token });
    assert.equal(h.json.count, 0);
    assert.equal(h.json.sum.semua, 0);
    await page.close();
  });

  test('ten pushes at once are all stored exactly once', async () => {
    const a = await newAccount(server);
    const page = await openEvents(server, a.user.overlayKey);
    const answers = await Promise.all(Array.from({ length: 10 }, (_, i) =>
      api(server, 'push.php', { token: a.token, body: donation(`Donor ${i}`, 1000 * (i + 1)) })));
    assert.ok(answers.every((r) => r.status === 200));
    const h = await api(server, 'history.php?p=1&q=', { token: a.token });
    assert.equal(h.json.count, 10);
    assert.deepEqual(h.json.rows.map((r) => r.donator).sort(),
                     Array.from({ length: 10 }, (_, i) => `Donor ${i}`).sort());
    assert.equal(h.json.sum.semua, 55000);
    await page.waitFor(10);
    assert.equal(new Set(page.events.map((e) => e.id)).size, 10);
    await page.close();
  });

  test('a push sent again is taken once; one that waited past the limit is history, not an alert', async () => {
    const a = await newAccount(server);
    const b = await newAccount(server);
    await api(server, 'settings.php', { token: a.token, body: { ...a.settings, queueOn: true, queueMin: 0 } });
    const page = await openEvents(server, a.user.overlayKey);
    const once = donation('Sekali', 5000, { id: '0123456789abcdef0123456789abcdef' });
    // The same donation three times (answers lost on the way), concurrently and again.
    const answers = await Promise.all([1, 2].map(() => api(server, 'push.php', { token: a.token, body: once })));
    answers.push(await api(server, 'push.php', { token: a.token, body: once }));
    assert.ok(answers.every((r) => r.json.ok === true));
    // Another account's donation may carry the same id; alike donations without an id are two.
    await api(server, 'push.php', { token: b.token, body: once });
    await api(server, 'push.php', { token: a.token, body: donation('Kembar', 1000) });
    await api(server, 'push.php', { token: a.token, body: donation('Kembar', 1000) });
    // Received five minutes ago by the app's count, then held up by an outage.
    const late = { ...donation('Telat', 2000, { id: 'late-1' }), age: 300000 };
    await api(server, 'push.php', { token: a.token, body: late });
    await api(server, 'push.php', { token: a.token, body: late });
    // One the streamer rejected after reading its message: history only, whatever its age.
    await api(server, 'push.php', { token: a.token, body: { ...donation('Ditolak', 4000, { id: 'no-1', rejected: true }), age: 900 } });
    await api(server, 'push.php', { token: a.token, body: { ...donation('Baru', 3000, { id: 'fresh-1' }), age: 1500 } });
    // Held ten minutes for a break and released a moment ago: an alert now, stored at its receipt.
    await api(server, 'push.php', { token: a.token, body: { ...donation('Ditahan', 6000, { id: 'held-1' }), age: 601000, held: 600000 } });

    const h = (await api(server, 'history.php?p=1&q=', { token: a.token })).json;
    assert.deepEqual(h.rows.map((r) => r.donator).sort(), ['Baru', 'Ditahan', 'Ditolak', 'Kembar', 'Kembar', 'Sekali', 'Telat']);
    assert.equal(h.sum.semua, 22000);
    for (const [who, ago] of [['Telat', 300], ['Ditahan', 601]]) {
      const row = h.rows.find((r) => r.donator === who);
      assert.ok(Math.abs(row.t - (Date.now() / 1000 - ago)) < 60, `${who} stored with the time it was received`);
    }
    assert.equal((await api(server, 'history.php?p=1&q=', { token: b.token })).json.count, 1);
    const q = (await api(server, 'queue.php', { token: a.token })).json.queue;
    assert.deepEqual(q.map((e) => e.name), ['Sekali', 'Kembar', 'Kembar', 'Telat', 'Baru', 'Ditahan']);

    const evs = (await page.waitFor(7 + 6)).filter((e) => e.event !== 'queue');
    assert.deepEqual(evs.map((e) => [e.event, e.json.data.donator]),
                     [['donation', 'Sekali'], ['donation', 'Kembar'], ['donation', 'Kembar'], ['late', 'Telat'], ['late', 'Ditolak'],
                      ['donation', 'Baru'], ['donation', 'Ditahan']]);
    assert.equal(evs[3].json.kind, 'late');
    await page.close();
  });

  test('a restart keeps accounts, tokens, settings, files, history and the queue', async () => {
    const own = await startServer();
    try {
      const a = await newAccount(own);
      await api(own, 'settings.php',
                { token: a.token, body: { ...a.settings, queueOn: true, queueMin: 0, title: 'Hai {nama}' } });
      const up = await api(own, 'upload.php?kind=sound',
                           { token: a.token, raw: MAGIC['audio/ogg'], type: 'audio/ogg' });
      await api(own, 'push.php', { token: a.token, body: donation('Tetap', 7000, { message: 'ada' }) });
      await own.stop();
      const again = await startServer({ data: own.data });
      try {
        const me = await api(again, 'me.php', { token: a.token });
        assert.equal(me.json.ok, true);
        assert.equal(me.json.settings.title, 'Hai {nama}');
        assert.equal(me.json.settings.customSound, 'audio/ogg');
        assert.equal(me.json.settings.customVer, up.json.settings.customVer);
        const h = await api(again, 'history.php?p=1&q=', { token: a.token });
        assert.deepEqual(h.json.rows.map((r) => [r.donator, r.amount, r.message]), [['Tetap', 7000, 'ada']]);
        const q = await api(again, 'queue.php', { token: a.token });
        assert.deepEqual(q.json.queue.map((e) => e.name), ['Tetap']);
        const f = await fetch(`${again.base}/api/file.php?k=${a.user.overlayKey}&kind=sound&v=1`);
        assert.deepEqual(Buffer.from(await f.arrayBuffer()), MAGIC['audio/ogg']);
        const login = await api(again, 'login.php', { body: { email: a.email, password: a.password } });
        assert.equal(login.json.ok, true);
      } finally {
        await again.dispose();
      }
    } finally {
      await own.dispose();
    }
  });
});
