// Sign-up rules, sign-in, the user record, 401s, sign-out, password change, rate limits.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { adminWithInput, api, newAccount, startServer } from './helpers.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.dispose(); });

describe('sign-up', () => {
  test('refuses bad names, addresses and weak passwords with a clear text', async () => {
    const good = { name: 'Budi', email: 'budi.rules@example.com', password: 'Rahasia123' };
    const cases = [
      [{ ...good, name: '   ' }, 'Nama wajib diisi'],
      [{ ...good, name: 'x'.repeat(61) }, 'Nama maksimal 60 karakter'],
      [{ ...good, email: 'bukan-email' }, 'Email tidak valid'],
      [{ ...good, email: 'a@b' }, 'Email tidak valid'],
      [{ ...good, email: 'a b@example.com' }, 'Email tidak valid'],
      [{ ...good, password: 'rahasia123' }, 'Password belum memenuhi syarat'],  // no upper case
      [{ ...good, password: 'RAHASIA123' }, 'Password belum memenuhi syarat'],  // no lower case
      [{ ...good, password: 'Rahasiaaa' }, 'Password belum memenuhi syarat'],   // no digit
      [{ ...good, password: 'Rah1' }, 'Password belum memenuhi syarat'],        // too short
      [{ ...good, password: 'RÄHÄSIÄ12' }, 'Password belum memenuhi syarat'],  // ä is not a-z
      [{ ...good, password: 12345678 }, 'Password belum memenuhi syarat'],
    ];
    for (const [body, error] of cases) {
      const r = await api(server, 'register.php', { body });
      assert.equal(r.status, 400, JSON.stringify(body));
      assert.deepEqual(r.json, { ok: false, error }, JSON.stringify(body));
    }
  });

  test('a new account gets a token, a user record and full default settings', async () => {
    const reg = await api(server, 'register.php',
                          { body: { name: '  Siti  ', email: ' Siti@Example.COM ', password: 'Rahasia123' } });
    assert.equal(reg.json.ok, true);
    assert.match(reg.json.token, /^[A-Za-z0-9_-]{43}$/);
    const me = await api(server, 'me.php', { token: reg.json.token });
    assert.equal(me.json.ok, true);
    const u = me.json.user;
    assert.equal(u.name, 'Siti');
    assert.equal(u.email, 'siti@example.com');
    assert.match(u.overlayKey, /^[0-9a-f]{32}$/);
    assert.equal(u.overlayUrl, `${server.base}/o/${u.overlayKey}`);
    const s = me.json.settings;
    for (const key of ['position', 'duration', 'title', 'accent', 'sound', 'ttsMode', 'notif',
                       'notifTitle', 'theme', 'queueOn', 'tickerFont', 'mediaStyle', 'customVer']) {
      assert.ok(key in s, key);
    }
    assert.equal(s.theme, 'neon');
    // No accent of its own: each theme plays in its own colours, as its picture shows.
    assert.equal(s.accent, '');
    assert.equal(s.notifTitle, '{nama} nyawer Rp{jumlah}');
  });

  test('an address already taken (in any case) is refused', async () => {
    const body = { name: 'A', email: 'dobel@example.com', password: 'Rahasia123' };
    assert.equal((await api(server, 'register.php', { body })).json.ok, true);
    const again = await api(server, 'register.php',
                            { body: { ...body, email: 'DOBEL@example.com' } });
    assert.equal(again.status, 409);
    assert.equal(again.json.error, 'Email sudah terdaftar');
  });
});

describe('sign-in', () => {
  test('the right password signs in, case of the address ignored; wrong ones are refused', async () => {
    const a = await newAccount(server);
    const okRes = await api(server, 'login.php',
                            { body: { email: a.email.toUpperCase(), password: a.password } });
    assert.equal(okRes.json.ok, true);
    assert.notEqual(okRes.json.token, a.token);
    for (const body of [{ email: a.email, password: 'Salah123' },
                        { email: 'nobody@example.com', password: a.password }]) {
      const r = await api(server, 'login.php', { body });
      // 401 is kept for "this token is no longer valid".
      assert.equal(r.status, 400);
      assert.deepEqual(r.json, { ok: false, error: 'Email atau password salah' });
    }
    const empty = await api(server, 'login.php', { body: {} });
    assert.equal(empty.status, 400);
    assert.equal(empty.json.error, 'Email dan password wajib diisi');
  });
});

describe('tokens', () => {
  const tokenCalls = [
    ['me.php', {}],
    ['logout.php', { body: {} }],
    ['settings.php', { body: {} }],
    ['password.php', { body: { old: 'x', new: 'y' } }],
    ['upload.php?kind=icon', { raw: Buffer.from('x'), type: 'image/png' }],
    ['remove.php?kind=icon', { body: {} }],
    ['templates.php', {}],
    ['queue.php', {}],
    ['queue.php', { body: { act: 'kosongkan' } }],
    ['history.php?p=1&q=', {}],
    ['history.php', { body: { act: 'kosongkan' } }],
    ['report.php', { body: { judul: 'a', isi: 'b' } }],
    ['push.php', { body: { kind: 'skip' } }],
  ];

  test('every call that needs a token answers 401 without one, with an unknown or a mangled one', async () => {
    for (const token of [undefined, 'unknown-token', 'x'.repeat(5000)]) {
      for (const [path, opts] of tokenCalls) {
        const r = await api(server, path, { ...opts, token });
        assert.equal(r.status, 401, `${path} with ${token?.slice(0, 10)}`);
        assert.deepEqual(r.json, { ok: false, error: 'Sesi habis, silakan masuk lagi' });
      }
    }
    const basic = await api(server, 'me.php', { headers: { Authorization: 'Basic abc' } });
    assert.equal(basic.status, 401);
  });

  test('sign-out ends only that token', async () => {
    const a = await newAccount(server);
    const second = (await api(server, 'login.php',
                              { body: { email: a.email, password: a.password } })).json.token;
    assert.equal((await api(server, 'logout.php', { token: a.token, body: {} })).json.ok, true);
    assert.equal((await api(server, 'me.php', { token: a.token })).status, 401);
    assert.equal((await api(server, 'me.php', { token: second })).json.ok, true);
  });
});

describe('password change', () => {
  test('needs the old password and a strong new one; ends the other sessions', async () => {
    const a = await newAccount(server);
    const other = (await api(server, 'login.php',
                             { body: { email: a.email, password: a.password } })).json.token;
    const wrong = await api(server, 'password.php',
                            { token: a.token, body: { old: 'Salah123', new: 'BaruSekali9' } });
    // Not 401: the page would take that for an ended session.
    assert.equal(wrong.status, 400);
    assert.equal(wrong.json.error, 'Password lama salah');
    const weak = await api(server, 'password.php',
                           { token: a.token, body: { old: a.password, new: 'lemah' } });
    assert.equal(weak.json.error, 'Password baru belum memenuhi syarat');

    const changed = await api(server, 'password.php',
                              { token: a.token, body: { old: a.password, new: 'BaruSekali9' } });
    assert.equal(changed.json.ok, true);
    assert.equal((await api(server, 'me.php', { token: a.token })).json.ok, true);
    assert.equal((await api(server, 'me.php', { token: other })).status, 401);
    const oldLogin = await api(server, 'login.php', { body: { email: a.email, password: a.password } });
    assert.equal(oldLogin.status, 400);
    const newLogin = await api(server, 'login.php',
                               { body: { email: a.email, password: 'BaruSekali9' } });
    assert.equal(newLogin.json.ok, true);
  });
});

describe('admin set-password', () => {
  test('sets a new password read from standard input and ends every session', async () => {
    const a = await newAccount(server);
    const weak = adminWithInput(server.data, 'lemah\n', 'set-password', a.email);
    assert.equal(weak.status, 1);
    assert.match(weak.stderr, /8 characters/);
    assert.equal((await api(server, 'me.php', { token: a.token })).json.ok, true);
    const unknown = adminWithInput(server.data, 'Rahasia999\n', 'set-password', 'nobody@example.com');
    assert.equal(unknown.status, 1);

    const r = adminWithInput(server.data, 'Rahasia999\n', 'set-password', a.email.toUpperCase());
    assert.equal(r.status, 0, r.stderr);
    assert.equal((await api(server, 'me.php', { token: a.token })).status, 401);
    const login = await api(server, 'login.php', { body: { email: a.email, password: 'Rahasia999' } });
    assert.equal(login.json.ok, true);
  });
});

describe('rate limit', () => {
  test('sign-in attempts from one address beyond the limit get 429', async () => {
    const limited = await startServer({ args: ['--auth-rate', '3'] });
    try {
      const statuses = [];
      for (let i = 0; i < 5; i++) {
        statuses.push((await api(limited, 'login.php',
                                 { body: { email: 'x@example.com', password: 'Salah123' } })).status);
      }
      assert.deepEqual(statuses, [400, 400, 400, 429, 429]);
      const r = await api(limited, 'register.php',
                          { body: { name: 'A', email: 'a@example.com', password: 'Rahasia123' } });
      assert.equal(r.status, 429);
      assert.equal(r.json.error, 'Terlalu banyak percobaan, coba lagi sebentar lagi');
    } finally {
      await limited.dispose();
    }
  });
});
