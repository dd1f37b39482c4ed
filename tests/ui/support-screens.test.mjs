// Screenshots of the widget, bug-report and account pages in both modes and both languages,
// with a filled queue, an attached screenshot, contacts and the update banner; and in each,
// every text key the markup names exists in both languages and nothing spills out sideways.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as h from './harness.mjs';

const skip = h.serverBinary ? false : 'SORABEL_SERVER is not set: the account service was not built';

let browser, site, service, configDir;
before(async () => {
  browser = await h.launch();
  site = await h.startStatic();
  if (skip) return;
  configDir = mkdtempSync(join(tmpdir(), 'sorabel-app-info-'));
  const config = join(configDir, 'app-info.json');
  writeFileSync(config, JSON.stringify({
    versiTerbaru: '9.9.9',
    linkUnduh: '/unduh',
    kontak: [
      { type: 'whatsapp', value: '+62 812 3456 7890', url: 'https://wa.me/6281234567890' },
      { type: 'email', value: 'halo@sorabel.example', url: 'mailto:halo@sorabel.example' },
      { type: 'discord', value: 'discord.gg/sorabel', url: 'https://discord.example/sorabel' },
      { type: 'line', value: '@sorabel', url: 'https://line.example/sorabel' },
    ],
  }));
  service = await h.startService(site.origin, ['--config', config]);
});
after(async () => {
  await browser?.close();
  await site?.close();
  await service?.close();
  if (configDir) rmSync(configDir, { recursive: true, force: true });
});

const SHOTS = [
  ['widget', 'queue'],
  ['widget', 'ticker'],
  ['bug', null],
  ['akun', null],
];

test('the widget, bug and account pages in dark and light, Indonesian and English', { skip, timeout: 120000 }, async () => {
  const token = await h.newAccount(service, 'Dewi Streamer');
  for (const [name, msg] of [['Raka', 'ML 12345678'], ['Nadia Putri', ''], ['Om Sultan', 'Valorant: sultan#id']]) {
    await h.serviceCall(service, 'queue.php', { act: 'tambah', name, msg }, token);
  }
  const me = await h.serviceCall(service, 'me.php', null, token);
  const p = await h.openPanel(browser, site.origin, {
    api: service.api,
    viewport: { width: 1280, height: 1000 },
    storage: { token, ['welcome_' + me.body.user.id]: true },
  });
  const { page, context } = p;
  try {
    await h.advanceUntil(page, h.visible('#main'));
    // A screenshot attached on the bug page, drawn by the page itself.
    await page.click('.nav-btn[data-p="bug"]');
    const b64 = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 640;
      c.height = 360;
      const g = c.getContext('2d');
      g.fillStyle = '#1e2130';
      g.fillRect(0, 0, 640, 360);
      g.fillStyle = '#ff6a00';
      g.fillRect(40, 40, 260, 120);
      return c.toDataURL('image/png').split(',')[1];
    });
    await page.setInputFiles('#bFile', { name: 'shot.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') });
    await page.waitForFunction(() => $('#bPrev img'), null, { polling: 50 });
    await page.fill('#bJudul', 'Alert tidak muncul di OBS');
    await page.fill('#bIsi', 'Sejak update tadi pagi alert tidak tampil, padahal tes dari beranda jalan.');

    for (const mode of ['dark', 'light']) {
      for (const lang of ['id', 'en']) {
        await page.evaluate(([m, l]) => {
          setMode(m);
          setLang(l);
        }, [mode, lang]);
        for (const [pageKey, tab] of SHOTS) {
          await page.click(`.nav-btn[data-p="${pageKey}"]`);
          if (tab) {
            await page.click(`#wtabs .wtab[data-w="${tab}"]`);
            if (tab === 'queue') await h.advanceUntil(page, () => $$('#qList .qrow').length === 3);
            await page.clock.runFor(800); // the preview's delay
            await page.waitForTimeout(600); // the widget page draws in real time
          }
          await page.waitForTimeout(450); // the page's fade-in runs in real time
          const check = await h.pageLayoutCheck(page, pageKey);
          assert.deepEqual(check.missing, [], `${pageKey}: text keys without a text`);
          assert.ok(check.spill <= 0, `${pageKey} (${lang}, ${mode}) is ${check.spill}px wider than the window`);
          await h.screenshot(page, `page-${pageKey}${tab ? '-' + tab : ''}-${mode}-${lang}`);
        }
      }
    }
  } finally {
    await context.close();
  }
});
