// What an attacker's floods cost the real sorabel-server: its resident memory and another
// account's push time (p50 and max of nine) at rest and through each flood of the abuse tests
// (tests/server/floods.mjs). Before the limits, the replay flood alone took the service to
// 466 MiB and the body-holding one to 810 MiB, and a push waited 5 s.
// Usage: node abuse.mjs SERVER_BINARY
const [bin] = process.argv.slice(2);
process.env.SORABEL_SERVER_BIN = bin;
const { newAccount, startServer } = await import('../../tests/server/helpers.mjs');
const floods = await import('../../tests/server/floods.mjs');

const server = await startServer();
const attacker = await newAccount(server, 'Attacker');
const streamer = await newAccount(server, 'Streamer');

async function report(phase) {
  const t = await floods.pushTimes(server, streamer);
  const rss = floods.residentMiB(server.child.pid);
  console.log(`${phase.padEnd(44)} ${rss.toFixed(0).padStart(5)} MiB  push p50 ` +
              `${t[4].toFixed(1).padStart(6)} ms  max ${t[8].toFixed(1).padStart(6)} ms`);
}

try {
  await report('at rest');
  await floods.replayFlood(server, attacker);
  await report('after 500 pushes of 60 KiB');
  const stop = floods.reconnectLoops(server, attacker.user.overlayKey);
  await new Promise((r) => setTimeout(r, 300));
  await report('8 pages reconnecting with an old id');
  await stop();
  const bodies = await floods.holdBodies(server, { token: attacker.token });
  await new Promise((r) => setTimeout(r, 500));
  await report('112 connections holding 8 MB bodies');
  bodies.release();
  const idle = await floods.holdIdle(server);
  await report(`${idle.count} idle connections`);
  idle.release();
} finally {
  await server.dispose();
}
