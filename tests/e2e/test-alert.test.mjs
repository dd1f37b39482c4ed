// A test alert through the real app: the streamer signs in, presses "Kirim tes" on the home
// page, and the host runs it through its donation road: the account service's overlay events
// carry it (marked as a test), the history stays empty, and it comes back to the page at the
// top of this run's list with the TES tag and outside the total. The window is captured from
// the screen, where WebDriver's own screenshot can show a stale frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startApp } from './harness.mjs';
import { startService, noService as skip, type, screenCapture, newAccount, signIn, findFile, listenOverlay } from './service.mjs';

test('a test alert from the home card reaches the overlay, not the history, and tops the list', { skip, timeout: 120000 }, async () => {
  const service = await startService();
  const account = await newAccount(service);
  const me = await service.call('me.php', null, account.token);
  const overlay = listenOverlay(service.api, me.user.overlayKey);
  const app = await startApp({ env: { SORABEL_API: service.api } });
  try {
    await signIn(app, account.email);
    // A real donation first, so the total shows the test stays out of it.
    await app.execute(() => SR.onDonation({ donator: 'Rizky', amount: 50000, message: 'Gas!', test: false }));

    await app.execute(type, '#tNama', 'Sari E2E');
    await app.execute(type, '#tJml', '15000');
    await app.execute(type, '#tPesan', 'halo dari tes');
    await app.execute(() => document.querySelector('#kirimTes').click());

    await app.waitFor(() => document.querySelectorAll('#hist .hrow').length === 2, { timeoutMs: 20000 });
    const top = await app.execute(() => {
      const row = document.querySelector('#hist .hrow');
      return {
        name: row.querySelector('b').textContent,
        tags: Array.from(row.querySelectorAll('.tag')).map((t) => t.textContent),
        amount: row.querySelector('.hamt').textContent,
        message: row.querySelector('.hmsg').textContent,
        total: document.querySelector('#total').textContent,
        count: document.querySelector('#count').textContent,
      };
    });
    assert.deepEqual(top, {
      name: 'Sari E2E',
      tags: ['TES'],
      amount: 'Rp15.000',
      message: 'halo dari tes',
      total: 'Rp50.000',
      count: '1',
    });

    for (let i = 0; i < 200 && overlay.donations.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal(overlay.donations.length, 1, 'the overlay got the test alert');
    const pushed = overlay.donations[0].data;
    assert.deepEqual([pushed.donator, pushed.amount, pushed.message, pushed.test], ['Sari E2E', 15000, 'halo dari tes', true]);
    const history = await service.call('history.php?p=1&q=', null, account.token);
    assert.deepEqual([history.ok, history.count], [true, 0], 'a test is never stored in the history');

    await new Promise((r) => setTimeout(r, 1500)); // let the window repaint
    screenCapture('app-home-test-alert');

    // The export is a file the streamer keeps: the web view saves the download on disk.
    await service.call('push.php', { kind: 'donation', data: { donator: 'Rizky', amount: 50000, message: 'Gas!' } }, account.token);
    await app.execute(() => document.querySelector('.nav-btn[data-p="riwayat"]').click());
    await app.waitFor(() => document.querySelectorAll('#hBody .del').length === 1, { timeoutMs: 20000 });
    await app.execute(() => document.querySelector('#hCsv').click());
    let saved = null;
    for (let i = 0; i < 200 && !saved; i++) {
      await new Promise((r) => setTimeout(r, 50));
      saved = findFile(app.home, 'riwayat-sawer-sorabel.csv');
    }
    assert.ok(saved, 'the CSV file was saved under the home folder');
    for (let i = 0; i < 100 && readFileSync(saved).length === 0; i++) await new Promise((r) => setTimeout(r, 50));
    const csv = readFileSync(saved, 'utf8');
    assert.match(csv, /^\uFEFFWaktu,Nama,Jumlah,Pesan\n"[^"]+Z","Rizky","50000","Gas!"$/);
  } finally {
    await app.quit();
    await overlay.close();
    await service.close();
  }
});
