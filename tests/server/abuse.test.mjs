// The service under abuse, against the real process on loopback: request framing and header
// safety, bodies refused before they are read, connection caps, bounded memory through
// floods, quotas. Floods are bounded in count and time.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';
import { api, newAccount, startServer } from './helpers.mjs';

function hostPort(server) {
  const u = new URL(server.base);
  return { host: u.hostname, port: Number(u.port) };
}

// Opens a raw connection (from `localAddress`, another loopback address, when given).
function connect(server, { localAddress } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ ...hostPort(server), localAddress });
    socket.once('connect', () => resolve(socket));
    socket.once('error', reject);
  });
}

// Sends `text` and collects what comes back until the server closes or `ms` pass.
async function exchange(server, text, { ms = 3000, localAddress } = {}) {
  const socket = await connect(server, { localAddress });
  let received = '';
  let closed = false;
  socket.on('data', (b) => { received += b.toString('latin1'); });
  const done = new Promise((resolve) => {
    socket.on('close', () => { closed = true; resolve(); });
    socket.on('error', () => {});
    setTimeout(resolve, ms);
  });
  socket.write(text);
  await done;
  socket.destroy();
  return { received, closed, statuses: [...received.matchAll(/HTTP\/1\.[01] (\d{3}) /g)].map((m) => Number(m[1])) };
}

export function residentMiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.replace(/\D+/g, '')) / 1024;
}

// Another account's push, timed.
async function timedPush(server, account) {
  const started = performance.now();
  const r = await api(server, 'push.php', { token: account.token, body: { kind: 'skip' } });
  assert.equal(r.status, 200);
  return performance.now() - started;
}

describe('request framing and headers', () => {
  let server;
  before(async () => { server = await startServer(); });
  after(async () => { await server.dispose(); });

  test('a body framed by anything but a final chunked coding is refused and never runs as a request', async () => {
    const smuggled = 'GET /api/app.php HTTP/1.1\r\nHost: x\r\n\r\n';
    const cases = [
      ['Transfer-Encoding: gzip', 400],
      ['Transfer-Encoding: identity', 400],
      ['Transfer-Encoding: chunked, identity', 400],
      ['Transfer-Encoding: chunked\r\nTransfer-Encoding: identity', 400],
      ['Transfer-Encoding: chunked\r\nContent-Length: 5', 400],
      ['Transfer-Encoding: gzip, chunked', 501],
    ];
    for (const [framing, status] of cases) {
      const r = await exchange(server,
        `POST /api/app.php HTTP/1.1\r\nHost: x\r\n${framing}\r\n\r\n${smuggled}`);
      assert.deepEqual(r.statuses, [status], framing);
      assert.ok(r.closed, `${framing}: the connection ends`);
    }
    // The proper form still works, and keeps the connection for the next request.
    const ok = await exchange(server,
      'POST /api/login.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n' +
      'Content-Type: application/json\r\n\r\n2\r\n{}\r\n0\r\n\r\n' + smuggled, { ms: 1500 });
    assert.deepEqual(ok.statuses, [400, 200]);
  });

  test('HTTP/1.1 needs exactly one Host; HTTP/1.0 does without', async () => {
    assert.deepEqual((await exchange(server, 'GET /api/app.php HTTP/1.1\r\n\r\n')).statuses, [400]);
    assert.deepEqual((await exchange(server,
      'GET /api/app.php HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n')).statuses, [400]);
    assert.deepEqual((await exchange(server, 'GET /api/app.php HTTP/1.0\r\n\r\n')).statuses, [200]);
  });

  test('control characters from the address never reach a header; a well-formed key is redirected', async () => {
    for (const path of ['/o/abc%0d%0aSet-Cookie:%20x=1/', '/o/abc%0aX-Injected:%201/', '/o/a%00b/']) {
      const r = await exchange(server, `GET ${path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
      assert.deepEqual(r.statuses, [404], path);
      assert.doesNotMatch(r.received, /^(Set-Cookie|X-Injected):/mi, path);
    }
    const r = await fetch(`${server.base}/o/abc_DEF-123/`, { redirect: 'manual' });
    assert.equal(r.status, 301);
    assert.equal(r.headers.get('location'), '../abc_DEF-123');
  });
});

describe('bodies', () => {
  let server;
  before(async () => { server = await startServer(); });
  after(async () => { await server.dispose(); });

  test('a signed-in route without a valid token is refused before its body, without 100 Continue', async () => {
    const r = await exchange(server,
      'POST /api/upload.php?kind=bg HTTP/1.1\r\nHost: x\r\nContent-Type: image/png\r\n' +
      'Content-Length: 8000000\r\nExpect: 100-continue\r\n\r\n', { ms: 2000 });
    assert.deepEqual(r.statuses, [401]);
    assert.doesNotMatch(r.received, /100 Continue/);
    assert.match(r.received, /Sesi habis/);
  });

  test('a valid token gets its 100 Continue and the body is read', async () => {
    const a = await newAccount(server);
    const body = '{"kind":"skip"}';
    const r = await exchange(server,
      `POST /api/push.php HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${a.token}\r\n` +
      `Content-Type: application/json\r\nContent-Length: ${body.length}\r\nExpect: 100-continue\r\n` +
      `Connection: close\r\n\r\n${body}`);
    assert.deepEqual(r.statuses, [100, 200]);
  });

  test('pushes and sign-in forms have small body limits', async () => {
    const a = await newAccount(server);
    const big = { kind: 'donation', data: { donator: 'x', amount: 1, message: 'x'.repeat(70 * 1024) } };
    assert.equal((await api(server, 'push.php', { token: a.token, body: big })).status, 413);
    const login = { email: 'a@example.com', password: 'x'.repeat(20 * 1024) };
    assert.equal((await api(server, 'login.php', { body: login })).status, 413);
  });
});

describe('connection caps', () => {
  let server;
  before(async () => {
    server = await startServer({ args: ['--max-per-client', '4', '--max-connections', '8'] });
  });
  after(async () => { await server.dispose(); });

  const busy = async (localAddress) =>
    (await exchange(server, 'GET /api/app.php HTTP/1.1\r\nHost: x\r\n\r\n', { localAddress, ms: 1000 }));

  test('one client cannot hold more than its share, and the rest of the world still gets in', async () => {
    const held = [];
    for (let i = 0; i < 4; i++) held.push(await connect(server, { localAddress: '127.0.0.2' }));
    const refused = await busy('127.0.0.2');
    assert.deepEqual(refused.statuses, [503]);
    assert.ok(refused.closed);
    assert.equal((await api(server, 'app.php')).status, 200);  // from 127.0.0.1

    for (let i = 0; i < 4; i++) held.push(await connect(server, { localAddress: '127.0.0.3' }));
    assert.deepEqual((await busy('127.0.0.4')).statuses, [503]);  // the overall cap
    for (const s of held) s.destroy();
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual((await busy('127.0.0.2')).statuses, [200]);
  });
});
