// Several instances on one PostgreSQL database share the live fan-out, replay, sessions and the
// sign-in limit; and on both stores a push answered 2xx is kept even when the instance is
// killed right after.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { api, databaseOf, donation, newAccount, openEvents, pgQuery, startServer, STORE,
         tempDataDir } from './helpers.mjs';

const shared = STORE === 'postgres';

describe('two instances on one database', { skip: !shared && 'needs PostgreSQL' }, () => {
  let data;
  let a;
  let b;
  before(async () => {
    data = tempDataDir();
    [a, b] = await Promise.all([startServer({ data }), startServer({ data })]);
  });
  after(async () => { await Promise.all([a.stop(), b.stop()]); });

  test('pushes on either side reach the pages of both, once each, in one order', async () => {
    const acct = await newAccount(a);
    const pageA = await openEvents(a, acct.user.overlayKey);
    const pageB = await openEvents(b, acct.user.overlayKey);
    // Past NOTIFY's 8000 bytes the event travels by id and is read from the log.
    const long = 'x'.repeat(20000);
    const pushes = [[a, 'A1'], [b, 'B1'], [a, 'A2'], [b, 'B2'], [a, long], [b, 'B3']];
    await Promise.all(pushes.map(([srv, name]) =>
      api(srv, 'push.php', { token: acct.token, body: donation(name, 1000) })
        .then((r) => assert.equal(r.status, 200))));
    await Promise.all([pageA.waitFor(6), pageB.waitFor(6)]);
    await new Promise((r) => setTimeout(r, 300));
    const seen = (page) => page.events.map((e) => [e.id, e.json.data.donator]);
    assert.equal(pageA.events.length, 6);
    assert.deepEqual(seen(pageA), seen(pageB));
    assert.deepEqual(seen(pageA).map(([, n]) => n).sort(), pushes.map(([, n]) => n).sort());
    const ids = pageA.events.map((e) => Number(e.id));
    assert.deepEqual(ids, [...ids].sort((x, y) => x - y));
    await Promise.all([pageA.close(), pageB.close()]);
  });

  test('a page that moves to another instance, or to a new one, replays what it missed', async () => {
    const acct = await newAccount(a);
    const page = await openEvents(a, acct.user.overlayKey);
    await api(a, 'push.php', { token: acct.token, body: donation('Satu', 1000) });
    const [first] = await page.waitFor(1);
    await page.close();
    await api(a, 'push.php', { token: acct.token, body: donation('Dua', 2000) });
    await api(b, 'push.php', { token: acct.token, body: { kind: 'skip' } });
    const moved = await openEvents(b, acct.user.overlayKey, { lastEventId: first.id });
    const names = (evs) => evs.map((e) => e.json.data?.donator ?? e.event);
    assert.deepEqual(names(await moved.waitFor(2)), ['Dua', 'skip']);
    await moved.close();
    const c = await startServer({ data });
    try {
      const late = await openEvents(c, acct.user.overlayKey, { lastEventId: first.id });
      assert.deepEqual(names(await late.waitFor(2)), ['Dua', 'skip']);
      await late.close();
    } finally {
      await c.stop();
    }
  });

  test('events pushed while the listeners are cut off arrive once they reconnect', async () => {
    const acct = await newAccount(a);
    const pageA = await openEvents(a, acct.user.overlayKey);
    const pageB = await openEvents(b, acct.user.overlayKey);
    // Only this database's: other test files share the cluster.
    const db = databaseOf(data).split('/').pop();
    const cut = pgQuery('SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity ' +
                        `WHERE application_name = 'sorabel-server live events' AND datname = '${db}'`);
    assert.equal(Number(cut), 2);
    const health = await api(b, 'health.php');
    assert.ok([200, 503].includes(health.status));  // 503 until its listener is back
    assert.equal((await api(a, 'push.php', { token: acct.token, body: donation('Putus', 500) })).status,
                 200);
    for (const page of [pageA, pageB]) {
      const [ev] = await page.waitFor(1, 10000);
      assert.equal(ev.json.data.donator, 'Putus');
    }
    assert.equal((await api(b, 'health.php')).status, 200);
    await Promise.all([pageA.close(), pageB.close()]);
  });

  test('a session begun on one instance works on the other and ends on both', async () => {
    const acct = await newAccount(a);
    assert.equal((await api(b, 'me.php', { token: acct.token })).json.user.email, acct.email);
    assert.equal((await api(b, 'logout.php', { token: acct.token, body: {} })).status, 200);
    assert.equal((await api(a, 'me.php', { token: acct.token })).status, 401);
  });

  test('the sign-in limit counts the attempts made on every instance', async () => {
    const [x, y] = await Promise.all([startServer({ data, args: ['--auth-rate', '4'] }),
                                      startServer({ data, args: ['--auth-rate', '4'] })]);
    try {
      const wrong = { email: 'nobody@example.com', password: 'Salah1234' };
      const codes = [];
      for (const srv of [x, y, x, y, x, y])
        codes.push((await api(srv, 'login.php', { body: wrong })).status);
      assert.deepEqual(codes, [400, 400, 400, 400, 429, 429]);
    } finally {
      await Promise.all([x.stop(), y.stop()]);
    }
  });
});

describe(`an instance killed in the middle of pushes (${STORE})`, () => {
  test('every push answered 2xx is in the history afterwards', async () => {
    const data = tempDataDir();
    const srv = await startServer({ data });
    const acct = await newAccount(srv);
    const answered = [];
    let next = 0;
    const worker = async () => {
      while (next < 200) {
        const name = `D${next++}`;
        try {
          const r = await api(srv, 'push.php', { token: acct.token, body: donation(name, 100) });
          if (r.status >= 200 && r.status < 300) answered.push(name);
        } catch { /* the connection died with the process */ }
        if (answered.length === 60) srv.child.kill('SIGKILL');
      }
    };
    await Promise.all(Array.from({ length: 8 }, worker));
    assert.ok(answered.length >= 60 && answered.length < 200, `${answered.length} answered`);

    const again = await startServer({ data });
    try {
      const kept = new Set();
      for (let p = 1; ; p++) {
        const h = await api(again, `history.php?p=${p}`, { token: acct.token });
        for (const row of h.json.rows) kept.add(row.donator);
        if (h.json.rows.length < h.json.per) break;
      }
      assert.deepEqual(answered.filter((n) => !kept.has(n)), []);
    } finally {
      await again.dispose();
    }
  });
});
