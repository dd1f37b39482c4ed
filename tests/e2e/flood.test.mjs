// A flood through the real app under Xvfb: 500 alerts in one burst while the first is still
// being read aloud (a stand-in espeak-ng that speaks until killed). The reading queue stays
// within its bound of 20 and the home page says how many wait and how many were dropped; the
// desktop notifications come as a few, then one "…dan N sawer lainnya" for the rest; every
// alert still reaches the overlay; "Lewati semua" empties the queue and stops the voice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, sleep, alive, until, standInPrograms } from './harness.mjs';
import { serviceWithAccount, noService as skip, signIn, screenCapture } from './service.mjs';

const BURST = 500;

// The calls a stand-in program recorded: each one's arguments and process id, oldest first.
function calls(log, program) {
  return readdirSync(log)
    .filter((f) => f.startsWith(program + '-') && f.endsWith('.pid'))
    .sort()
    .map((f) => {
      const rec = join(log, f.slice(0, -'.pid'.length));
      return {
        argv: readFileSync(rec + '.argv', 'utf8').split('\0').slice(0, -1),
        pid: Number(readFileSync(rec + '.pid', 'utf8')),
      };
    });
}

test('a burst of 500 alerts: speech within its bound, counted on the page, notifications summed up, skip all', { skip, timeout: 180000 }, async () => {
  const fakes = standInPrograms(['espeak-ng', 'notify-send']);
  const log = fakes.log;
  const { service, account, overlay } = await serviceWithAccount();
  const app = await startApp({ env: { SORABEL_API: service.api, ...fakes.env } });
  try {
    await signIn(app, account.email);
    // Every sentence keeps the stand-in speaking until it is killed.
    await app.execute(() => {
      state.settings.ttsMode = 'windows';
      state.settings.ttsTemplate = 'SLOW {nama}';
      save();
    });
    // In bursts of 25: all 500 at once would open more connections to the service than it
    // lets one address hold, which is the outbox's business, not this test's.
    for (let from = 0; from < BURST; from += 25) {
      await app.execute((from) => {
        for (let i = from; i < from + 25; i++) srSend('test', { d: { donator: 'Penyawer ' + i, amount: 1000, message: 'pesan ' + i } });
      }, from);
      await sleep(50);
    }

    const utterances = () => calls(log, 'espeak-ng').filter((c) => c.argv[0] !== '--voices');
    const speaking = await until(() => utterances()[0], 'the first utterance');
    await until(() => overlay.donations.length === BURST, 'every alert at the overlay', 120000);
    // One is being spoken, 20 wait, the rest were dropped, oldest first.
    const queueLine = (line) =>
      app.waitFor(`return document.querySelector('#antrean').textContent === ${JSON.stringify(line)};`, { timeoutMs: 30000 });
    await queueLine(`Antrean baca: 20 menunggu · ${BURST - 21} terlama dibuang karena antrean penuh`);
    await app.waitFor(() => document.querySelectorAll('#hist .hrow').length === 200, { timeoutMs: 30000 });
    await sleep(800); // let the window repaint
    screenCapture('app-home-flood');

    // Five notifications a window of ten seconds, and one summary for the rest of it.
    const summaries = () => calls(log, 'notify-send').filter((c) => c.argv[3].startsWith('…dan '));
    await until(() => summaries().length > 0, 'the summary notification', 60000);
    await sleep(11000); // a window that was still open when the summary came has ended too
    const notes = calls(log, 'notify-send');
    const held = summaries().reduce((n, c) => n + Number(/^…dan ([\d.]+) sawer lainnya$/.exec(c.argv[3])[1].replace(/\./g, '')), 0);
    assert.equal(notes.length - summaries().length + held, BURST, 'each alert either notified or counted in a summary');
    // However slowly the burst came, each window shows five and sums the rest up in one.
    const shown = notes.length - summaries().length;
    assert.ok(shown <= 5 * (summaries().length + 1), `${shown} shown beside ${summaries().length} summaries`);
    assert.deepEqual(summaries()[0].argv.slice(0, 3), ['-a', 'Sorabel', '--']);

    await app.execute(() => document.querySelector('#lewatiSemua').click());
    await queueLine(`Antrean baca: 0 menunggu · ${BURST - 21} terlama dibuang karena antrean penuh`);
    await until(() => !alive(speaking.pid), 'the voice to stop');
    await sleep(2000); // longer than the pause before a next text
    assert.equal(utterances().length, 1, 'nothing left to read');
  } finally {
    await app.quit();
    await overlay.close();
    await service.close();
    fakes.remove();
  }
});
