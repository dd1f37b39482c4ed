// The support pages against the real account service: the bug report with its screenshot, the
// password change, the accent palette and dark mode, the developer contacts, the start-up
// pop-ups and the update banner (the last three from the service's app-info configuration).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import * as h from './harness.mjs';

const skip = h.serverBinary ? false : 'SORABEL_SERVER is not set: the account service was not built';

const KONTAK = [
  { type: 'whatsapp', value: '+62 812 0000', url: 'https://wa.me/628120000' },
  { type: 'email', value: 'dev@example.test', url: 'mailto:dev@example.test' },
  { type: 'line', value: '@sorabel<b>', url: 'https://line.example.test/sorabel' },
  { type: 'discord', value: 'no link', url: 'file:///etc/passwd' },
];
const POPUP = { aktif: true, id: 7, judul: 'Info <b>baru</b>', isi: 'Halo <i>semua</i>', tombol: 'Buka' };

let browser, site, service, linked, configDir;
before(async () => {
  browser = await h.launch();
  site = await h.startStatic();
  if (skip) return;
  configDir = mkdtempSync(join(tmpdir(), 'sorabel-app-info-'));
  const config = join(configDir, 'app-info.json');
  writeFileSync(config, JSON.stringify({ kontak: KONTAK, popup: POPUP, versiTerbaru: '9.9.9', linkUnduh: '/unduh' }));
  service = await h.startService(site.origin, ['--config', config]);
  const linkedConfig = join(configDir, 'linked.json');
  writeFileSync(linkedConfig, JSON.stringify({ popup: { ...POPUP, id: 'b-2', link: 'https://example.test/baca', gambar: '/assets/x.png' } }));
  linked = await h.startService(site.origin, ['--config', linkedConfig]);
});
after(async () => {
  await browser?.close();
  await site?.close();
  await service?.close();
  await linked?.close();
  if (configDir) rmSync(configDir, { recursive: true, force: true });
});

// A fresh account signed in on the main screen; its welcome pop-up counts as seen unless asked.
async function signedIn({ svc = service, welcome = false, storage = {} } = {}) {
  const token = await h.newAccount(svc);
  const me = await h.serviceCall(svc, 'me.php', null, token);
  const seen = welcome ? {} : { ['welcome_' + me.body.user.id]: true, popupSeen: POPUP.id };
  const p = await h.openPanel(browser, site.origin, { api: svc.api, storage: { token, ...seen, ...storage } });
  await h.advanceUntil(p.page, h.visible('#main'));
  return { ...p, token, user: me.body.user };
}

const toastText = (page) => page.evaluate(() => ($('#toast').classList.contains('on') ? $('#toast').textContent : ''));
const untilToast = (page) => h.advanceUntil(page, () => $('#toast').classList.contains('on'), { step: 50, limit: 13000 });

// The panel's own POSTs to one endpoint (the preview frames make GETs of their own).
function requestsTo(page, path) {
  const seen = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/' + path) seen.push(r.postData() ? JSON.parse(r.postData()) : null);
  });
  return seen;
}

// Picks a PNG of the given size in #bFile, drawn by the page itself.
async function attachPicture(page, width, height) {
  const b64 = await page.evaluate(([w, h]) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = '#c03';
    g.fillRect(0, 0, w, h);
    return c.toDataURL('image/png').split(',')[1];
  }, [width, height]);
  await page.setInputFiles('#bFile', { name: 'shot.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') });
  await page.waitForFunction(() => $('#bPrev img'), null, { polling: 50 });
}

const sizeOf = (page, dataUrl) =>
  page.evaluate((src) => new Promise((ok) => {
    const i = new Image();
    i.onload = () => ok([i.naturalWidth, i.naturalHeight]);
    i.src = src;
  }), dataUrl);

test('bug report: empty fields refused unsent; screenshots scaled to 1600 px at most; the info line', { skip }, async () => {
  const { page, context } = await signedIn();
  try {
    const sent = requestsTo(page, 'report.php');
    await page.click('.nav-btn[data-p="bug"]');
    for (const [judul, isi] of [['', 'isi'], ['  ', 'isi'], ['Judul', ' \n ']]) {
      await page.fill('#bJudul', judul);
      await page.fill('#bIsi', isi);
      await page.click('#bKirim');
      assert.equal(await toastText(page), 'Isi judul dan penjelasan dulu');
    }
    assert.equal(sent.length, 0);

    for (const [w, hgt, want] of [[3200, 1800, [1600, 900]], [800, 600, [800, 600]]]) {
      await attachPicture(page, w, hgt);
      await page.fill('#bJudul', 'Alert tidak muncul');
      await page.fill('#bIsi', 'Sudah dicoba dua kali.');
      await page.evaluate(() => ($('#toast').textContent = ''));
      await page.click('#bKirim');
      await page.waitForFunction(() => $('#toast').textContent.startsWith('Laporan terkirim'), null, { polling: 50 });
      const body = sent.at(-1);
      assert.match(body.gambar, /^data:image\/jpeg;base64,/);
      assert.deepEqual(await sizeOf(page, body.gambar), want, `${w}×${hgt}`);
      assert.equal(body.judul, 'Alert tidak muncul');
      assert.match(body.info, /^Sorabel v2\.5\.0 · .+ · tema neon · Belum ada stream key$/);
      assert.deepEqual([await page.inputValue('#bJudul'), await page.inputValue('#bIsi'), await page.textContent('#bPrev')], ['', '', '📷']);
    }
    // Without a screenshot "gambar" is empty; the host's system line takes the platform's place.
    await page.evaluate(() => (window.SR_SYSTEM = 'Debian GNU/Linux 12 (bookworm) · GNOME'));
    await page.fill('#bJudul', 'Tanpa gambar');
    await page.fill('#bIsi', 'x');
    await page.click('#bKirim');
    await page.waitForFunction(() => $('#bJudul').value === '', null, { polling: 50 });
    assert.equal(sent.at(-1).gambar, '');
    assert.equal(sent.at(-1).info, 'Sorabel v2.5.0 · Debian GNU/Linux 12 (bookworm) · GNOME · tema neon · Belum ada stream key');
    const listed = spawnSync(h.serverBinary, ['admin', 'list-reports', '--data', service.data], { encoding: 'utf8' });
    assert.match(listed.stdout, /Alert tidak muncul/);
    assert.match(listed.stdout, /Tanpa gambar/);
  } finally {
    await context.close();
  }
});

test('bug report refusals keep the fields: the service error (in the panel language) or gagal', { skip }, async () => {
  const { page, context } = await signedIn({ storage: { lang: 'en' } });
  try {
    await page.click('.nav-btn[data-p="bug"]');
    await page.fill('#bJudul', 'Panjang');
    await page.fill('#bIsi', 'x'.repeat(10001));
    await page.click('#bKirim');
    await untilToast(page);
    assert.equal(await toastText(page), 'The description is too long');
    assert.equal(await page.inputValue('#bJudul'), 'Panjang');
    assert.equal(await page.isDisabled('#bKirim'), false);

    await page.route('**/api/report.php', (r) => r.abort('connectionrefused'));
    await page.fill('#bIsi', 'pendek');
    await page.click('#bKirim');
    await page.waitForFunction(() => $('#toast').textContent === 'Failed, check your internet', null, { polling: 50 });
    assert.equal(await page.inputValue('#bIsi'), 'pendek');
  } finally {
    await context.close();
  }
});

test('password change: weak refused unsent, a wrong current one keeps the session, the right one changes it', { skip }, async () => {
  const { page, context, user } = await signedIn();
  try {
    const sent = requestsTo(page, 'password.php');
    await page.click('.nav-btn[data-p="akun"]');
    assert.equal(await page.textContent('#aNama'), user.name);
    assert.equal(await page.textContent('#aEmail'), user.email);
    await page.fill('#pOld', 'Rahasia123');
    await page.fill('#pNew', 'lemahsekali');
    await page.click('#pBtn');
    assert.equal(await toastText(page), 'Password belum memenuhi syarat');
    assert.equal(sent.length, 0);

    await page.fill('#pOld', 'Salah1234');
    await page.fill('#pNew', 'BaruSekali9');
    await page.click('#pBtn');
    await page.waitForFunction(() => $('#toast').textContent === 'Password lama salah', null, { polling: 50 });
    assert.ok(await page.evaluate(h.visible('#main')), 'still signed in');
    assert.deepEqual(await h.sent(page, 'logout'), []);
    assert.equal(await page.inputValue('#pOld'), 'Salah1234');

    await page.fill('#pOld', 'Rahasia123');
    await page.click('#pBtn');
    await page.waitForFunction(() => $('#toast').textContent === 'Password diganti ✓', null, { polling: 50 });
    assert.deepEqual([await page.inputValue('#pOld'), await page.inputValue('#pNew')], ['', '']);
    assert.deepEqual(sent.at(-1), { old: 'Rahasia123', new: 'BaruSekali9' });
    const login = await h.serviceCall(service, 'login.php', { email: user.email, password: 'BaruSekali9' });
    assert.equal(login.body.ok, true);
  } finally {
    await context.close();
  }
});

test('accent: a stale name paints orange with nothing marked; a choice is applied and stored; dark-mode switch', { skip }, async () => {
  const { page, context } = await signedIn({ storage: { accent: 'nila' } });
  try {
    const vars = () => page.evaluate(() => ['--or', '--or2', '--pink', '--glow'].map((v) => getComputedStyle(document.documentElement).getPropertyValue(v).trim()));
    await page.click('.nav-btn[data-p="akun"]');
    assert.deepEqual(await vars(), ['#ff6a00', '#ff9a3d', '#e8254f', '#ff6a0040']);
    assert.deepEqual(await page.$$eval('#palette .swatch', (b) => b.map((x) => x.title)), ['oranye', 'ungu', 'biru', 'hijau', 'pink', 'emas', 'merah']);
    assert.equal(await page.$$eval('#palette .swatch.on', (b) => b.length), 0);
    await page.click('#palette .swatch[data-accent="biru"]');
    assert.deepEqual(await vars(), ['#2563eb', '#60a5fa', '#06b6d4', '#2563eb40']);
    assert.deepEqual(await page.$$eval('#palette .swatch.on', (b) => b.map((x) => x.title)), ['biru']);
    assert.equal(await page.evaluate(() => localStorage.getItem('sr_accent')), '"biru"');
    assert.match(await page.$eval('#palette .swatch.on', (b) => b.style.background), /linear-gradient\(135deg, rgb\(96, 165, 250\), rgb\(37, 99, 235\) 60%, rgb\(6, 182, 212\)\)/);

    assert.equal(await page.isChecked('#darkTog'), true);
    await page.click('#darkTog');
    assert.equal(await page.evaluate(() => [document.documentElement.dataset.mode, localStorage.getItem('sr_mode')].join()), 'light,"light"');
    assert.equal(await page.textContent('header .mode-btn'), '☾');
    await page.click('header .mode-btn');
    assert.equal(await page.isChecked('#darkTog'), true, 'the switch follows the header button');

    // The next start applies the stored palette before anything is drawn.
    await page.reload();
    await h.advanceUntil(page, h.visible('#main'));
    assert.deepEqual((await vars())[0], '#2563eb');
  } finally {
    await context.close();
  }
});

test('contacts: known kinds in their colours with their icons, an unknown one grey with the envelope', { skip }, async () => {
  const { page, context } = await signedIn();
  try {
    await page.click('.nav-btn[data-p="akun"]');
    const chips = await page.$$eval('#contacts .contact', (c) =>
      c.map((x) => {
        const ic = x.querySelector('.contact-ic');
        return [x.querySelector('b').textContent, x.querySelector('small').textContent, ic.style.backgroundColor, ic.style.maskImage || ic.style.webkitMaskImage];
      })
    );
    assert.deepEqual(chips.map((c) => c.slice(0, 3)), [
      ['WhatsApp', '+62 812 0000', 'rgb(37, 211, 102)'],
      ['Email', 'dev@example.test', 'rgb(234, 67, 53)'],
      ['line', '@sorabel<b>', 'rgb(136, 136, 136)'],
      ['Discord', 'no link', 'rgb(88, 101, 242)'],
    ]);
    assert.match(chips[0][3], /simple-icons@13\/icons\/whatsapp\.svg/);
    assert.match(chips[1][3], /^url\("data:image\/svg\+xml,/);
    assert.equal(chips[2][3], chips[1][3], 'line gets the envelope');
    assert.match(decodeURIComponent(chips[1][3]), /<rect x="2" y="5" width="20" height="14"\/><path d="M2 5l10 8 10-8"\/>/);

    for (const i of [0, 1, 2, 3]) await page.click(`#contacts .contact:nth-child(${i + 1})`, { force: true });
    assert.deepEqual((await h.sent(page, 'open')).map((m) => m.url), [KONTAK[0].url, KONTAK[1].url, KONTAK[2].url], 'a file address is never opened');
    assert.ok(await page.evaluate(h.visible('#kontakCard')));
  } finally {
    await context.close();
  }
});

test('contacts: a service that lists none shows no empty contact card', { skip }, async () => {
  const { page, context } = await signedIn({ svc: linked, storage: { popupSeen: 'b-2' } });
  try {
    await page.click('.nav-btn[data-p="akun"]');
    assert.equal(await page.evaluate(h.visible('#kontakCard')), false);
    assert.ok(await page.evaluate(h.visible('#aNama')), 'the rest of the page shows');
  } finally {
    await context.close();
  }
});

test('pop-ups: announcement then welcome; no link, no extra button; closing on the first slide marks both', { skip }, async () => {
  const { page, context, user } = await signedIn({ welcome: true });
  try {
    await page.clock.runFor(450);
    assert.equal(await page.$('#modalRoot .modal-box'), null, 'not before 500 ms');
    await page.clock.runFor(100);
    assert.equal(await page.textContent('#modalRoot h2'), 'Info <b>baru</b>');
    assert.equal(await page.textContent('#modalRoot .modal-body'), 'Halo <i>semua</i>');
    assert.equal(await page.$('#modalRoot .modal-extra'), null);
    assert.equal(await page.$$eval('#modalRoot .dot-s', (d) => d.map((x) => x.className).join()), 'dot-s on,dot-s');
    assert.equal(await page.textContent('#modalRoot .modal-next'), 'Lanjut');
    await h.screenshot(page, 'popup-id-dark');
    await page.mouse.click(10, 10); // the dimmed backdrop
    assert.equal(await page.$('#modalRoot .modal-back'), null);
    assert.deepEqual(await page.evaluate((id) => [localStorage.getItem('sr_popupSeen'), localStorage.getItem('sr_welcome_' + id)], user.id), ['7', 'true']);

    await page.reload();
    await h.advanceUntil(page, h.visible('#main'));
    await page.clock.runFor(1000);
    assert.equal(await page.$('#modalRoot .modal-box'), null, 'both seen: nothing shows');
  } finally {
    await context.close();
  }
});

test('pop-ups: the extra button opens the link; Next, then Got it closes; a click inside the box does not', { skip }, async () => {
  const { page, context, user } = await signedIn({ svc: linked, welcome: true, storage: { lang: 'en' } });
  try {
    await page.clock.runFor(600);
    assert.equal(await page.$eval('#modalRoot .modal-pic', (i) => i.getAttribute('src')), linked.api + '/assets/x.png');
    await page.click('#modalRoot .modal-extra');
    assert.deepEqual(await h.sent(page, 'open'), [{ cmd: 'open', url: 'https://example.test/baca' }]);
    await page.click('#modalRoot .modal-body');
    assert.notEqual(await page.$('#modalRoot .modal-box'), null);
    await page.click('#modalRoot .modal-next');
    assert.equal(await page.textContent('#modalRoot h2'), 'Welcome to Sorabel! 🎉');
    assert.match(await page.innerHTML('#modalRoot .modal-body'), /<ol><li>Open the <b>Connect Saweria<\/b> page/);
    assert.equal(await page.textContent('#modalRoot .modal-next'), 'Got it');
    await h.screenshot(page, 'popup-welcome-en-dark');
    await page.click('#modalRoot .modal-next');
    assert.equal(await page.$('#modalRoot .modal-back'), null);
    assert.deepEqual(await page.evaluate((id) => [localStorage.getItem('sr_popupSeen'), localStorage.getItem('sr_welcome_' + id)], user.id), ['"b-2"', 'true']);
  } finally {
    await context.close();
  }
});

test('pop-ups: an announcement without an id shows once, and again only when its words change', { skip }, async () => {
  const { page, context } = await signedIn({ storage: { popupSeen: 0 } });
  try {
    // The service's own answer with the announcement's id taken out (or its text changed).
    let isi = POPUP.isi;
    await page.route('**/api/app.php*', async (route) => {
      const info = await (await route.fetch()).json();
      delete info.popup.id;
      info.popup.isi = isi;
      await route.fulfill({ json: info, headers: { 'Access-Control-Allow-Origin': '*' } });
    });
    const shownAfterStart = async () => {
      await page.reload();
      await h.advanceUntil(page, h.visible('#main'));
      await page.clock.runFor(600);
      const box = await page.$('#modalRoot .modal-box');
      if (box) await page.click('#modalRoot .modal-next');
      return box !== null;
    };
    assert.equal(await shownAfterStart(), true);
    assert.equal(await shownAfterStart(), false, 'seen: not on the next start');
    isi = 'Pengumuman baru';
    assert.equal(await shownAfterStart(), true, 'new words: shown once more');
    assert.equal(await shownAfterStart(), false);
  } finally {
    await context.close();
  }
});

test('update banner: shown with the newest version, its link opens the download address', { skip }, async () => {
  const { page, context } = await signedIn();
  try {
    assert.ok(await page.evaluate(h.visible('#updBanner')));
    assert.equal(await page.textContent('#updBanner'), '🚀 Versi baru 9.9.9 tersedia. Unduh sekarang');
    await page.click('#updLink');
    assert.deepEqual(await h.sent(page, 'open'), [{ cmd: 'open', url: service.api + '/unduh' }]);
    await page.click('header .lang-btn');
    assert.equal(await page.textContent('#updBanner'), '🚀 New version 9.9.9 available. Download now');
  } finally {
    await context.close();
  }
  // No update announced (the plain service's record): no banner.
  const plain = await signedIn({ svc: linked });
  try {
    assert.equal(await plain.page.evaluate(h.visible('#updBanner')), false);
  } finally {
    await plain.context.close();
  }
});

test('a new overlay key: asked first, then the home and widget addresses move and the old key stops', { skip }, async () => {
  const { page, context, user } = await signedIn();
  try {
    const sent = requestsTo(page, 'overlay.php');
    let accept = false;
    page.on('dialog', (d) => (accept ? d.accept() : d.dismiss()));
    await page.click('.nav-btn[data-p="akun"]');
    await page.click('#newKey');
    assert.equal(sent.length, 0, 'declined: nothing sent');
    accept = true;
    await page.click('#newKey');
    await page.waitForFunction(() => $('#toast').textContent.startsWith('Alamat overlay baru siap'), null, { polling: 50 });
    const now = await page.evaluate(() => state.user);
    assert.notEqual(now.overlayKey, user.overlayKey);
    assert.equal(await page.inputValue('#url'), now.overlayUrl);
    assert.equal(await page.getAttribute('#pv', 'src'), now.overlayUrl + '?mute=1');
    assert.equal((await h.sent(page, 'session')).at(-1).token.length > 20, true);
    const old = await fetch(service.api + '/api/overlay.php?k=' + user.overlayKey);
    assert.equal(old.status, 404);
    await page.click('.nav-btn[data-p="widget"]');
    assert.equal(await page.inputValue('#wUrl'), `${service.api}/w/${now.overlayKey}/top`);
  } finally {
    await context.close();
  }
});

test('bug report: an unreadable file keeps the screenshot attached and says so; a report waits for the scaling', { skip }, async () => {
  const { page, context } = await signedIn();
  try {
    const sent = requestsTo(page, 'report.php');
    await page.click('.nav-btn[data-p="bug"]');
    for (const [lang, text] of [['id', 'Gambar ini tidak bisa dibaca; lampiran tidak berubah'], ['en', "This picture can't be read; the attachment is unchanged"]]) {
      await page.evaluate((l) => setLang(l), lang);
      await page.evaluate(() => ($('#toast').textContent = ''));
      await page.setInputFiles('#bFile', { name: 'notes.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
      await page.waitForFunction(() => $('#toast').textContent !== '', null, { polling: 50 });
      assert.equal(await page.textContent('#toast'), text);
      assert.equal(await page.textContent('#bPrev'), '📷', 'nothing attached before, nothing now');
    }
    await attachPicture(page, 800, 600);
    const attached = await page.evaluate(() => bugImg);
    await page.setInputFiles('#bFile', { name: 'notes.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
    await page.waitForFunction(() => $('#toast').textContent.startsWith('This picture'), null, { polling: 50 });
    assert.equal(await page.evaluate(() => bugImg), attached);
    assert.equal(await page.getAttribute('#bPrev img', 'src'), attached);

    // The next picture's scaling is held until the report has been asked for: it goes with
    // that picture, not the one before and not none.
    await page.evaluate(() => {
      const scale = screenshotFrom;
      window.screenshotFrom = (file) => new Promise((done) => (window.__scaleNow = () => done(scale(file))));
    });
    const b64 = await page.evaluate(() => {
      const c = document.createElement('canvas');
      [c.width, c.height] = [3200, 1800];
      return c.toDataURL('image/png').split(',')[1];
    });
    await page.setInputFiles('#bFile', { name: 'shot.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') });
    await page.fill('#bJudul', 'Judul');
    await page.fill('#bIsi', 'Isi');
    await page.click('#bKirim');
    await page.waitForTimeout(100);
    assert.equal(sent.length, 0, 'waits for the picture');
    assert.equal(await page.isDisabled('#bKirim'), true);
    await page.evaluate(() => window.__scaleNow());
    await page.waitForFunction(() => $('#bJudul').value === '', null, { polling: 50 });
    assert.equal(sent.length, 1);
    assert.deepEqual(await sizeOf(page, sent[0].gambar), [1600, 900]);
  } finally {
    await context.close();
  }
});
