// The floods an attacker would send, against a real sorabel-server on loopback: used by the
// abuse tests (what the service answers) and by bench/server/abuse.mjs (what they cost it in
// memory and in another account's push latency). Every flood is bounded in count.
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { api, openEvents } from './helpers.mjs';

// A raw connection (from `localAddress`, another loopback address, when given).
export function connect(server, { localAddress } = {}) {
  const u = new URL(server.base);
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: u.hostname, port: Number(u.port), localAddress });
    socket.once('connect', () => resolve(socket));
    socket.once('error', reject);
  });
}

export function residentMiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.replace(/\D+/g, '')) / 1024;
}

// `n` skip pushes of `account` one after another; their round-trip times in milliseconds.
export async function pushTimes(server, account, n = 9) {
  const times = [];
  for (let i = 0; i < n; i++) {
    const started = performance.now();
    const r = await api(server, 'push.php', { token: account.token, body: { kind: 'skip' } });
    if (r.status !== 200) throw new Error(`push answered ${r.status}`);
    times.push(performance.now() - started);
  }
  return times.sort((a, b) => a - b);
}

// Test pushes (sent to the pages, never stored) of `size` bytes each, 20 at a time.
export async function replayFlood(server, account, { count = 500, size = 60 * 1024 } = {}) {
  const message = 'x'.repeat(size);
  const pending = [];
  for (let i = 0; i < count; i++) {
    pending.push(api(server, 'push.php', { token: account.token,
      body: { kind: 'donation', data: { donator: `d${i}`, amount: 1, message, test: true } } }));
    if (pending.length === 20) await Promise.all(pending.splice(0));
  }
  await Promise.all(pending);
}

// `n` pages of `key` reconnecting in a loop with an old Last-Event-ID; stop() ends them.
export function reconnectLoops(server, key, n = 8) {
  let stopped = false;
  const loops = Array.from({ length: n }, async () => {
    while (!stopped) {
      const page = await openEvents(server, key, { lastEventId: 1 });
      await page.waitFor(1);
      await page.close();
    }
  });
  return async () => { stopped = true; await Promise.all(loops); };
}

// Connections that each start an 8 MB upload and send 1 MB of it: `unsigned` without a token
// (from two addresses), `signed` with `token`. answers() gives what each has been told.
export async function holdBodies(server, { unsigned = 100, signed = 12, token } = {}) {
  const head = (t) =>
    'POST /api/upload.php?kind=bg HTTP/1.1\r\nHost: x\r\nContent-Type: image/png\r\n' +
    `Content-Length: 8000000\r\n${t ? `Authorization: Bearer ${t}\r\n` : ''}\r\n`;
  const chunk = Buffer.alloc(1024 * 1024, 0x41);
  const held = [];
  const open = async (t, localAddress) => {
    const socket = await connect(server, { localAddress });
    const entry = { socket, text: '' };
    socket.on('data', (b) => { entry.text += b.toString('latin1'); });
    socket.on('error', () => {});
    socket.write(head(t));
    socket.write(chunk);
    held.push(entry);
  };
  for (let i = 0; i < unsigned; i++) await open(undefined, i % 2 ? '127.0.0.5' : '127.0.0.6');
  for (let i = 0; i < signed; i++) await open(token, '127.0.0.7');
  return {
    answers: () => held.map((e) => e.text),
    release: () => { for (const e of held) e.socket.destroy(); },
  };
}

// Idle connections, `perAddress` from each of `addresses` loopback addresses.
export async function holdIdle(server, { addresses = 5, perAddress = 60 } = {}) {
  const held = [];
  for (let n = 0; n < addresses; n++) {
    for (let i = 0; i < perAddress; i++) held.push(await connect(server, { localAddress: `127.0.1.${n + 1}` }));
  }
  return { count: held.length, release: () => { for (const s of held) s.destroy(); } };
}
