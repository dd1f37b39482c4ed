// Exports in the real app window: the web view saves the file, and the page then says which
// file went into which folder (a later export of the same name replaces the file); when the
// file cannot be written the page says so, in the panel's language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startApp } from './harness.mjs';
import { startService, noService as skip, screenCapture, newAccount, signIn, findFile } from './service.mjs';

const CSV = 'riwayat-sawer-sorabel.csv';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('an export toasts where its file went, or that saving failed', { skip, timeout: 180000 }, async () => {
  const service = await startService();
  const account = await newAccount(service);
  await service.call('push.php', { kind: 'donation', data: { donator: 'Rizky', amount: 50000, message: 'Gas!' } }, account.token);
  const app = await startApp({ env: { SORABEL_API: service.api } });
  // Presses "Ekspor CSV" and returns the toast that follows it.
  const exportCsv = async () => {
    await app.execute(() => {
      document.querySelector('#toast').textContent = '';
      document.querySelector('#hCsv').click();
    });
    return app.waitFor(() => document.querySelector('#toast').textContent, { timeoutMs: 20000 });
  };
  try {
    await signIn(app, account.email);
    await app.execute(() => document.querySelector('.nav-btn[data-p="riwayat"]').click());
    await app.waitFor(() => document.querySelectorAll('#hBody .del').length === 1, { timeoutMs: 20000 });

    const first = await exportCsv();
    const saved = findFile(app.home, CSV);
    assert.ok(saved, 'the file is on disk once the page is told');
    const folder = dirname(saved);
    assert.equal(first, `✓ ${CSV} tersimpan di folder ${folder}`);
    assert.match(readFileSync(saved, 'utf8'), /^\uFEFFWaktu,Nama,Jumlah,Pesan\n"[^"]+Z","Rizky","50000","Gas!"$/);
    await sleep(400);
    screenCapture('app-download-saved-dark');

    // A second export of the same name replaces the file instead of failing or adding a copy.
    writeFileSync(saved, 'old');
    assert.equal(await exportCsv(), first);
    assert.match(readFileSync(saved, 'utf8'), /^\uFEFFWaktu/);
    assert.deepEqual(readdirSync(folder).filter((n) => n.startsWith('riwayat')), [CSV]);

    // A folder where the file should go: the file cannot be written, and the page says so.
    rmSync(saved);
    mkdirSync(join(saved, 'inside'), { recursive: true });
    await app.execute(() => document.querySelector('header .lang-btn').click());
    await app.execute(() => document.querySelector('.mode-btn').click());
    const failed = await exportCsv();
    assert.equal(failed, `Couldn't save ${CSV} to ${folder} — check the free disk space and that folder's permissions.`);
    await sleep(400);
    screenCapture('app-download-failed-light-en');
  } finally {
    await app.quit();
    await service.close();
  }
});
