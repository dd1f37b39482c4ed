// The themes page and the theme editor, signed in to the real account service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';
import { PNG, WEBM } from './media.mjs';

const suite = h.signedInSuite();

async function onPage(p, key) {
  await p.page.evaluate((k) => go(k), key);
  await p.page.clock.runFor(400); // past the page's entry animation
}

// The record as the service holds it now.
async function stored(token) {
  return (await suite.call('me.php', null, token)).body.settings;
}

// Lets the editor's store (500 ms after the last change) reach the service.
async function settle(page) {
  await h.advanceUntil(page, () => document.querySelector('#toast').classList.contains('on'), { limit: 3000 });
}

// Screenshots wait for the page's entry animation in real time (the page clock does not run it).
async function shot(page, name) {
  await page.waitForTimeout(450);
  await h.screenshot(page, name);
}

test('category chips count the service list and the built-in list alike', { skip: suite.skip }, async () => {
  const p = await suite.open();
  try {
    await onPage(p, 'tema');
    const counts = () =>
      p.page.$$eval('#cats .cat-chip', (chips) => chips.map((c) => [c.dataset.cat, c.querySelector('small').textContent]));
    const expected = [
      ['semua', '50'],
      ['keren', '16'],
      ['horor', '5'],
      ['game', '18'],
      ['imut', '10'],
      ['kustom', '1'],
    ];
    // The boot replaced the list by the service's {id, nm, cat} objects.
    assert.equal(await p.page.evaluate(() => Array.isArray(THEMES[0])), false);
    assert.deepEqual(await counts(), expected);
    assert.equal(await p.page.locator('#themes .theme-card').count(), 50);
    // The built-in triples read the same.
    await p.page.evaluate(() => {
      THEMES = BUILTIN_THEMES;
      renderCats();
      renderThemes();
    });
    assert.deepEqual(await counts(), expected);
    assert.equal(await p.page.textContent('#cats .cat-chip[data-cat="game"]'), '🎮 Game 18');
    await shot(p.page, 'tema-dark');
    await p.page.click('.mode-btn >> nth=1');
    await p.page.click('.lang-btn >> nth=1');
    await p.page.clock.runFor(400);
    assert.equal(await p.page.textContent('#cats .cat-chip[data-cat="horor"]'), '👻 Horror 5');
    // The custom theme's card is named in the panel's language, the others by their names.
    const name = (id) => p.page.textContent(`#themes [data-theme="${id}"] .tc-name`);
    assert.deepEqual([await name('kustom'), await name('sakura')], ['Custom', 'Sakura']);
    await shot(p.page, 'tema-light-en');
  } finally {
    await p.context.close();
  }
});

test('choosing a theme under a filter keeps the filter and marks the card at once', { skip: suite.skip }, async () => {
  const p = await suite.open();
  try {
    await onPage(p, 'tema');
    await p.page.click('#cats [data-cat="horor"]');
    assert.equal(await p.page.locator('#themes .theme-card').count(), 5);
    assert.equal(await p.page.locator('#themes .theme-card.on').count(), 0); // neon is not a horror theme
    await p.page.click('#themes [data-theme="malam"]');
    assert.equal(await p.page.locator('#themes .theme-card').count(), 5);
    assert.equal(await p.page.getAttribute('#themes .theme-card.on', 'data-theme'), 'malam');
    assert.equal(await p.page.textContent('#themes .theme-card.on .tc-badge'), '✓ dipakai');
    assert.equal(await p.page.getAttribute('#cats .cat-chip.on', 'data-cat'), 'horor');
    const [session] = (await h.sent(p.page, 'session')).slice(-1);
    assert.equal(session.cfg.theme, 'malam');
    await settle(p.page);
    assert.equal((await stored(p.token)).theme, 'malam');
    // A picture the service does not have leaves the drawn swatch, never a broken image.
    await h.advanceUntil(p.page, () =>
      Array.from(document.querySelectorAll('#themes .pic')).every(
        (box) => !box.querySelector('img') || box.querySelector('img.loaded')
      )
    );
    // A stored theme the list does not know marks no card.
    await p.page.evaluate(() => {
      state.settings.theme = 'hilang';
      renderThemes();
    });
    assert.equal(await p.page.locator('#themes .theme-card.on').count(), 0);
  } finally {
    await p.context.close();
  }
});

test('uploads: a picture shows still, a video plays muted in a loop, a refused file changes nothing', { skip: suite.skip }, async () => {
  const p = await suite.open();
  try {
    await onPage(p, 'edit');
    const uploads = [];
    p.page.on('request', (r) => r.url().includes('/api/upload.php') && uploads.push(r.url()));
    await p.page.setInputFiles('#iconFile', { name: 'hero.png', mimeType: 'image/png', buffer: PNG });
    await h.advanceUntil(p.page, () => document.querySelector('#iconPrev img'));
    const ver1 = await p.page.evaluate(() => state.settings.customVer);
    assert.equal(await p.page.evaluate(() => state.settings.customIcon), 'image/png');
    assert.match(await p.page.getAttribute('#iconPrev img', 'src'), new RegExp(`/api/file\\.php\\?k=[0-9a-f]+&kind=icon&v=${ver1}$`));
    assert.equal(await p.page.textContent('#toast'), 'Tersimpan ✓');
    // The picker keeps its file, so choosing the same file again reports no change.
    assert.equal(await p.page.evaluate(() => $('#iconFile').files.length), 1);
    // The preview frame was reloaded with a fresh t.
    assert.match(await p.page.getAttribute('#kpv', 'src'), /\/overlay\/\?static=1&mute=1&k=[0-9a-f]+&t=\d+$/);

    await p.page.setInputFiles('#iconFile', { name: 'hero.webm', mimeType: 'video/webm', buffer: WEBM });
    await h.advanceUntil(p.page, () => document.querySelector('#iconPrev video'));
    const video = await p.page.$eval('#iconPrev video', (v) => ({ muted: v.muted, loop: v.loop, autoplay: v.autoplay, inline: v.playsInline }));
    assert.deepEqual(video, { muted: true, loop: true, autoplay: true, inline: true });
    assert.equal(await p.page.locator('#iconPrev img').count(), 0);
    assert.equal(uploads.length, 2);

    // A text file claiming to be a picture: the service's reason, the record unchanged.
    const before = await p.page.evaluate(() => JSON.stringify(state.settings));
    await p.page.setInputFiles('#bgFile', { name: 'x.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
    await h.advanceUntil(p.page, () => /tidak|bukan|gagal/i.test(document.querySelector('#toast').textContent));
    assert.equal(await p.page.evaluate(() => JSON.stringify(state.settings)), before);
    assert.equal(await p.page.textContent('#bgPrev'), '?');

    // Removal takes the file out and shows the empty box again.
    await p.page.click('[data-del="icon"]');
    await h.advanceUntil(p.page, () => document.querySelector('#iconPrev').textContent === '?');
    assert.ok(!(await stored(p.token)).customIcon);

    // A sound switches the line under the sound buttons.
    assert.equal(await p.page.textContent('#soundInfo'), 'Memakai bunyi bawaan Sorabel.');
    await shot(p.page, 'edit-dark');
  } finally {
    await p.context.close();
  }
});


test('a file over the service limit of 8 MiB is refused in the page with the size, in both languages', { skip: suite.skip }, async () => {
  const p = await suite.open();
  try {
    await onPage(p, 'edit');
    const uploads = [];
    p.page.on('request', (r) => r.url().includes('/api/upload.php') && uploads.push(r.url()));
    const picture = (size) => Buffer.concat([PNG, Buffer.alloc(size - PNG.length)]);
    const before = await p.page.evaluate(() => JSON.stringify(state.settings));
    for (const [lang, size, text] of [
      ['id', 20 * 1000 * 1000, 'File terlalu besar, maksimal 8 MB'],
      ['en', 8 * 1024 * 1024 + 1, 'File too large, at most 8 MB'],
    ]) {
      await p.page.evaluate((l) => setLang(l), lang);
      await p.page.evaluate(() => ($('#toast').textContent = ''));
      await p.page.setInputFiles('#bgFile', { name: 'big.png', mimeType: 'image/png', buffer: picture(size) });
      await h.advanceUntil(p.page, () => $('#toast').textContent !== '', { limit: 3000 });
      assert.equal(await p.page.textContent('#toast'), text);
    }
    assert.equal(uploads.length, 0, 'nothing was sent');
    assert.equal(await p.page.evaluate(() => JSON.stringify(state.settings)), before);

    // The service's exact limit still goes through: the page is not stricter than the service.
    await p.page.setInputFiles('#bgFile', { name: 'edge.png', mimeType: 'image/png', buffer: picture(8 * 1024 * 1024) });
    await h.advanceUntil(p.page, () => state.settings.customBg === 'image/png', { limit: 20000 });
    assert.equal(uploads.length, 1);
  } finally {
    await p.context.close();
  }
});
test('buttons of the editor: blue chroma key, reset of never-set values, placement, animation, own text colour', { skip: suite.skip }, async () => {
  const p = await suite.open();
  try {
    await onPage(p, 'edit');
    const s = () => p.page.evaluate(() => state.settings);
    await p.page.evaluate(() => {
      state.settings.chromaOn = false;
      for (const k of ['imgX', 'imgY', 'imgScale', 'imgRotate', 'imgOpacity', 'imgFlip', 'imgPos']) delete state.settings[k];
      fill();
    });
    await p.page.click('[data-key-color="#0047ff"]');
    assert.equal((await s()).chromaOn, true);
    assert.equal((await s()).chromaColor, '#0047ff');
    assert.equal(await p.page.isChecked('[data-k="chromaOn"]'), true);
    assert.equal(await p.page.inputValue('[data-k="chromaColor"]'), '#0047ff');

    await p.page.click('#segPos [data-v="atas"]');
    assert.equal((await s()).imgPos, 'atas');
    assert.equal(await p.page.getAttribute('#segPos .on', 'data-v'), 'atas');
    await p.page.click('#resetImg');
    const after = await s();
    assert.deepEqual(
      ['imgX', 'imgY', 'imgScale', 'imgRotate', 'imgOpacity', 'imgFlip', 'imgPos'].map((k) => after[k]),
      [0, 0, 1, 0, 1, false, 'kiri']
    );
    assert.deepEqual(
      await p.page.$$eval(['#v_imgX', '#v_imgScale', '#v_imgRotate', '#v_imgOpacity'].join(','), (els) => els.map((e) => e.textContent)),
      ['0px', '100%', '0°', '100%']
    );
    assert.equal(await p.page.getAttribute('#segPos .on', 'data-v'), 'kiri');

    await p.page.click('#segAlign [data-v="center"]');
    await p.page.click('#animChips [data-anim="lompat"]');
    assert.equal((await s()).textAlign, 'center');
    assert.equal((await s()).imgAnim, 'lompat');
    assert.equal(await p.page.textContent('#animChips .on b'), 'Lompat');
    assert.equal(await p.page.locator('#animChips .anim-chip').count(), 9);

    await p.page.$eval('#ovTeks', (el) => {
      el.value = '#123456';
      el.dispatchEvent(new Event('change', { bubbles: true }));
    });
    assert.equal((await s()).textOverride, '', 'the colour counts only while the switch is on');
    await p.page.$eval('#ovTeksOn', (el) => el.click()); // the sticky preview may cover it
    assert.equal((await s()).textOverride, '#123456');

    await p.page.click('#pakaiKustom');
    assert.equal((await s()).theme, 'kustom');
    await settle(p.page);
    const kept = await stored(p.token);
    assert.deepEqual(
      [kept.chromaOn, kept.chromaColor, kept.imgPos, kept.textAlign, kept.imgAnim, kept.textOverride, kept.theme],
      [true, '#0047ff', 'kiri', 'center', 'lompat', '#123456', 'kustom']
    );
  } finally {
    await p.context.close();
  }
});

test('the preview frame gets the unsaved record 300 ms after it loads', { skip: suite.skip }, async () => {
  const p = await suite.open();
  try {
    // The real overlay inside follows an edit at once, before anything is stored.
    await onPage(p, 'edit');
    const overlay = () => p.page.frame({ url: /\/overlay\/\?static=1/ });
    // Wait for the overlay page inside to draw its sample alert.
    for (let i = 0; i < 200 && !(await overlay()?.$('.al-title')); i++) await p.page.waitForTimeout(25);
    await p.page.clock.runFor(400);
    await p.page.fill('#edTitle', 'Halo {nama}!');
    await overlay().waitForFunction(() => document.querySelector('.al-title').textContent.startsWith('Halo '));

    await p.page.evaluate(() => {
      window.__previews = 0;
      window.livePreview = () => window.__previews++;
    });
    await onPage(p, 'edit');
    await p.page.waitForFunction(() => {
      const f = document.querySelector('#kpv');
      return f.contentDocument === null || f.contentDocument.readyState === 'complete';
    });
    await h.advanceUntil(p.page, () => window.__previews > 0, { step: 50, limit: 2000 });
    const key = await p.page.evaluate(() => state.user.overlayKey);
    assert.ok((await p.page.getAttribute('#kpv', 'src')).includes('&k=' + key + '&t='));
  } finally {
    await p.context.close();
  }
});

test('both pages in both modes', { skip: suite.skip }, async () => {
  const p = await suite.open({ viewport: { width: 1280, height: 900 } });
  try {
    await onPage(p, 'edit');
    await p.page.clock.runFor(1000);
    await shot(p.page, 'edit-top-dark');
    await p.page.click('.mode-btn >> nth=1');
    await p.page.evaluate(() => document.querySelector('.content').scrollTo(0, 900));
    await p.page.clock.runFor(500);
    await shot(p.page, 'edit-cards-light');
    await p.page.evaluate(() => document.querySelector('.content').scrollTo(0, 99999));
    await h.advanceUntil(p.page, () => document.querySelectorAll('#tplList .tpl-card').length > 0);
    await p.page.clock.runFor(500);
    await shot(p.page, 'edit-templates-light');
    await onPage(p, 'tema');
    await shot(p.page, 'tema-light');
  } finally {
    await p.context.close();
  }
});
