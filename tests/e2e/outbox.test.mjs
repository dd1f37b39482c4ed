// Donations survive an outage of the account service: the real app, the real service and a
// stand-in Saweria stream on loopback. While the service is down the donations wait in the
// app's outbox (the panel says how many); once it is back every one of them reaches the
// history exactly once and none plays as a fresh alert past the limit. An app killed while
// donations wait sends them when it starts again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { WebSocketServer } from 'ws';
import { startApp } from './harness.mjs';
import { newAccount, noService as skip, signIn, startService, type } from './service.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The service counts a donation as late past this many seconds; the outage outlasts it.
const LATE_AFTER_S = 2;

// A loopback stand-in for Saweria's event stream that sends donation messages on demand.
async function startStream() {
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/stream' });
  await new Promise((r) => wss.once('listening', r));
  wss.on('connection', (ws) => ws.on('error', () => {}));
  return {
    url: `ws://127.0.0.1:${wss.address().port}/stream`,
    connected: () => wss.clients.size > 0,
    donate: (...names) => {
      const data = names.map((donator) => ({ donator, amount: 5000, message: 'dari ' + donator }));
      for (const c of wss.clients) c.send(JSON.stringify({ type: 'donation', data }));
    },
    close: () => new Promise((r) => { for (const c of wss.clients) c.terminate(); wss.close(r); }),
  };
}

// The service's port while it is down: held by a listener that drops every connection, as a
// dead service behind a proxy does, so that no other program on this machine can take the port
// meanwhile and answer the app's pushes in the service's stead.
async function holdPort(port) {
  const server = createServer((socket) => socket.destroy());
  await new Promise((r, j) => server.once('error', j).listen(port, '127.0.0.1', r));
  return { release: () => new Promise((r) => server.close(r)) };
}

async function stopService(service) {
  await service.stop();
  return holdPort(service.port);
}

async function restartService(service, held, args = []) {
  await held.release();
  return startService({ data: service.data, port: service.port, args });
}

const noHold = { release: async () => {} };

// Every event the service still keeps for the overlay (its replay buffer), as [kind, donor].
async function overlayEvents(service, overlayKey) {
  const controller = new AbortController();
  const res = await fetch(`${service.api}/api/events.php?k=${overlayKey}&lastEventId=1`, { signal: controller.signal });
  const reader = res.body.getReader();
  let text = '';
  // The replay comes at once; what arrives within a moment more is all there is.
  const until = Date.now() + 1500;
  while (Date.now() < until) {
    const chunk = await Promise.race([reader.read(), sleep(until - Date.now()).then(() => null)]);
    if (!chunk || chunk.done) break;
    text += Buffer.from(chunk.value).toString('utf8');
  }
  controller.abort();
  return text
    .split('\n\n')
    .map((block) => ({
      event: /^event: (.*)$/m.exec(block)?.[1],
      data: /^data: (.*)$/m.exec(block)?.[1],
    }))
    .filter((e) => e.event === 'donation' || e.event === 'late')
    .map((e) => [e.event, JSON.parse(e.data).data.donator]);
}

const historyNames = async (service, token) =>
  (await service.call('history.php?p=1&q=', null, token)).rows.map((r) => r.donator).sort();

const waitingCount = (app) => app.execute(() => pushWait.count);

async function connectStream(app) {
  await app.execute(() => document.querySelector('.nav-btn[data-p="saweria"]').click());
  await app.execute(type, '#streamKey', 'e2e-outbox-key');
  await app.execute(() => document.querySelector('#simpanKey').click());
  await app.waitFor(() => document.querySelector('#status').textContent === 'Terhubung ke Saweria ✓', { timeoutMs: 20000 });
  await app.execute(() => document.querySelector('.nav-btn[data-p="beranda"]').click());
}

test('an outage of the service loses nothing, and what waited past the limit is history, not an alert', { skip, timeout: 240000 }, async () => {
  let service = await startService({ args: ['--late-after', String(LATE_AFTER_S)] });
  const stream = await startStream();
  const app = await startApp({ env: { SORABEL_API: service.api, SORABEL_STREAM_URL: stream.url } });
  let held = noHold;
  try {
    const account = await newAccount(service);
    const me = await service.call('me.php', null, account.token);
    await signIn(app, account.email);
    await connectStream(app);

    stream.donate('Sebelum');
    await app.waitFor(() => state.hist.length === 1);

    held = await stopService(service);
    stream.donate('Satu', 'Dua');
    stream.donate('Tiga');
    await app.waitFor(() => pushWait.count === 3, { timeoutMs: 60000 });
    // What the streamer sees while the service is away, in both languages and modes.
    assert.equal(await app.execute(() => document.querySelector('#pushPillText').textContent), '3 menunggu');
    // The list draws new rows in batches, a moment later.
    await app.waitFor(() => document.querySelectorAll('#hist .tag.wait').length === 3);
    await app.screenshot('outbox-waiting-id-dark');
    await app.execute(() => document.querySelector('.lang-btn').click());
    await app.execute(() => document.querySelector('.mode-btn').click());
    await app.screenshot('outbox-waiting-en-light');
    await app.execute(() => document.querySelector('.lang-btn').click());
    await app.execute(() => document.querySelector('.mode-btn').click());
    await sleep(LATE_AFTER_S * 1000 + 500); // so that the waiting ones are late by any clock

    service = await restartService(service, held, ['--late-after', String(LATE_AFTER_S)]);
    held = noHold;
    await app.waitFor(() => pushWait.count === 0 && !document.querySelector('#hist .tag.wait'), { timeoutMs: 60000 });
    stream.donate('Sesudah');
    await app.waitFor(() => state.hist.length === 5);
    const until = Date.now() + 30000;
    while ((await historyNames(service, account.token)).length < 5 && Date.now() < until) await sleep(100);

    assert.deepEqual(await historyNames(service, account.token), ['Dua', 'Satu', 'Sebelum', 'Sesudah', 'Tiga']);
    assert.equal(await app.execute(() => document.querySelector('#pushPill').classList.contains('hidden')), true);
    // Since the restart: the three that waited as history, the new one as an alert.
    const events = await overlayEvents(service, me.user.overlayKey);
    assert.deepEqual(events, [['late', 'Satu'], ['late', 'Dua'], ['late', 'Tiga'], ['donation', 'Sesudah']]);
  } finally {
    await app.quit();
    await held.release();
    await stream.close();
    await service.close();
  }
});

test('donations waiting when the app is killed are sent when it starts again', { skip, timeout: 240000 }, async () => {
  let service = await startService();
  const stream = await startStream();
  const env = { SORABEL_API: service.api, SORABEL_STREAM_URL: stream.url };
  let app = await startApp({ env });
  const home = app.home;
  let held = noHold;
  try {
    const account = await newAccount(service);
    await signIn(app, account.email);
    await connectStream(app);
    held = await stopService(service);
    stream.donate('Ana', 'Budi');
    await app.waitFor(() => pushWait.count === 2, { timeoutMs: 60000 });
    // Ended at once, as closing the window ends it: nothing gets a chance to save anything.
    process.kill(app.pid, 'SIGKILL');
    await app.quit();

    service = await restartService(service, held);
    held = noHold;
    app = await startApp({ env, home });
    const until = Date.now() + 60000;
    while ((await historyNames(service, account.token)).length < 2 && Date.now() < until) await sleep(100);
    assert.deepEqual(await historyNames(service, account.token), ['Ana', 'Budi']);
    await app.waitFor(() => typeof pushWait === 'object' && pushWait.count === 0, { timeoutMs: 30000 });
  } finally {
    await app.quit();
    await held.release();
    await stream.close();
    await service.close();
  }
});
