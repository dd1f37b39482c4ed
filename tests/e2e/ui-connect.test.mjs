// The control panel in the real app window: a streamer signs up against the real account
// service, pastes a Saweria widget address on the Saweria page, and the host connects to a
// stand-in Saweria event stream on loopback; both status pills then read connected.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';
import { startService, noService as skip, type, startStream } from './service.mjs';

test('sign up, paste the widget address, and both pills read connected', { skip, timeout: 120000 }, async () => {
  const service = await startService();
  const stream = await startStream();
  const app = await startApp({ env: { SORABEL_API: service.api, SORABEL_STREAM_URL: stream.url } });
  try {
    await app.waitFor(() => !document.querySelector('#auth').classList.contains('hidden'), { timeoutMs: 20000 });
    await new Promise((r) => setTimeout(r, 700)); // the splash fades out over 0.5 s
    await app.screenshot('ui-signin');
    await app.execute(() => document.querySelector('.tab[data-a="daftar"]').click());
    await app.execute(type, '#dNama', 'Dewi Streamer');
    await app.execute(type, '#dEmail', `dewi${Date.now()}@example.test`);
    await app.execute(type, '#dPass', 'Rahasia123');
    await app.execute(type, '#dPass2', 'Rahasia123');
    await app.execute(() => document.querySelector('#dBtn').click());
    await app.waitFor(() => !document.querySelector('#main').classList.contains('hidden'), { timeoutMs: 20000 });
    assert.equal(await app.execute(() => document.querySelector('#status').textContent), 'Belum ada stream key');

    await app.execute(() => document.querySelector('.nav-btn[data-p="saweria"]').click());
    await app.execute(type, '#streamKey', 'https://saweria.co/widgets/alert?streamKey=e2e-key-123&x=1');
    assert.equal(await app.execute(() => document.querySelector('#keyOk').textContent), '✓ Stream key ditemukan otomatis dari URL');
    await app.execute(() => document.querySelector('#simpanKey').click());

    await app.waitFor(
      () => ['#status', '#status2'].every((s) => document.querySelector(s).textContent === 'Terhubung ke Saweria ✓'),
      { timeoutMs: 20000 }
    );
    const dots = await app.execute(() => [document.querySelector('#dot').className, document.querySelector('#dot2').className]);
    assert.deepEqual(dots, ['dot ok', 'dot ok']);
    assert.equal(await app.execute(() => document.querySelector('#streamKey').value), 'e2e-key-123');
    assert.deepEqual(stream.keys, ['e2e-key-123']);
    await app.screenshot('ui-saweria-connected');
  } finally {
    await app.quit();
    await stream.close();
    await service.close();
  }
});
