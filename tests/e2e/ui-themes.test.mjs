// The themes and editor pages in the real app window (WebKitGTK): a theme chosen on a card, a
// picture uploaded from the page, a template imported from a file and a gallery look applied
// all reach the account service; an export asks for its name in the app's own dialog and is
// saved on disk with its picture; both pages are captured from the screen in both modes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { startApp } from './harness.mjs';
import { startService, noService as skip, screenCapture, newAccount, signIn, findFile } from './service.mjs';

const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('themes, uploads and templates work in the app window', { skip, timeout: 180000 }, async () => {
  const service = await startService();
  const account = await newAccount(service);
  const settingsOf = async () => (await service.call('me.php', null, account.token)).settings;
  const app = await startApp({ env: { SORABEL_API: service.api } });
  try {
    await signIn(app, account.email);

    await app.execute(() => document.querySelector('.nav-btn[data-p="tema"]').click());
    await app.execute(() => document.querySelector('#cats [data-cat="horor"]').click());
    assert.equal(await app.execute(() => document.querySelectorAll('#themes .theme-card').length), 5);
    await app.execute(() => document.querySelector('#themes [data-theme="hantu"]').click());
    await app.waitFor(() => document.querySelector('#toast').textContent === 'Tersimpan ✓', { timeoutMs: 10000 });
    assert.equal((await settingsOf()).theme, 'hantu');
    await app.execute(() => document.querySelector('#cats [data-cat="semua"]').click());
    await sleep(600);
    screenCapture('app-tema-dark');

    // An upload as the picker hands it over: a File body with its type.
    await app.execute(() => document.querySelector('.nav-btn[data-p="edit"]').click());
    await app.executeAsync((b64, done) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      upload('icon', new File([bytes], 'hero.png', { type: 'image/png' })).then(() => done());
    }, PNG_BASE64);
    await app.waitFor(() => document.querySelector('#iconPrev img') !== null, { timeoutMs: 10000 });
    assert.equal((await settingsOf()).customIcon, 'image/png');

    // The export asks for a name in the app's own dialog (the page's prompt) and is saved on disk.
    await app.execute(() => setTimeout(() => document.querySelector('#tplExport').click(), 0));
    let asked = null;
    for (let i = 0; i < 200 && asked === null; i++) {
      asked = await app.promptText().catch(() => null);
      if (asked === null) await sleep(25);
    }
    assert.equal(asked, 'Nama template:');
    await app.answerDialog('Look Hantu!');
    let saved = null;
    for (let i = 0; i < 200 && !saved; i++) {
      await sleep(50);
      saved = findFile(app.home, 'Look Hantu.sorabel');
    }
    assert.ok(saved, 'the template file was saved under the home folder');
    // The page is told where it went.
    await app.waitFor(() => document.querySelector('#toast').textContent.startsWith('✓ Look Hantu.sorabel'), { timeoutMs: 10000 });
    assert.equal(await app.execute(() => document.querySelector('#toast').textContent), `✓ Look Hantu.sorabel tersimpan di folder ${dirname(saved)}`);
    let exported = null;
    for (let i = 0; i < 100 && exported === null; i++) {
      try {
        exported = JSON.parse(readFileSync(saved, 'utf8'));
      } catch {
        await sleep(50); // still being written
      }
    }
    assert.deepEqual([exported.app, exported.name, exported.by, exported.settings.theme], ['Sorabel', 'Look Hantu!', 'Dewi Streamer', 'hantu']);
    assert.equal(exported.files.icon.data, PNG_BASE64);

    // A template file read from disk, as the import picker hands it over.
    const template = { app: 'Sorabel', v: 1, name: 'Uji', settings: { theme: 'sakura', title: 'Makasih {nama}!', textAlign: 'center' } };
    await app.executeAsync((text, done) => {
      importTemplate({ files: [new File([text], 'uji.sorabel', { type: 'application/json' })], value: 'uji.sorabel' }).then(() => done());
    }, JSON.stringify(template));
    await app.waitFor(() => document.querySelector('#toast').textContent === 'Template dipakai ✓', { timeoutMs: 10000 });
    let s = await settingsOf();
    assert.deepEqual([s.theme, s.title, s.textAlign, s.customIcon], ['sakura', 'Makasih {nama}!', 'center', 'image/png']);

    // A built-in look from the gallery.
    await app.waitFor(() => document.querySelector('#tplList [data-tpl]') !== null, { timeoutMs: 15000 });
    await app.execute(() => {
      const i = TPL_ALL.findIndex((e) => e.id === 'retro-arcade');
      document.querySelector(`#tplList [data-tpl="${i}"]`).click();
    });
    await app.waitFor(() => state.settings.theme === 'retro' && document.querySelector('#toast').textContent === 'Template dipakai ✓', {
      timeoutMs: 10000,
    });
    s = await settingsOf();
    assert.deepEqual([s.theme, s.fontOverride, s.title], ['retro', 'Press Start 2P', '{nama} +1 UP']);
    await sleep(1500); // the preview frame reloads and takes the record
    screenCapture('app-edit-dark');
    await app.execute(() => document.querySelector('.content').scrollTo(0, 99999));
    await sleep(600);
    screenCapture('app-edit-templates-dark');

    await app.execute(() => document.querySelector('.mode-btn').click());
    await app.execute(() => document.querySelector('.content').scrollTo(0, 0));
    await sleep(600);
    screenCapture('app-edit-light');
    await app.execute(() => document.querySelector('.nav-btn[data-p="tema"]').click());
    await sleep(600);
    screenCapture('app-tema-light');
  } finally {
    await app.quit();
    await service.close();
  }
});
