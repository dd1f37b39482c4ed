// app.php with a config file, data.php lists, the template gallery with the admin commands,
// bug reports, CORS, the pages outside /api/, and the command line.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import net from 'node:net';
import { lstatSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { admin, api, BIN, MAGIC, newAccount, startServer, tempDataDir } from './helpers.mjs';

const APP_ORIGIN = 'sorabel://localhost';
const EXTRA_ORIGIN = 'http://127.0.0.1:5999';
let server;
let configFile;
before(async () => {
  const dir = tempDataDir();
  configFile = join(dir, 'app-info.json');
  writeFileSync(configFile, JSON.stringify({
    versiTerbaru: '2.6.0',
    linkUnduh: '/unduh',
    blockedVersions: ['2.0.0'],
    minVersion: '1.5',
    pesanBlokir: 'Perbarui dulu',
    whatsapp: '6281234567890',
    kontak: [{ type: 'email', value: 'dev@example.com', url: 'mailto:dev@example.com' }],
    popup: { aktif: true, id: 3, judul: 'Halo', isi: 'Versi baru', gambar: '', tombol: '', link: '' },
  }));
  server = await startServer({ args: ['--config', configFile, '--allow-origin', EXTRA_ORIGIN] });
});
after(async () => { await server.dispose(); });

describe('app.php', () => {
  test('the app-info record, with update and blocked worked out for the asking version', async () => {
    const cases = [['2.5.0', false, true], ['2.0.0', true, true], ['1.4.9', true, true],
                   ['2.6.0', false, false], ['2.10.0', false, false]];
    for (const [v, blocked, update] of cases) {
      const r = (await api(server, `app.php?v=${v}`)).json;
      assert.equal(r.ok, true);
      assert.equal(r.blocked, blocked, v);
      assert.equal(r.update, update, v);
    }
    const r = (await api(server, 'app.php?v=2.5.0')).json;
    assert.equal(r.versiTerbaru, '2.6.0');
    assert.equal(r.linkUnduh, '/unduh');
    assert.equal(r.whatsapp, '6281234567890');
    assert.equal(r.pesanBlokir, 'Perbarui dulu');
    assert.equal(r.kontak[0].type, 'email');
    assert.equal(r.popup.id, 3);
  });

  test('a config file that is not a JSON object stops the start with a clear message', () => {
    const bad = join(tempDataDir(), 'bad.json');
    writeFileSync(bad, '[1,2');
    const r = spawnSync(BIN, ['--config', bad, '--listen', '127.0.0.1:0', '--data', tempDataDir()],
                        { encoding: 'utf8', timeout: 10000 });
    assert.equal(r.status, 2);
    assert.match(r.stderr, /is not a JSON object/);
  });
});

describe('data.php', () => {
  test('themes, widget styles and built-in templates', async () => {
    const themes = (await api(server, 'data.php?f=themes')).json;
    assert.equal(themes.length, 50);
    const count = (cat) => themes.filter((t) => t.cat === cat).length;
    assert.deepEqual([count('keren'), count('horor'), count('game'), count('imut'), count('kustom')],
                     [16, 5, 18, 10, 1]);
    assert.deepEqual(themes[0], { id: 'neon', nm: 'Neon', cat: 'keren' });
    assert.ok(themes.some((t) => t.id === 'vapor' && t.nm === 'Retro Window'));
    const styles = (await api(server, 'data.php?f=widget-styles')).json;
    assert.equal(styles.length, 20);
    assert.deepEqual(styles[0], { id: 'neon', c1: '#1a1a2e', c2: '#ff6a00', nm: 'Neon' });
    const tpls = (await api(server, 'data.php?f=templates')).json;
    assert.ok(tpls.length >= 12);
    assert.equal(new Set(tpls.map((t) => t.id)).size, tpls.length);
    // Only what a template may carry: the look, never speech, filters or widgets.
    const lookKeys = new Set(['theme', 'title', 'accent', 'fontScale', 'position', 'textOverride', 'fontOverride',
                              'imgPos', 'imgAnim', 'imgAnimSpeed', 'titleScale', 'amountScale', 'msgScale',
                              'textAlign', 'textShadow', 'letterSpacing']);
    for (const t of tpls) {
      assert.ok(t.id && t.name && ['keren', 'horor', 'game', 'imut'].includes(t.cat));
      assert.ok(themes.some((th) => th.id === t.theme && th.cat === t.cat), t.id);
      assert.equal(t.settings.theme, t.theme);
      assert.deepEqual(Object.keys(t.settings).filter((k) => !lookKeys.has(k)), [], t.id);
    }
    for (const cat of ['keren', 'horor', 'game', 'imut']) assert.ok(tpls.filter((t) => t.cat === cat).length >= 3, cat);
    assert.equal((await api(server, 'data.php?f=nope')).status, 404);
  });
});

describe('templates', () => {
  test('published with the admin command, listed with a token, fetched whole by id', async () => {
    const file = { app: 'Sorabel', v: 1, name: 'Ninja Hijau', by: 'Admin Sorabel',
                   settings: { theme: 'ninja', accent: '#22c55e' },
                   files: { icon: { mime: 'image/png', data: MAGIC['image/png'].toString('base64') } } };
    const path = join(server.data, 'ninja.sorabel');
    writeFileSync(path, JSON.stringify(file));
    const pub = admin(server.data, 'publish-template', path);
    assert.equal(pub.status, 0, pub.stderr);
    const id = Number(pub.stdout.trim());
    const a = await newAccount(server);
    const list = await api(server, 'templates.php', { token: a.token });
    assert.deepEqual(list.json.templates, [{ id, name: 'Ninja Hijau', theme: 'ninja', by: 'Admin Sorabel' }]);
    const one = await api(server, `templates.php?id=${id}`);
    assert.deepEqual(one.json, { ...file, ok: true });
    assert.equal((await api(server, 'templates.php?id=424242')).status, 404);
    assert.equal((await api(server, 'templates.php?id=abc')).status, 404);
    assert.match(admin(server.data, 'list-templates').stdout, /Ninja Hijau/);
  });

  test('a template is bounded at publish: short texts, settings as settings.php takes them, the whole file', async () => {
    const publish = (content, name) => {
      const path = join(server.data, name);
      writeFileSync(path, typeof content === 'string' ? content : JSON.stringify(content));
      return admin(server.data, 'publish-template', path);
    };
    const eightMiB = (mime) => Buffer.concat([MAGIC[mime], Buffer.alloc(8 * 1024 * 1024 - MAGIC[mime].length)])
      .toString('base64');
    const files = { icon: { mime: 'image/png', data: eightMiB('image/png') },
                    bg: { mime: 'image/webp', data: eightMiB('image/webp') },
                    sound: { mime: 'audio/wav', data: eightMiB('audio/wav') } };
    // The largest valid template: three 8 MiB files, 200-character texts, 1 MiB of settings.
    const theme = 'é'.repeat(200);
    const settings = { theme, title: '' };
    settings.title = 'x'.repeat(1024 * 1024 - Buffer.byteLength(JSON.stringify(settings)));
    const largest = { app: 'Sorabel', name: 'ñ'.repeat(200), by: 'ü'.repeat(200), settings, files };
    const pub = publish(largest, 'largest.sorabel');
    assert.equal(pub.status, 0, pub.stderr);
    const one = await api(server, `templates.php?id=${pub.stdout.trim()}`);
    assert.deepEqual(one.json, { ...largest, ok: true });

    const small = { app: 'Sorabel', name: 'Kecil', settings: { theme: 'neon' } };
    const refused = [
      [{ ...small, name: 'n'.repeat(201) }, /the name is longer than 200 characters/],
      [{ ...small, by: 'b'.repeat(201) }, /the author \(by\) is longer than 200 characters/],
      [{ ...small, settings: { theme: 't'.repeat(201) } }, /the theme is longer than 200 characters/],
      [{ ...small, settings: { ...settings, title: `${settings.title}x` } }, /settings are larger than settings\.php takes/],
      [{ ...largest, extra: 'x'.repeat(64 * 1024) }, /as compact JSON; a template is at most 34 MiB/],
    ];
    for (const [content, message] of refused) {
      const r = publish(content, 'big.sorabel');
      assert.equal(r.status, 1);
      assert.match(r.stderr, message);
    }
    const a = await newAccount(server);
    const list = (await api(server, 'templates.php', { token: a.token })).json.templates;
    assert.equal(list.filter((t) => t.name.length > 200).length, 0);
  });

  test('the admin listings show C1 controls and bidi overrides escaped, other text as it is', async () => {
    // CSI (U+009B) would start a terminal command; RLO (U+202E) and the isolates reorder the
    // line, so a name could pose as another. "—" is E2 80 94: bytes in the C1 range, no control.
    const name = 'Ninja\u009b2J\u202egnp.exe\u2066x\u2069 — é';
    const shown = 'Ninja\\u009b2J\\u202egnp.exe\\u2066x\\u2069 — é';
    const path = join(server.data, 'listed.sorabel');
    writeFileSync(path, JSON.stringify({ app: 'Sorabel', name, by: 'A\u0085B', settings: { theme: 'ninja' } }));
    assert.equal(admin(server.data, 'publish-template', path).status, 0);
    const a = await newAccount(server);
    const r = await api(server, 'report.php', { token: a.token, body: { judul: name, isi: 'isi\u202d' } });
    assert.deepEqual(r.json, { ok: true });
    for (const listing of [admin(server.data, 'list-templates').stdout, admin(server.data, 'reports').stdout]) {
      assert.ok(listing.includes(shown), listing);
      assert.doesNotMatch(listing, /[\u0080-\u009f\u202a-\u202e\u2066-\u2069]/);
    }
    assert.ok(admin(server.data, 'list-templates').stdout.includes('A\\u0085B'));
    assert.ok(admin(server.data, 'reports').stdout.includes('isi\\u202d'));
  });

  test('files that are not templates, or carry a file that is not what it claims, are refused', () => {
    const cases = [
      [{ app: 'Lain', settings: {} }, /not a template/],
      [{ app: 'Sorabel' }, /no settings/],
      [{ app: 'Sorabel', settings: {}, files: { icon: { mime: 'text/html', data: 'PGh0bWw+' } } },
       /not allowed/],
      [{ app: 'Sorabel', settings: {},
         files: { icon: { mime: 'image/png', data: Buffer.from('GIF89a').toString('base64') } } },
       /does not hold/],
      [{ app: 'Sorabel', settings: {}, files: { bg: { mime: 'image/png', data: '%%%' } } }, /Base64/],
    ];
    for (const [content, message] of cases) {
      const path = join(server.data, 'bad.sorabel');
      writeFileSync(path, JSON.stringify(content));
      const r = admin(server.data, 'publish-template', path);
      assert.equal(r.status, 1);
      assert.match(r.stderr, message);
    }
    assert.equal(admin(server.data, 'no-such-command').status, 2);
  });
});

// The headers of pictures of a given size: enough for the service to read the size, as a
// browser's canvas would write them.
function jpegOf(width, height) {
  const size = [height >> 8, height & 255, width >> 8, width & 255];
  return Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, ...Buffer.from('JFIF\0'), 1, 1, 0, 0, 1, 0, 1, 0, 0,
                      0xff, 0xc0, 0, 11, 8, ...size, 1, 1, 0x11, 0, 0xff, 0xd9]);
}
function pngOf(width, height) {
  const ihdr = Buffer.alloc(25);
  ihdr.writeUInt32BE(13, 0);
  ihdr.write('IHDR', 4, 'latin1');
  ihdr.writeUInt32BE(width, 8);
  ihdr.writeUInt32BE(height, 12);
  ihdr.set([8, 6, 0, 0, 0], 16);
  return Buffer.concat([MAGIC['image/png'].subarray(0, 8), ihdr]);
}
const dataUrl = (type, bytes) => `data:${type};base64,${bytes.toString('base64')}`;

describe('report.php', () => {
  test('files a report with its screenshot, which the admin can list and save', async () => {
    const a = await newAccount(server);
    const jpeg = jpegOf(1920, 1080);
    const r = await api(server, 'report.php', { token: a.token, body: {
      judul: 'Alert tidak muncul', isi: 'Sudah tes\ntapi kosong', info: 'Sorabel v2.5.0 · Linux',
      gambar: dataUrl('image/jpeg', jpeg) } });
    assert.deepEqual(r.json, { ok: true });
    const listed = admin(server.data, 'reports');
    assert.match(listed.stdout, /Alert tidak muncul/);
    assert.match(listed.stdout, new RegExp(a.email));
    assert.match(listed.stdout, /image\/jpeg/);
    const id = /#(\d+)[^\n]*\n  judul: Alert tidak muncul/.exec(listed.stdout)[1];
    const out = join(server.data, 'shot.jpg');
    assert.equal(admin(server.data, 'reports', 'image', id, out).status, 0);
    assert.deepEqual(readFileSync(out), jpeg);
    assert.equal(statSync(out).mode & 0o777, 0o600);
    assert.equal(admin(server.data, 'reports', 'image', '99999', join(server.data, 'none.jpg')).status, 1);

    // What the administrator is kept from: overwriting a file, writing through a link, and a
    // name that would open the screenshot as something else.
    const existing = join(server.data, 'existing.jpeg');
    writeFileSync(existing, 'keep me', { mode: 0o644 });
    const target = join(server.data, 'target.txt');
    writeFileSync(target, 'keep me too');
    const link = join(server.data, 'link.jpg');
    symlinkSync(target, link);
    const refusals = [
      [[existing], /exists; add --force to replace it/],
      [[link], /is a symbolic link; it is not followed/],
      [[link, '--force'], /is a symbolic link; it is not followed/],
      [[join(server.data, 'shot.html')], /screenshot is image\/jpeg; name the file \.jpg or \.jpeg/],
      [[join(server.data, 'shot')], /name the file \.jpg or \.jpeg/],
      [[join(server.data, 'shot.png')], /name the file \.jpg or \.jpeg/],
    ];
    for (const [args, message] of refusals) {
      const refused = admin(server.data, 'reports', 'image', id, ...args);
      assert.equal(refused.status, 1, args.join(' '));
      assert.match(refused.stderr, message, args.join(' '));
    }
    assert.equal(readFileSync(existing, 'utf8'), 'keep me');
    assert.equal(readFileSync(target, 'utf8'), 'keep me too');
    assert.ok(lstatSync(link).isSymbolicLink());
    assert.throws(() => statSync(join(server.data, 'shot.html')));
    assert.equal(admin(server.data, 'reports', 'image', id, existing, '--force').status, 0);
    assert.deepEqual(readFileSync(existing), jpeg);
    assert.equal(statSync(existing).mode & 0o777, 0o600);
    assert.equal(admin(server.data, 'reports', 'remove', id, '--force').status, 2);
    const pruned = admin(server.data, 'reports', 'prune', '0');
    assert.match(pruned.stdout, /^[1-9]\d* reports removed/);
    assert.doesNotMatch(admin(server.data, 'reports').stdout, /Alert tidak muncul/);
  });

  test('an empty title or text, or a screenshot that is not a picture, is refused', async () => {
    const a = await newAccount(server);
    const cases = [
      [{ judul: '  ', isi: 'x' }, 'Isi judul dan penjelasan dulu'],
      [{ judul: 'x', isi: '' }, 'Isi judul dan penjelasan dulu'],
      [{ judul: 'x'.repeat(151), isi: 'y' }, 'Judul maksimal 150 karakter'],
      [{ judul: 'x', isi: 'y', gambar: 'data:text/html;base64,PGI+' }, 'Screenshot tidak valid'],
      [{ judul: 'x', isi: 'y', gambar: 'data:image/jpeg;base64,AAAA' }, 'Screenshot tidak valid'],
      // The first bytes of a picture, then something else.
      [{ judul: 'x', isi: 'y', gambar: dataUrl('image/png', Buffer.concat([MAGIC['image/png'].subarray(0, 8),
        Buffer.from('<html><script>alert(1)</script>')])) }, 'Screenshot tidak valid'],
      [{ judul: 'x', isi: 'y', gambar: dataUrl('image/jpeg', Buffer.concat([MAGIC['image/jpeg'],
        Buffer.from('rest of the picture')])) }, 'Screenshot tidak valid'],
      [{ judul: 'x', isi: 'y', gambar: dataUrl('image/png', pngOf(0, 100)) }, 'Screenshot tidak valid'],
      [{ judul: 'x', isi: 'y', gambar: dataUrl('image/png', pngOf(30000, 30000)) }, 'Resolusi screenshot terlalu besar'],
      [{ judul: 'x', isi: 'y', gambar: dataUrl('image/jpeg', jpegOf(16385, 100)) }, 'Resolusi screenshot terlalu besar'],
    ];
    for (const [body, error] of cases) {
      const r = await api(server, 'report.php', { token: a.token, body });
      assert.equal(r.status, 400);
      assert.equal(r.json.error, error);
    }
    for (const gambar of [dataUrl('image/png', pngOf(16384, 4096)), dataUrl('image/jpeg', jpegOf(3840, 2160))]) {
      const r = await api(server, 'report.php', { token: a.token, body: { judul: 'x', isi: 'y', gambar } });
      assert.deepEqual(r.json, { ok: true });
    }
  });
});

describe('CORS', () => {
  test('the app origin and --allow-origin values are allowed, others not', async () => {
    for (const origin of [APP_ORIGIN, EXTRA_ORIGIN]) {
      const pre = await fetch(`${server.base}/api/me.php`, { method: 'OPTIONS', headers: {
        Origin: origin, 'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'authorization,content-type' } });
      assert.equal(pre.status, 204);
      assert.equal(pre.headers.get('access-control-allow-origin'), origin);
      assert.match(pre.headers.get('access-control-allow-headers'), /Authorization/);
      assert.match(pre.headers.get('access-control-allow-headers'), /Content-Type/);
      const get = await fetch(`${server.base}/api/app.php?v=1`, { headers: { Origin: origin } });
      assert.equal(get.headers.get('access-control-allow-origin'), origin);
    }
    const evil = 'https://evil.example';
    const pre = await fetch(`${server.base}/api/me.php`, { method: 'OPTIONS', headers: { Origin: evil } });
    assert.equal(pre.status, 403);
    const get = await fetch(`${server.base}/api/app.php?v=1`, { headers: { Origin: evil } });
    assert.equal(get.headers.get('access-control-allow-origin'), null);
  });
});

describe('pages and errors', () => {
  test('the overlay pages carry their type, nosniff and the content security policy', async () => {
    const a = await newAccount(server);
    for (const path of ['/overlay/', '/overlay/index.html', `/o/${a.user.overlayKey}`, '/overlay/chime.wav']) {
      const r = await fetch(server.base + path);
      assert.equal(r.status, 200, path);
      assert.equal(r.headers.get('x-content-type-options'), 'nosniff');
      assert.match(r.headers.get('content-security-policy'), /script-src 'self'; /);
      assert.match(r.headers.get('content-security-policy'), /frame-ancestors \*/);
    }
    assert.match((await fetch(`${server.base}/overlay/`)).headers.get('content-type'), /^text\/html/);
    assert.equal((await fetch(`${server.base}/overlay/chime.wav`)).headers.get('content-type'), 'audio/wav');
    for (const path of ['/nope', '/overlay/../../etc/passwd', '/overlay/%2e%2e/server', '/o/', '/api/nope.php']) {
      const r = await fetch(server.base + path);
      assert.equal(r.status, 404, path);
    }
    assert.equal((await api(server, 'nope.php')).json.error, 'Alamat tidak ditemukan');
    const slash = await fetch(`${server.base}/o/${a.user.overlayKey}/`, { redirect: 'manual' });
    assert.equal(slash.status, 301);
    assert.equal(new URL(slash.headers.get('location'), slash.url).pathname, `/o/${a.user.overlayKey}`);
  });

  test('widget addresses exist for the five kinds; pictures are cached and revalidated', async () => {
    const a = await newAccount(server);
    for (const kind of ['top', 'goal', 'queue', 'ticker', 'media']) {
      const r = await fetch(`${server.base}/w/${a.user.overlayKey}/${kind}`);
      assert.equal(r.status, 200, kind);
      const csp = r.headers.get('content-security-policy');
      assert.match(csp, /script-src 'self'; /);
      assert.match(csp, /frame-src https:\/\/www\.youtube-nocookie\.com/);
      // One folder deeper than /overlay/widget.html: its assets climb one level more.
      const html = await r.text();
      assert.match(html, /src="\.\.\/\.\.\/overlay\/widget\.js"/);
      assert.doesNotMatch(html, /"\.\.\/overlay\//);
    }
    assert.match(await (await fetch(`${server.base}/overlay/widget.html`)).text(), /src="\.\.\/overlay\/widget\.js"/);
    for (const path of [`/w/${a.user.overlayKey}/lain`, `/w/${a.user.overlayKey}/top/x`, '/w/top', '/assets/tema/tidak-ada.webp']) {
      assert.equal((await fetch(server.base + path)).status, 404, path);
    }

    const pic = await fetch(`${server.base}/assets/tema/neon.webp`);
    assert.equal(pic.status, 200);
    assert.equal(pic.headers.get('content-type'), 'image/webp');
    assert.equal(pic.headers.get('cache-control'), 'public, max-age=86400');
    const bytes = Buffer.from(await pic.arrayBuffer());
    assert.equal(bytes.subarray(8, 12).toString('latin1'), 'WEBP');
    const tag = pic.headers.get('etag');
    assert.match(tag, /^"[0-9a-f]{16}"$/);
    const again = await fetch(`${server.base}/assets/tema/neon.webp`, { headers: { 'If-None-Match': tag } });
    assert.equal(again.status, 304);
    assert.equal((await again.arrayBuffer()).byteLength, 0);
    const versioned = await fetch(`${server.base}/assets/tpl/neon-malam.webp?v=3`);
    assert.equal(versioned.status, 200);
    assert.equal(versioned.headers.get('cache-control'), 'public, max-age=31536000, immutable');
  });

  test('a wrong method gets 405, an oversized JSON body 413', async () => {
    const get = await api(server, 'login.php');
    assert.equal(get.status, 405);
    assert.equal(get.json.error, 'Metode permintaan tidak didukung');
    const a = await newAccount(server);
    const big = JSON.stringify({ ...a.settings, pad: 'x'.repeat(1024 * 1024) });
    const r = await api(server, 'settings.php', { token: a.token, body: big });
    assert.equal(r.status, 413);
    assert.equal(r.json.error, 'Data yang dikirim terlalu besar');
    assert.equal((await api(server, 'me.php', { token: a.token })).json.settings.pad, undefined);
  });

  test('requests that are not well-formed HTTP get a 400 and the service keeps going', async () => {
    const port = Number(new URL(server.base).port);
    const raw = (text) => new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => s.write(text));
      let data = '';
      s.on('data', (d) => { data += d; });
      s.on('close', () => resolve(data));
      s.on('error', () => resolve(data));
    });
    const cases = [
      'GARBAGE\r\n\r\n',
      'GET /api/app.php?v=%zz HTTP/1.1\r\nHost: x\r\n\r\n',
      'POST /api/login.php HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n',
      'POST /api/login.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n',
      `GET /api/app.php HTTP/1.1\r\nHost: x\r\nX-Big: ${'a'.repeat(20000)}\r\n\r\n`,
      'GET http://elsewhere/api/app.php HTTP/1.1\r\nHost: x\r\n\r\n',
    ];
    for (const c of cases) {
      const answer = await raw(c);
      assert.match(answer, /^HTTP\/1\.1 400 /, c.slice(0, 40));
      assert.match(answer, /"ok":false/);
    }
    assert.equal((await api(server, 'app.php?v=1')).json.ok, true);
  });

  test('--help documents every option; a bad option is refused', () => {
    const help = spawnSync(BIN, ['--help'], { encoding: 'utf8' });
    assert.equal(help.status, 0);
    for (const opt of ['--listen', '--data', '--db', '--public-url', '--allow-origin', '--config',
                       '--time-zone', '--auth-rate', '--upload-rate', '--max-connections',
                       '--max-per-client', '--max-streams', '--max-streams-per-account',
                       'admin publish-template', 'admin reports prune']) {
      assert.ok(help.stdout.includes(opt), opt);
    }
    const bad = spawnSync(BIN, ['--bogus'], { encoding: 'utf8' });
    assert.equal(bad.status, 2);
    assert.match(bad.stderr, /unknown option --bogus/);
    for (const [opt, value] of [['--max-connections', '0'], ['--max-streams', 'x'],
                                ['--max-per-client', '-1'], ['--upload-rate', 'fast']]) {
      const r = spawnSync(BIN, [opt, value], { encoding: 'utf8' });
      assert.equal(r.status, 2, opt);
      assert.match(r.stderr, new RegExp(opt), opt);
    }
    const zone = spawnSync(BIN, ['--time-zone', 'Mars/Olympus', '--data', tempDataDir()],
                           { encoding: 'utf8' });
    assert.equal(zone.status, 2);
    assert.match(zone.stderr, /unknown time zone/);
  });

  test('health.php answers 200 while the storage answers', async () => {
    const r = await api(server, 'health.php');
    assert.equal(r.status, 200);
    assert.deepEqual(r.json, { ok: true });
  });

  test('--db takes only PostgreSQL URIs and never prints the password', () => {
    const wrong = spawnSync(BIN, ['--db', 'mysql://x/y'], { encoding: 'utf8' });
    assert.equal(wrong.status, 2);
    assert.match(wrong.stderr, /--db wants a PostgreSQL URI/);
    // Port 1 on loopback: nothing listens there.
    const down = spawnSync(BIN, ['--db', 'postgres://sorabel:geheim@127.0.0.1:1/sorabel',
                                 '--listen', '127.0.0.1:0'], { encoding: 'utf8' });
    assert.equal(down.status, 1);
    assert.match(down.stderr, /cannot connect to postgres:\/\/sorabel:\*\*\*@127\.0\.0\.1:1/);
    assert.doesNotMatch(down.stderr, /geheim/);
  });

  test('--public-url builds the overlay address', async () => {
    const own = await startServer({ args: ['--public-url', 'https://overlay.example.com/'] });
    try {
      const a = await newAccount(own);
      assert.equal(a.user.overlayUrl, `https://overlay.example.com/o/${a.user.overlayKey}`);
    } finally {
      await own.dispose();
    }
  });
});
