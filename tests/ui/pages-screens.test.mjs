// Screenshots of the home, history, alert, sound and notification pages in both modes and
// both languages, with donations in the list and the history; and in each, every text key the
// markup names exists in both languages and nothing spills out of the page sideways.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const suite = h.signedInSuite();
const skip = suite.skip;

const PAGES = ['beranda', 'riwayat', 'alert', 'suara', 'notif'];

test('the five pages in dark and light, Indonesian and English', { skip, timeout: 120000 }, async () => {
  const token = await h.newAccount(suite.service, 'Dewi Streamer');
  const donations = [
    { donator: 'Rizky', amount: 50000, message: 'Gas terus bang! 🔥' },
    { donator: 'Salsa', amount: 20000, message: '' },
    { donator: 'Om Sultan', amount: 1000000, message: 'Buat beli kopi ☕', media: { id: 'x', title: 'lagu' } },
  ];
  for (const d of donations) await suite.call('push.php', { kind: 'donation', data: { test: false, ...d } }, token);
  const { page, context } = await suite.open({ token, viewport: { width: 1280, height: 1000 } });
  try {
    await page.evaluate((list) => {
      for (const d of list) SR.onDonation(d);
      SR.onDonation({ donator: 'Budi Santoso', amount: 25000, message: 'Semangat terus live-nya bang! 🔥', test: true });
      SR.onVoices(['Andika|id-ID', 'Gadis|id-ID', 'David|en-US']);
      SR.onSpeechQueue({ dropped: 480, waiting: 20 });
    }, donations);
    for (const mode of ['dark', 'light']) {
      for (const lang of ['id', 'en']) {
        await page.evaluate(([m, l]) => {
          setMode(m);
          setLang(l);
        }, [mode, lang]);
        for (const p of PAGES) {
          await page.click(`.nav-btn[data-p="${p}"]`);
          if (p === 'riwayat') await h.advanceUntil(page, () => $$('#hBody tr').length === 3);
          await page.waitForTimeout(450); // the page's fade-in runs in real time
          const check = await h.pageLayoutCheck(page, p);
          assert.deepEqual(check.missing, [], `${p}: text keys without a text`);
          assert.ok(check.spill <= 0, `${p} (${lang}, ${mode}) is ${check.spill}px wider than the window`);
          await h.screenshot(page, `page-${p}-${mode}-${lang}`);
        }
      }
    }
  } finally {
    await context.close();
  }
});
