// The widget, bug-report and account pages in the real app window (WebKitGTK): the welcome
// pop-up after sign-in, a queue entry added on the widget page, a bug report that names this
// machine's distribution (from the host's page-start script) and reaches the service, and an
// accent chosen; the pages captured from the screen in both modes and languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { startApp } from './harness.mjs';
import { startService, noService as skip, screenCapture, newAccount, signIn, type, serverBinary } from './service.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function prettyName() {
  for (const path of ['/etc/os-release', '/usr/lib/os-release']) {
    try {
      const m = /^PRETTY_NAME=(.*)$/m.exec(readFileSync(path, 'utf8'));
      if (m) return m[1].replace(/^["']|["']$/g, '');
    } catch {
      /* the next file */
    }
  }
  return 'Linux';
}

test('widget, bug and account pages work in the app window', { skip, timeout: 180000 }, async () => {
  const service = await startService();
  const account = await newAccount(service);
  const app = await startApp({ env: { SORABEL_API: service.api, XDG_CURRENT_DESKTOP: 'TestDesk' } });
  try {
    await signIn(app, account.email, undefined, { keepWelcome: true });
    // A new account is welcomed once; "Mengerti" closes it.
    await app.waitFor(() => document.querySelector('#modalRoot .modal-box') !== null, { timeoutMs: 5000 });
    assert.equal(await app.execute(() => document.querySelector('#modalRoot h2').textContent), 'Selamat datang di Sorabel! 🎉');
    await sleep(300);
    screenCapture('app-welcome-dark');
    await app.execute(() => document.querySelector('#modalRoot .modal-next').click());
    assert.equal(await app.execute(() => document.querySelector('#modalRoot .modal-box')), null);

    // The widget page: a queue entry added by hand reaches the service.
    await app.execute(() => document.querySelector('.nav-btn[data-p="widget"]').click());
    await app.execute(() => document.querySelector('#wtabs .wtab[data-w="queue"]').click());
    await app.execute(type, '#qName', 'Raka');
    await app.execute(type, '#qMsg', 'ML 12345678');
    await app.execute(() => document.querySelector('#qAdd').click());
    await app.waitFor(() => document.querySelectorAll('#qList .qrow').length === 1, { timeoutMs: 10000 });
    const queue = await service.call('queue.php', null, account.token);
    assert.deepEqual(queue.queue.map((e) => [e.name, e.msg]), [['Raka', 'ML 12345678']]);
    await sleep(1500); // the preview's delay and the widget page's first paint
    screenCapture('app-widget-queue-dark-id');

    // The bug report names the distribution and desktop the host put into the page.
    const system = await app.execute(() => window.SR_SYSTEM);
    assert.equal(system, `${prettyName()} · TestDesk`);
    await app.execute(() => document.querySelector('.nav-btn[data-p="bug"]').click());
    await app.execute(type, '#bJudul', 'Alert tidak muncul');
    await app.execute(type, '#bIsi', 'Dari jendela aplikasi.');
    await app.execute(() => document.querySelector('#bKirim').click());
    await app.waitFor(() => document.querySelector('#toast').textContent.startsWith('Laporan terkirim'), { timeoutMs: 10000 });
    assert.equal(await app.execute(() => document.querySelector('#bJudul').value), '');
    const reports = spawnSync(serverBinary, ['admin', 'reports', '--data', service.data], { encoding: 'utf8' });
    assert.ok(reports.stdout.includes(`Sorabel v`) && reports.stdout.includes(system), reports.stdout + reports.stderr);

    // The account page: an accent chosen, then both pages in the other mode and language.
    await app.execute(() => document.querySelector('.nav-btn[data-p="akun"]').click());
    await app.execute(() => document.querySelector('#palette .swatch[data-accent="ungu"]').click());
    assert.equal(await app.execute(() => getComputedStyle(document.documentElement).getPropertyValue('--or').trim()), '#8b5cf6');
    await sleep(500);
    screenCapture('app-akun-dark-id');
    await app.execute(() => document.querySelector('#darkTog').click());
    await app.execute(() => document.querySelector('header .lang-btn').click());
    await sleep(500);
    screenCapture('app-akun-light-en');
    await app.execute(() => document.querySelector('.nav-btn[data-p="widget"]').click());
    await app.execute(() => document.querySelector('#wtabs .wtab[data-w="ticker"]').click());
    await sleep(1500);
    screenCapture('app-widget-ticker-light-en');
    await app.execute(() => document.querySelector('.nav-btn[data-p="bug"]').click());
    await sleep(500);
    screenCapture('app-bug-light-en');
  } finally {
    await app.quit();
    await service.close();
  }
});
