// What an attacker's floods cost the real sorabel-server: its resident memory and another
// account's push time (p50 and max of nine) at rest and through each flood of the abuse tests
// (tests/server/floods.mjs), and through eight fetches at once of the largest template a gallery
// may hold. Before the limits, the replay flood alone took the service to 466 MiB and the
// body-holding one to 810 MiB, and a push waited 5 s; while each template answer was parsed
// and written again, the eight fetches peaked at 528 MiB and left 110 MiB (now 337 and 22).
// Usage: node abuse.mjs SERVER_BINARY
const [bin] = process.argv.slice(2);
process.env.SORABEL_SERVER_BIN = bin;
const { admin, MAGIC, newAccount, startServer } = await import('../../tests/server/helpers.mjs');
const { writeFileSync } = await import('node:fs');
const { join } = await import('node:path');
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

// The largest template publishing takes (three 8 MiB files, 1 MiB of settings), fetched by
// eight clients at once; the peak resident memory while they run.
async function templateFetches() {
  const file = (mime) => ({ mime, data: Buffer.concat([MAGIC[mime], Buffer.alloc((8 << 20) - MAGIC[mime].length)])
    .toString('base64') });
  const template = { app: 'Sorabel', name: 'Besar', settings: { theme: 'neon', title: 'x'.repeat(1000000) },
                     files: { icon: file('image/png'), bg: file('image/webp'), sound: file('audio/wav') } };
  const path = join(server.data, 'largest.sorabel');
  writeFileSync(path, JSON.stringify(template));
  const id = admin(server.data, 'publish-template', path).stdout.trim();
  let peak = 0;
  const sampler = setInterval(() => { peak = Math.max(peak, floods.residentMiB(server.child.pid)); }, 10);
  await Promise.all(Array.from({ length: 8 }, () =>
    fetch(`${server.base}/api/templates.php?id=${id}`).then((r) => r.arrayBuffer())));
  clearInterval(sampler);
  return peak;
}

try {
  await report('at rest');
  const peak = await templateFetches();
  await report(`8 fetches of a 33 MiB template (peak ${peak.toFixed(0)} MiB)`);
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
