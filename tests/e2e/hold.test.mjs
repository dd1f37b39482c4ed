// Held alerts through the real app, the real account service and a stand-in Saweria stream:
// with the header's pause on, three donations are listed (and notified) but neither reach the
// overlay nor are read; they survive a restart of the app, and resuming plays the three in
// order. In the hold-for-approval mode a donation with a message waits on the home page: the
// approved one reaches the overlay and is read, the rejected one reaches only the history.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, sleep, until, standInPrograms } from './harness.mjs';
import { serviceWithAccount, noService as skip, signIn, type, startStream, screenCapture } from './service.mjs';

// What the stand-in espeak-ng was given to read, oldest first.
function spoken(log) {
  return readdirSync(log)
    .filter((f) => f.startsWith('espeak-ng-') && f.endsWith('.pid'))
    .sort()
    .map((f) => join(log, f.slice(0, -'.pid'.length)))
    .filter((rec) => !readFileSync(rec + '.argv', 'utf8').startsWith('--voices'))
    .map((rec) => readFileSync(rec + '.stdin', 'utf8').trim());
}

// A tts member (empty): without one the stream marks the donation as a media one.
const donation = (donator, message = '') => ({ donator, amount: 5000, message, tts: '' });
const pauseLabel = () => document.querySelector('#pauseBtn').textContent;

test('paused alerts wait, survive a restart and play in order; approval shows one and keeps the other in the history', { skip, timeout: 240000 }, async () => {
  const fakes = standInPrograms(['espeak-ng', 'notify-send']);
  const { service, account, overlay } = await serviceWithAccount();
  const stream = await startStream();
  const env = { SORABEL_API: service.api, SORABEL_STREAM_URL: stream.url, ...fakes.env };
  let app = await startApp({ env });
  const home = app.home;
  const history = async () =>
    (await service.call('history.php?p=1&q=', null, account.token)).rows.map((r) => r.donator).sort();
  const connected = () => app.waitFor(() => document.querySelector('#status').textContent === 'Terhubung ke Saweria ✓', { timeoutMs: 30000 });
  try {
    await signIn(app, account.email);
    await app.execute(() => {
      state.settings.ttsMode = 'windows';
      state.settings.ttsTemplate = '{nama}';
      save();
    });
    await app.execute(() => document.querySelector('.nav-btn[data-p="saweria"]').click());
    await app.execute(type, '#streamKey', 'hold-key');
    await app.execute(() => document.querySelector('#simpanKey').click());
    await connected();
    await app.execute(() => document.querySelector('.nav-btn[data-p="beranda"]').click());

    await app.execute(() => document.querySelector('#pauseBtn').click());
    await app.waitFor(() => document.querySelector('#pauseBtn').classList.contains('on'));
    stream.send([donation('Satu')]);
    stream.send([donation('Dua')]);
    stream.send([donation('Tiga')]);
    await app.waitFor(() => document.querySelectorAll('#hist .hrow').length === 3, { timeoutMs: 20000 });
    await app.waitFor(() => document.querySelector('#pauseBtn').textContent.includes('3 menunggu'), { timeoutMs: 20000 });
    assert.equal(await app.execute(pauseLabel), '▶ Lanjutkan alert · 3 menunggu');
    await until(() => readdirSync(fakes.log).filter((f) => f.startsWith('notify-send-') && f.endsWith('.end')).length === 3, 'the notifications');
    await sleep(2000); // longer than the pause before speech: nothing may come
    assert.equal(overlay.donations.length, 0, 'the overlay holds them');
    assert.deepEqual(spoken(fakes.log), [], 'and so does speech');
    assert.deepEqual(await history(), []);
    await sleep(1500); // let the window repaint
    screenCapture('app-home-paused');

    // The app ends while they wait; started again, it holds them still.
    await app.quit();
    app = await startApp({ env, home });
    await app.waitFor(() => !document.querySelector('#main').classList.contains('hidden'), { timeoutMs: 30000 });
    await app.waitFor(() => document.querySelector('#pauseBtn').textContent === '▶ Lanjutkan alert · 3 menunggu', { timeoutMs: 20000 });
    await connected();

    await app.execute(() => document.querySelector('#pauseBtn').click());
    await until(() => overlay.donations.length === 3, 'the three alerts at the overlay');
    assert.deepEqual(overlay.donations.map((e) => e.data.donator), ['Satu', 'Dua', 'Tiga']);
    await until(() => spoken(fakes.log).length === 3, 'the three read aloud', 30000);
    assert.deepEqual(spoken(fakes.log), ['Satu', 'Dua', 'Tiga']);
    assert.deepEqual(await history(), ['Dua', 'Satu', 'Tiga']);
    await app.waitFor(() => document.querySelector('#pauseBtn').textContent === '⏸ Tahan alert');

    // Hold for approval: messages wait on the home page.
    await app.execute(() => document.querySelector('.nav-btn[data-p="alert"]').click());
    await app.execute(() => document.querySelector('#alHoldApproval').click());
    await app.execute(() => document.querySelector('.nav-btn[data-p="beranda"]').click());
    await sleep(300); // the setting's hand-over reaches the host before the donations do
    stream.send([donation('Baik', 'semangat terus'), donation('Usil', 'pesan yang tidak pantas')]);
    await app.waitFor(() => document.querySelectorAll('#approvalList .apr-row').length === 2, { timeoutMs: 20000 });
    assert.deepEqual(
      await app.execute(() => Array.from(document.querySelectorAll('#approvalList .apr-row .hmsg')).map((e) => e.textContent)),
      ['semangat terus', 'pesan yang tidak pantas']
    );
    await sleep(1500);
    screenCapture('app-home-approval');
    await app.execute(() => document.querySelector('#approvalList .apr-row:nth-child(1) [data-approve]').click());
    await app.execute(() => document.querySelector('#approvalList [data-reject]').click());
    await until(() => overlay.donations.length === 4, 'the approved alert at the overlay');
    for (let i = 0; i < 200 && (await history()).length < 5; i++) await sleep(100);
    assert.deepEqual(await history(), ['Baik', 'Dua', 'Satu', 'Tiga', 'Usil']);
    await until(() => spoken(fakes.log).length === 4, 'the approved one read aloud', 30000);
    await sleep(2000);
    assert.deepEqual(overlay.donations.map((e) => e.data.donator), ['Satu', 'Dua', 'Tiga', 'Baik'], 'the rejected one is never shown');
    assert.deepEqual(spoken(fakes.log), ['Satu', 'Dua', 'Tiga', 'Baik'], 'nor read');
    await app.waitFor(() => document.querySelectorAll('#approvalList .apr-row').length === 0);
  } finally {
    await app.quit();
    await overlay.close();
    await stream.close();
    await service.close();
    fakes.remove();
  }
});
