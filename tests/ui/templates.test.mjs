// Templates: export to a .sorabel file, import into another account, the gallery of the
// administrators' and the built-in looks, against the real account service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import * as h from './harness.mjs';
import { PNG, WAV } from './media.mjs';

const suite = h.signedInSuite();

async function onEdit(opts) {
  const p = await suite.open(opts);
  await p.page.evaluate(() => go('edit'));
  await p.page.clock.runFor(400);
  return p;
}

async function waitToast(page, text) {
  await h.advanceUntil(page, (want) => document.querySelector('#toast').textContent === want, { arg: text, limit: 5000 });
}

async function stored(token) {
  return (await suite.call('me.php', null, token)).body;
}

async function fileBytes(key, kind) {
  const res = await fetch(`${suite.service.api}/api/file.php?k=${key}&kind=${kind}&v=1`);
  return res.ok ? Buffer.from(await res.arrayBuffer()) : null;
}

async function exportAs(page, name) {
  page.once('dialog', (d) => {
    assert.equal(d.message(), 'Nama template:');
    d.accept(name);
  });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#tplExport')]);
  return { fileName: download.suggestedFilename(), json: JSON.parse(readFileSync(await download.path(), 'utf8')) };
}

// Lets page time pass in steps, with real time between them for requests to go out.
async function pageTime(page, ms) {
  for (let spent = 0; spent < ms; spent += 100) {
    await page.clock.runFor(100);
    await page.waitForTimeout(20);
  }
}

async function importFile(page, text) {
  await page.setInputFiles('#tplImport', { name: 'look.sorabel', mimeType: 'application/json', buffer: Buffer.from(text) });
}

test('a look exported with its picture and sound arrives byte for byte in another account', { skip: suite.skip }, async () => {
  const a = await onEdit();
  let exported;
  try {
    await a.page.setInputFiles('#iconFile', { name: 'hero.png', mimeType: 'image/png', buffer: PNG });
    await h.advanceUntil(a.page, () => document.querySelector('#iconPrev img'));
    await a.page.setInputFiles('#soundFile', { name: 'ding.wav', mimeType: 'audio/wav', buffer: WAV });
    await h.advanceUntil(a.page, () => state.settings.customSound === 'audio/wav');
    assert.equal(await a.page.textContent('#soundInfo'), 'Memakai suara buatanmu ✓');
    await a.page.evaluate(() => (document.querySelector('#toast').textContent = ''));
    await a.page.fill('#edTitle', 'Makasih {nama}!');
    await a.page.click('#segAlign [data-v="right"]');
    await waitToast(a.page, 'Tersimpan ✓');

    a.page.once('dialog', (d) => {
      assert.equal(d.defaultValue(), 'Template Neon');
      d.accept('My Look!!');
    });
    const [download] = await Promise.all([a.page.waitForEvent('download'), a.page.click('#tplExport')]);
    assert.equal(download.suggestedFilename(), 'My Look.sorabel');
    exported = readFileSync(await download.path(), 'utf8');
    const file = JSON.parse(exported);
    assert.deepEqual([file.app, file.v, file.name, file.by], ['Sorabel', 1, 'My Look!!', 'Dewi Streamer']);
    assert.deepEqual(Object.keys(file.files), ['icon', 'sound']);
    assert.equal(file.files.icon.mime, 'image/png');
    assert.ok(Buffer.from(file.files.icon.data, 'base64').equals(PNG));
    assert.equal(file.files.sound.mime, 'audio/wav');
    assert.ok(Buffer.from(file.files.sound.data, 'base64').equals(WAV));
    const record = await a.page.evaluate(() => state.settings);
    const tplKeys = await a.page.evaluate(() => TPL_KEYS);
    assert.equal(tplKeys.length, 37);
    assert.deepEqual(file.settings, Object.fromEntries(tplKeys.filter((k) => k in record).map((k) => [k, record[k]])));
    assert.equal(file.settings.title, 'Makasih {nama}!');
    assert.equal('ttsMode' in file.settings || 'customIcon' in file.settings, false);
  } finally {
    await a.context.close();
  }

  const b = await onEdit({ name: 'Budi' });
  try {
    const uploads = [];
    b.page.on('request', (r) => r.url().includes('/api/upload.php') && uploads.push(new URL(r.url()).searchParams.get('kind')));
    await b.page.evaluate(() => (window.__sent.length = 0));
    await importFile(b.page, exported);
    await waitToast(b.page, 'Template dipakai ✓');
    assert.equal(await b.page.evaluate(() => $('#tplImport').files.length), 0, 'the picker is cleared for the next import');
    assert.deepEqual(uploads, ['icon', 'sound']);
    const me = await stored(b.token);
    const file = JSON.parse(exported);
    for (const [k, v] of Object.entries(file.settings)) assert.deepEqual(me.settings[k], v, k);
    assert.deepEqual([me.settings.customIcon, me.settings.customSound, me.settings.customBg || ''], ['image/png', 'audio/wav', '']);
    assert.ok((await fileBytes(me.user.overlayKey, 'icon')).equals(PNG));
    assert.ok((await fileBytes(me.user.overlayKey, 'sound')).equals(WAV));
    // The page holds what the service holds and handed it to the host.
    assert.deepEqual(await b.page.evaluate(() => state.settings), me.settings);
    const [session] = (await h.sent(b.page, 'session')).slice(-1);
    assert.deepEqual(session.cfg, me.settings);
    assert.equal(await b.page.getAttribute('#segAlign .on', 'data-v'), 'right');
    assert.equal(await b.page.inputValue('#edTitle'), 'Makasih {nama}!');

    // The same file again is applied again.
    await b.page.evaluate(() => (document.querySelector('#toast').textContent = ''));
    await importFile(b.page, exported);
    await waitToast(b.page, 'Template dipakai ✓');
    assert.deepEqual(uploads, ['icon', 'sound', 'icon', 'sound']);
  } finally {
    await b.context.close();
  }
});

test('file names of an export, a look without files, a cancelled prompt', { skip: suite.skip }, async () => {
  const p = await onEdit();
  try {
    const cases = [
      ['My Look!!', 'My Look.sorabel'],
      ['!!!', 'template.sorabel'],
      ['  Tema_ku-2  ', 'Tema_ku-2.sorabel'],
      ['Ninja 🥷 Hijau', 'Ninja  Hijau.sorabel'],
      ['', 'template.sorabel'],
    ];
    assert.deepEqual(await p.page.evaluate((names) => names.map(templateFileName), cases.map((c) => c[0])), cases.map((c) => c[1]));
    const { fileName, json } = await exportAs(p.page, '?!.,');
    assert.equal(fileName, 'template.sorabel');
    assert.deepEqual(json.files, {});
    assert.equal(json.settings.theme, 'neon');

    await p.page.evaluate(() => {
      window.__urls = 0;
      const real = URL.createObjectURL;
      URL.createObjectURL = (b) => (window.__urls++, real(b));
    });
    p.page.once('dialog', (d) => d.dismiss());
    await p.page.click('#tplExport');
    await p.page.clock.runFor(200);
    assert.equal(await p.page.evaluate(() => window.__urls), 0);
  } finally {
    await p.context.close();
  }
});

test('a template changes only look keys; a damaged file is refused and changes nothing', { skip: suite.skip }, async () => {
  const p = await onEdit();
  try {
    await p.page.evaluate(() => {
      state.settings.ttsMode = 'windows';
      state.settings.minAmount = 5000;
      save();
    });
    await waitToast(p.page, 'Tersimpan ✓');
    await importFile(
      p.page,
      JSON.stringify({ app: 'Sorabel', v: 1, settings: { theme: 'hantu', ttsMode: 'mati', minAmount: 99999, title: { x: 1 }, accent: '#abcdef' } })
    );
    await waitToast(p.page, 'Template dipakai ✓');
    let me = (await stored(p.token)).settings;
    assert.deepEqual([me.theme, me.accent, me.ttsMode, me.minAmount, me.title], ['hantu', '#abcdef', 'windows', 5000, '{nama} nyawer!']);

    // Files the service refuses (bytes that are not what they claim, text that is not Base64):
    // the rest of the look is applied and the closing toast says so.
    await importFile(
      p.page,
      JSON.stringify({
        app: 'Sorabel',
        settings: { theme: 'hantu', accent: '#123123' },
        files: {
          icon: { mime: 'image/png', data: Buffer.from('not a picture').toString('base64') },
          sound: { mime: 'audio/wav', data: '%%% not base64' },
        },
      })
    );
    await waitToast(p.page, 'Template dipakai, tapi gambar atau suaranya tidak tersimpan');
    me = (await stored(p.token)).settings;
    assert.deepEqual([me.accent, me.customIcon || '', me.customSound || ''], ['#123123', '', '']);

    const settingsCalls = [];
    p.page.on('request', (r) => /settings\.php|upload\.php/.test(r.url()) && settingsCalls.push(r.url()));
    const before = await p.page.evaluate(() => JSON.stringify(state.settings));
    const damaged = [
      '{"app":"Sorabel","settings":{"theme":"neon"',
      'not json at all',
      JSON.stringify({ app: 'Lain', settings: { theme: 'neon' } }),
      JSON.stringify({ app: 'Sorabel', settings: 'neon' }),
      JSON.stringify({ app: 'Sorabel' }),
      JSON.stringify([{ app: 'Sorabel', settings: {} }]),
    ];
    for (const text of damaged) {
      await p.page.evaluate(() => (document.querySelector('#toast').textContent = ''));
      await importFile(p.page, text);
      await waitToast(p.page, 'File bukan template Sorabel');
    }
    assert.deepEqual(settingsCalls, []);
    assert.equal(await p.page.evaluate(() => JSON.stringify(state.settings)), before);
    me = (await stored(p.token)).settings;
    assert.equal(me.theme, 'hantu');
  } finally {
    await p.context.close();
  }
});

test('a settings store waiting or on its way never lands after an applied template', { skip: suite.skip }, async () => {
  const p = await onEdit();
  try {
    const template = JSON.stringify({ app: 'Sorabel', v: 1, settings: { title: 'Dari template' }, files: {} });
    const stores = [];
    p.page.on('request', (r) => r.url().endsWith('/api/settings.php') && stores.push(JSON.parse(r.postData()).title));

    // Waiting its 500 ms: dropped, the template's store carries the change.
    await p.page.$eval('#edBgOpacity', (el) => {
      el.value = '0.5';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await p.page.fill('#edTitle', 'Ketikan lama');
    await importFile(p.page, template);
    await waitToast(p.page, 'Template dipakai ✓');
    await p.page.clock.runFor(1000);
    assert.deepEqual(stores, ['Dari template']);
    let me = await stored(p.token);
    assert.deepEqual([me.settings.title, me.settings.bgOpacity], ['Dari template', 0.5]);

    // On its way (held before it reaches the service): the template's store goes after it.
    const held = [];
    await p.page.route('**/api/settings.php', (r) => (held.length === 0 ? held.push(r) : r.continue()));
    await p.page.fill('#edTitle', 'Ketikan kedua');
    await pageTime(p.page, 600);
    assert.equal(held.length, 1);
    await p.page.evaluate(() => ($('#toast').textContent = ''));
    await importFile(p.page, template);
    await pageTime(p.page, 500);
    assert.deepEqual(stores, ['Dari template', 'Ketikan kedua'], 'the template waits for the store on its way');
    await held[0].continue();
    await waitToast(p.page, 'Template dipakai ✓');
    assert.deepEqual(stores, ['Dari template', 'Ketikan kedua', 'Dari template']);
    me = await stored(p.token);
    assert.equal(me.settings.title, 'Dari template');
  } finally {
    await p.context.close();
  }
});

test('the gallery: administrators first, filters, search, pages, and both kinds of "Pakai"', { skip: suite.skip }, async () => {
  const path = join(suite.service.data, 'ninja.sorabel');
  writeFileSync(
    path,
    JSON.stringify({
      app: 'Sorabel',
      v: 1,
      name: 'Ninja Hijau',
      by: 'Admin Sorabel',
      settings: { theme: 'ninja', accent: '#22c55e', title: '{nama} datang' },
      files: { icon: { mime: 'image/png', data: PNG.toString('base64') } },
    })
  );
  const pub = spawnSync(h.serverBinary, ['admin', 'publish-template', path, '--data', suite.service.data], { encoding: 'utf8' });
  assert.equal(pub.status, 0, pub.stderr);
  const p = await onEdit();
  try {
    const page = p.page;
    await h.advanceUntil(page, () => document.querySelectorAll('#tplList .tpl-card').length > 0);
    const builtin = (await suite.call('data.php?f=templates')).body;
    assert.ok(builtin.length >= 12);
    assert.equal(await page.textContent('#tplCount'), `(${builtin.length + 1})`);
    assert.deepEqual(await page.$$eval('#tplCat [data-tpl-cat]', (b) => b.map((x) => x.textContent)), [
      'Semua', 'Dari admin', '✨ Keren', '👻 Horor', '🎮 Game', '🧸 Imut',
    ]);
    const first = await page.$eval('#tplList .tpl-card', (c) => [c.querySelector('b').textContent, c.querySelector('small').textContent]);
    assert.deepEqual(first, ['Ninja Hijau', 'oleh Admin Sorabel']);
    const second = await page.$eval('#tplList .tpl-card:nth-child(2) small', (s) => s.textContent);
    assert.equal(second, await page.evaluate((id) => themeName(id), builtin[0].theme));

    await page.click('#tplCat [data-tpl-cat="horor"]');
    assert.equal(await page.textContent('#tplCount'), `(${builtin.filter((e) => e.cat === 'horor').length})`);
    await page.click('#tplCat [data-tpl-cat="semua"]');
    await page.fill('#tplCari', '  NINJA ');
    await h.advanceUntil(page, () => document.querySelector('#tplCount').textContent === '(2)');
    await page.fill('#tplCari', 'tidak ada yang begini');
    await h.advanceUntil(page, () => document.querySelector('#tplList .tpl-none'));
    assert.equal(await page.textContent('#tplList'), 'Belum ada template di galeri.');
    await page.fill('#tplCari', '');
    await h.screenshot(page, 'edit-gallery-dark');
    await page.click('.lang-btn >> nth=1');
    assert.equal(await page.textContent('#tplList .tpl-card small'), 'by Admin Sorabel');
    assert.equal(await page.textContent('#tplCat [data-tpl-cat="admin"]'), 'From admin');
    await page.click('.lang-btn >> nth=1');

    // 24 at a time.
    const paged = await page.evaluate(() => {
      const kept = TPL_ALL;
      TPL_ALL = Array.from({ length: 50 }, (_, i) => ({ id: 'x' + i, name: 'Look ' + i, theme: 'neon', cat: 'keren', settings: {}, admin: false }));
      const counts = [];
      loadTemplates();
      counts.push(document.querySelectorAll('#tplList .tpl-card').length, !$('#tplMore').classList.contains('hidden'));
      $('#tplMore').click();
      counts.push(document.querySelectorAll('#tplList .tpl-card').length);
      $('#tplMore').click();
      counts.push(document.querySelectorAll('#tplList .tpl-card').length, !$('#tplMore').classList.contains('hidden'));
      TPL_ALL = kept;
      return counts;
    });
    assert.deepEqual(paged, [24, true, 48, 50, false]);

    // A built-in entry lays the reset values under its settings: the old title and sizes go.
    await page.evaluate(() => {
      Object.assign(state.settings, { title: 'Judul lama', titleScale: 2, msgScale: 1.8, textAlign: 'right', textOverride: '#ff0000' });
      TPL_ALL.push({ id: 'cuma-tema', name: 'Cuma Tema', theme: 'hantu', cat: 'horor', settings: { theme: 'hantu' }, admin: false });
      $('#tplCari').value = 'Cuma Tema';
      loadTemplates();
    });
    await page.click('#tplList [data-tpl]');
    await waitToast(page, 'Template dipakai ✓');
    let me = (await stored(p.token)).settings;
    assert.deepEqual(
      [me.theme, me.title, me.titleScale, me.msgScale, me.textAlign, me.textOverride],
      ['hantu', '{nama} nyawer!', 1, 1, 'left', '']
    );
    assert.equal(await page.isDisabled('#tplList [data-tpl]'), false);

    // An administrators' entry is fetched whole, with its picture.
    await page.fill('#tplCari', 'Ninja Hijau');
    await h.advanceUntil(page, () => document.querySelector('#tplCount').textContent === '(1)');
    await page.evaluate(() => (document.querySelector('#toast').textContent = ''));
    await page.click('#tplList [data-tpl]');
    await waitToast(page, 'Template dipakai ✓');
    me = await stored(p.token);
    assert.deepEqual([me.settings.theme, me.settings.title, me.settings.customIcon], ['ninja', '{nama} datang', 'image/png']);
    assert.ok((await fileBytes(me.user.overlayKey, 'icon')).equals(PNG));
    await page.evaluate(() => go('tema'));
    assert.equal(await page.getAttribute('#themes .theme-card.on', 'data-theme'), 'ninja');

    // Taken out of the gallery meanwhile: "gagal", nothing changes.
    const before = await page.evaluate(() => JSON.stringify(state.settings));
    await page.evaluate(() => {
      go('edit');
      TPL_ALL[0].id = '999999';
    });
    await page.click('#tplList [data-tpl]');
    await waitToast(page, 'Gagal, periksa internet');
    assert.equal(await page.evaluate(() => JSON.stringify(state.settings)), before);
  } finally {
    await p.context.close();
  }
});

test('an unreachable gallery shows its empty line and is asked again next time', { skip: suite.skip }, async () => {
  const p = await suite.open();
  try {
    await p.page.route(/\/api\/(data\.php\?f=templates|templates\.php)/, (r) => r.abort());
    await p.page.evaluate(() => go('edit'));
    await h.advanceUntil(p.page, () => document.querySelector('#tplList .tpl-none'));
    assert.equal(await p.page.textContent('#tplCount'), '(0)');
    await p.page.unroute(/\/api\/(data\.php\?f=templates|templates\.php)/);
    await p.page.evaluate(() => go('edit'));
    await h.advanceUntil(p.page, () => document.querySelectorAll('#tplList .tpl-card').length >= 12);
  } finally {
    await p.context.close();
  }
});
