// Settings round trip, uploads of each kind with their refusals, file serving, removal.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { api, MAGIC, newAccount, startServer } from './helpers.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.dispose(); });

describe('settings', () => {
  test('the whole record comes back as stored, unknown keys included', async () => {
    const a = await newAccount(server);
    const next = { ...a.settings, duration: 12, accent: '#00ff00', fontScale: 1.25,
                   textOverride: '', futureKey: { nested: [1, 'dua'] }, badWords: 'anjir, bego' };
    assert.deepEqual((await api(server, 'settings.php', { token: a.token, body: next })).json,
                     { ok: true });
    const me = await api(server, 'me.php', { token: a.token });
    assert.deepEqual(me.json.settings, next);
  });

  test('file keys keep the service\'s values whatever the page sends', async () => {
    const a = await newAccount(server);
    const up = await api(server, 'upload.php?kind=icon',
                         { token: a.token, raw: MAGIC['image/gif'], type: 'image/gif' });
    const stale = { ...a.settings, customIcon: '', customVer: 0, customBg: 'image/png' };
    await api(server, 'settings.php', { token: a.token, body: stale });
    const s = (await api(server, 'me.php', { token: a.token })).json.settings;
    assert.equal(s.customIcon, 'image/gif');
    assert.equal(s.customVer, up.json.settings.customVer);
    assert.equal(s.customBg, '');
  });

  test('a record that is not a JSON object is refused', async () => {
    const a = await newAccount(server);
    for (const body of ['[1,2]', '"x"', '{"a":', '']) {
      const r = await api(server, 'settings.php', { token: a.token, body });
      assert.equal(r.status, 400, body);
      assert.equal(r.json.error, 'Pengaturan harus berupa objek JSON');
    }
  });
});

describe('uploads', () => {
  const accepted = [
    ['icon', 'image/png'], ['icon', 'image/jpeg'], ['icon', 'image/gif'], ['icon', 'image/webp'],
    ['icon', 'video/mp4'], ['icon', 'video/webm'],
    ['bg', 'image/png'], ['bg', 'image/jpeg'], ['bg', 'image/gif'], ['bg', 'image/webp'],
    ['sound', 'audio/mpeg'], ['sound', 'audio/wav'], ['sound', 'audio/ogg'],
  ];
  const keyOf = { icon: 'customIcon', bg: 'customBg', sound: 'customSound' };

  test('each kind takes its types and announces them with a new version', async () => {
    const a = await newAccount(server);
    let lastVer = 0;
    for (const [kind, type] of accepted) {
      const r = await api(server, `upload.php?kind=${kind}`,
                          { token: a.token, raw: MAGIC[type], type });
      assert.equal(r.json.ok, true, `${kind} ${type}: ${r.text}`);
      assert.equal(r.json.settings[keyOf[kind]], type);
      assert.ok(r.json.settings.customVer > lastVer, 'customVer grows');
      lastVer = r.json.settings.customVer;
      const f = await fetch(`${server.base}/api/file.php?k=${a.user.overlayKey}&kind=${kind}&v=${lastVer}`);
      assert.equal(f.status, 200);
      assert.equal(f.headers.get('content-type'), type);
      assert.equal(f.headers.get('x-content-type-options'), 'nosniff');
      assert.deepEqual(Buffer.from(await f.arrayBuffer()), MAGIC[type]);
    }
  });

  test('aliases such as audio/x-wav and parameters are accepted and stored canonical', async () => {
    const a = await newAccount(server);
    const r = await api(server, 'upload.php?kind=sound',
                        { token: a.token, raw: MAGIC['audio/wav'], type: 'Audio/X-WAV; codecs=1' });
    assert.equal(r.json.settings.customSound, 'audio/wav');
  });

  test('wrong types, wrong bytes, empty and oversized files are refused and change nothing', async () => {
    const a = await newAccount(server);
    const cases = [
      ['bg', 'video/mp4', MAGIC['video/mp4'], 415, 'Jenis file tidak didukung'],
      ['sound', 'image/png', MAGIC['image/png'], 415, 'Jenis file tidak didukung'],
      ['icon', 'image/svg+xml', Buffer.from('<svg/>'), 415, 'Jenis file tidak didukung'],
      ['icon', 'text/html', Buffer.from('<script>'), 415, 'Jenis file tidak didukung'],
      ['icon', 'image/png', MAGIC['image/jpeg'], 415, 'Isi file tidak sesuai dengan jenisnya'],
      ['sound', 'audio/mpeg', Buffer.from('<html>hello</html>'), 415,
       'Isi file tidak sesuai dengan jenisnya'],
      ['icon', 'image/png', Buffer.alloc(0), 400, 'File kosong'],
      ['hat', 'image/png', MAGIC['image/png'], 400, 'Jenis file tidak dikenal'],
    ];
    for (const [kind, type, raw, status, error] of cases) {
      const r = await api(server, `upload.php?kind=${kind}`, { token: a.token, raw, type });
      assert.equal(r.status, status, `${kind} ${type}`);
      assert.equal(r.json.error, error, `${kind} ${type}`);
    }
    const big = Buffer.concat([MAGIC['image/png'], Buffer.alloc(8 * 1024 * 1024)]);
    const r = await api(server, 'upload.php?kind=bg', { token: a.token, raw: big, type: 'image/png' });
    assert.equal(r.status, 413);
    assert.equal(r.json.error, 'Ukuran file maksimal 8 MB');
    const exactly = Buffer.concat([MAGIC['image/png'], Buffer.alloc(8 * 1024 * 1024 - 12)]);
    const fits = await api(server, 'upload.php?kind=bg', { token: a.token, raw: exactly, type: 'image/png' });
    assert.equal(fits.json.ok, true);
    const s = (await api(server, 'me.php', { token: a.token })).json.settings;
    assert.equal(s.customIcon, '');
    assert.equal(s.customSound, '');
  });

  test('file.php serves ranges, and 404s for unknown keys, kinds and missing files', async () => {
    const a = await newAccount(server);
    const bytes = Buffer.concat([MAGIC['video/mp4'], Buffer.from('0123456789')]);
    await api(server, 'upload.php?kind=icon', { token: a.token, raw: bytes, type: 'video/mp4' });
    const url = `${server.base}/api/file.php?k=${a.user.overlayKey}&kind=icon`;
    const part = await fetch(url, { headers: { Range: 'bytes=4-7' } });
    assert.equal(part.status, 206);
    assert.equal(part.headers.get('content-range'), `bytes 4-7/${bytes.length}`);
    assert.equal(Buffer.from(await part.arrayBuffer()).toString(), 'ftyp');
    const tail = await fetch(url, { headers: { Range: 'bytes=-3' } });
    assert.equal(Buffer.from(await tail.arrayBuffer()).toString(), '789');
    const beyond = await fetch(url, { headers: { Range: `bytes=${bytes.length}-` } });
    assert.equal(beyond.status, 416);
    for (const q of [`k=nope&kind=icon`, `k=${a.user.overlayKey}&kind=bg`,
                     `k=${a.user.overlayKey}&kind=../x`]) {
      const r = await fetch(`${server.base}/api/file.php?${q}`);
      assert.ok([400, 404].includes(r.status), q);
    }
  });

  test('remove clears the key, bumps the version and drops the file', async () => {
    const a = await newAccount(server);
    const up = await api(server, 'upload.php?kind=bg',
                         { token: a.token, raw: MAGIC['image/webp'], type: 'image/webp' });
    const rm = await api(server, 'remove.php?kind=bg', { token: a.token, body: {} });
    assert.equal(rm.json.ok, true);
    assert.equal(rm.json.settings.customBg, undefined);
    assert.ok(rm.json.settings.customVer > up.json.settings.customVer);
    const f = await fetch(`${server.base}/api/file.php?k=${a.user.overlayKey}&kind=bg`);
    assert.equal(f.status, 404);
    // Removing again is harmless.
    assert.equal((await api(server, 'remove.php?kind=bg', { token: a.token, body: {} })).json.ok, true);
  });
});
