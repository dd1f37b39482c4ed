// The service under abuse, against the real process on loopback: request framing and header
// safety, bodies refused before they are read, connection caps, floods, quotas, a new overlay
// key, a full disk. Floods are bounded in count and time.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  closeSync, mkdirSync, mkdtempSync, openSync, rmSync, truncateSync, writeSync,
} from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { connect, holdBodies, holdIdle, pushTimes, reconnectLoops, replayFlood } from './floods.mjs';
import { admin, api, BIN, donation, newAccount, startServer, STORE } from './helpers.mjs';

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

  test('a valid token gets its 100 Continue, then the body is read', async () => {
    const a = await newAccount(server);
    const body = '{"kind":"skip"}';
    const socket = await connect(server);
    let received = '';
    socket.on('data', (b) => { received += b.toString('latin1'); });
    socket.write(`POST /api/push.php HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${a.token}\r\n` +
      `Content-Type: application/json\r\nContent-Length: ${body.length}\r\nExpect: 100-continue\r\n` +
      'Connection: close\r\n\r\n');
    const until = async (re) => {
      const deadline = Date.now() + 3000;
      while (!re.test(received) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      assert.match(received, re);
    };
    await until(/^HTTP\/1\.1 100 Continue\r\n\r\n$/);
    socket.write(body);
    await until(/HTTP\/1\.1 200 OK/);
    socket.destroy();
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

describe('floods', () => {
  let server;
  let attacker;
  let streamer;
  before(async () => {
    server = await startServer();
    attacker = await newAccount(server, 'Attacker');
    streamer = await newAccount(server, 'Streamer');
  });
  after(async () => { await server.dispose(); });

  // What these floods cost in memory and in another account's push time is measured by
  // bench/server/abuse.mjs; here, what the service answers through them.
  test('a reconnecting page that missed far more than fits gets the newest events and stays open', async () => {
    await replayFlood(server, attacker);
    const page = await openEventsFrom(server, attacker.user.overlayKey, 1);
    const events = await page.waitFor(5);
    await new Promise((r) => setTimeout(r, 300));
    const ids = events.map((e) => Number(e.id));
    assert.deepEqual(ids, [...ids].sort((a, b) => a - b));
    assert.ok(Number(events.at(-1).json.data.donator.slice(1)) >= 480, 'the newest batch came');
    const replayed = events.length;
    await pushTimes(server, attacker, 1);
    await page.waitFor(replayed + 1);  // still open and live
    await page.close();

    // Pages reconnecting in a loop meanwhile; another account's pushes still go through.
    const stop = reconnectLoops(server, attacker.user.overlayKey);
    await pushTimes(server, streamer);
    await stop();
  });

  test('connections holding large bodies are refused before the body, or over the in-flight budget', async () => {
    const flood = await holdBodies(server, { token: attacker.token });
    await new Promise((r) => setTimeout(r, 500));
    const texts = flood.answers();
    assert.ok(texts.slice(0, 100).every((t) => / 401 /.test(t)), 'unsigned bodies: 401 at once');
    // The budget (64 MiB) holds eight 8 MB bodies.
    const busy = texts.slice(100).filter((t) => / 503 /.test(t)).length;
    assert.ok(busy >= 4, `${busy} of 12 large bodies refused`);
    await pushTimes(server, streamer);
    flood.release();
  });

  test('a flood of idle connections from several addresses leaves room for the rest', async () => {
    const flood = await holdIdle(server);
    assert.equal(flood.count, 300);
    await pushTimes(server, streamer);
    flood.release();
  });

  test('a flood of one key\'s streams still lets the streamer\'s new overlay in', async () => {
    const key = streamer.user.overlayKey;
    const squatters = [];
    for (let i = 0; i < 40; i++) squatters.push(await openEventsFrom(server, key));
    const obs = await openEventsFrom(server, key);
    assert.equal(obs.status, 200);
    await api(server, 'push.php', { token: streamer.token, body: { kind: 'skip' } });
    await obs.waitFor(1);
    await Promise.all([...squatters, obs].map((p) => p.close()));
  });
});

// An event stream of `key` that says it last saw `lastEventId`.
async function openEventsFrom(server, key, lastEventId) {
  const { openEvents } = await import('./helpers.mjs');
  return openEvents(server, key, { lastEventId });
}

// A JSON POST from another loopback address (node:http can pick the source address).
function postFrom(server, path, body, localAddress) {
  return new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const req = http.request(`${server.base}/api/${path}`, {
      method: 'POST', localAddress,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) },
    }, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); });
    req.on('error', reject);
    req.end(text);
  });
}

describe('quotas and limits per account', () => {
  let server;
  before(async () => {
    server = await startServer({ args: ['--upload-rate', '3'] });
  });
  after(async () => { await server.dispose(); });

  test('a report flood hits the quota', async () => {
    const a = await newAccount(server);
    const statuses = [];
    for (let i = 0; i < 11; i++) {
      const r = await api(server, 'report.php', { token: a.token, body: { judul: `r${i}`, isi: 'x' } });
      statuses.push(r.status);
      if (r.status === 429) assert.equal(r.json.error, 'Batas laporan tercapai, coba lagi besok');
    }
    assert.deepEqual(statuses, [...Array(10).fill(200), 429]);
    const other = await newAccount(server);
    assert.equal((await api(server, 'report.php', { token: other.token, body: { judul: 'a', isi: 'b' } })).status, 200);
  });

  test('uploads are rate-limited per account', async () => {
    const a = await newAccount(server);
    const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(64)]);
    const statuses = [];
    for (let i = 0; i < 4; i++) {
      statuses.push((await api(server, 'upload.php?kind=bg', { token: a.token, raw: png, type: 'image/png' })).status);
    }
    assert.deepEqual(statuses, [200, 200, 200, 429]);
  });

  test('guesses at one account are limited however many addresses they come from', async (t) => {
    const limited = await startServer({ args: ['--auth-rate', '3'] });
    const server = limited;
    t.after(() => limited.dispose());
    const a = await newAccount(server);
    const statuses = [];
    for (const from of ['127.0.0.11', '127.0.0.12', '127.0.0.13', '127.0.0.14']) {
      statuses.push(await postFrom(server, 'login.php', { email: a.email, password: 'Salah12345' }, from));
    }
    assert.deepEqual(statuses, [400, 400, 400, 429]);
    // Another account from a fresh address is not held up.
    const b = await newAccount(server);
    assert.equal(await postFrom(server, 'login.php', { email: b.email, password: b.password }, '127.0.0.15'), 200);
  });

  test('amounts outside 0 to 10^15 rupiah are refused at push', async () => {
    const a = await newAccount(server);
    const cases = [[-1, 400], [1e16, 400], ['nan', 400], ['Infinity', 400], [0, 200], [1e15, 200], ['25000', 200]];
    for (const [amount, status] of cases) {
      const r = await api(server, 'push.php', { token: a.token,
        body: { kind: 'donation', data: { donator: 'x', amount, message: '', test: false } } });
      assert.equal(r.status, status, String(amount));
    }
    const h = await api(server, 'history.php', { token: a.token });
    assert.equal(h.json.count, 3);
  });
});

describe('a new overlay key', () => {
  let server;
  before(async () => { server = await startServer(); });
  after(async () => { await server.dispose(); });

  test('POST overlay.php gives a new key at once and the old address stops working', async () => {
    const a = await newAccount(server);
    const old = a.user.overlayKey;
    const page = await openEventsFrom(server, old);
    assert.equal(page.status, 200);
    assert.equal((await api(server, 'overlay.php', { body: {} })).status, 401);

    const r = await api(server, 'overlay.php', { token: a.token, body: {} });
    assert.equal(r.status, 200);
    const fresh = r.json.user.overlayKey;
    assert.match(fresh, /^[0-9a-f]{32}$/);
    assert.notEqual(fresh, old);
    assert.equal(r.json.user.overlayUrl, `${server.base}/o/${fresh}`);
    assert.equal((await api(server, 'me.php', { token: a.token })).json.user.overlayKey, fresh);

    await Promise.race([page.closed, new Promise((_, rej) => setTimeout(() => rej(new Error('old stream still open')), 3000))]);
    assert.equal((await api(server, `overlay.php?k=${old}`)).status, 404);
    assert.equal((await fetch(`${server.base}/api/events.php?k=${old}`)).status, 404);
    assert.equal((await api(server, `overlay.php?k=${fresh}`)).status, 200);
    const live = await openEventsFrom(server, fresh);
    await api(server, 'push.php', { token: a.token, body: { kind: 'skip' } });
    await live.waitFor(1);
    await live.close();
  });
});

// A small tmpfs for the data folder; null (with the reason) where mounting is not allowed.
function mountSmallDisk(megabytes) {
  const dir = mkdtempSync(join(tmpdir(), 'sorabel-full-disk-'));
  const r = spawnSync('mount', ['-t', 'tmpfs', '-o', `size=${megabytes}m`, 'tmpfs', dir], { encoding: 'utf8' });
  if (r.status !== 0) {
    rmSync(dir, { recursive: true, force: true });
    return { skip: `cannot mount a small tmpfs here (${(r.stderr || r.error?.message || '').trim()})` };
  }
  return {
    dir,
    dispose() {
      spawnSync('umount', [dir]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function fillDisk(path) {
  const fd = openSync(path, 'w');
  const block = Buffer.alloc(64 * 1024);
  try { for (;;) writeSync(fd, block); } catch (e) { assert.equal(e.code, 'ENOSPC'); } finally { closeSync(fd); }
}

test('a full disk leaves sign-in, history clear and removals working; uploads are refused', async (t) => {
  if (STORE === 'postgres') return t.skip('the PostgreSQL store keeps nothing on the data folder\'s disk');
  const disk = mountSmallDisk(24);
  if (disk.skip) return t.skip(disk.skip);
  const server = await startServer({ data: join(disk.dir, 'data') });
  t.after(async () => { await server.dispose(); disk.dispose(); });
  const a = await newAccount(server);
  for (let i = 0; i < 20; i++) {
    assert.equal((await api(server, 'push.php', { token: a.token, body: donation(`d${i}`, 1000) })).status, 200);
  }
  fillDisk(join(disk.dir, 'filler'));

  const login = await api(server, 'login.php', { body: { email: a.email, password: a.password } });
  assert.equal(login.status, 200);
  assert.equal((await api(server, 'history.php', { token: a.token, body: { act: 'kosongkan' } })).status, 200);
  assert.equal((await api(server, 'history.php', { token: a.token })).json.count, 0);
  assert.equal((await api(server, 'remove.php?kind=bg', { token: a.token, body: {} })).status, 200);
  const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(64)]);
  const up = await api(server, 'upload.php?kind=bg', { token: a.token, raw: png, type: 'image/png' });
  assert.equal(up.status, 507);
  assert.equal(up.json.error, 'Penyimpanan server penuh, hubungi admin');
});

test('start-up on a read-only data folder names the folder and the cause', (t) => {
  const disk = mountSmallDisk(1);
  if (disk.skip) return t.skip(disk.skip);
  t.after(() => disk.dispose());
  mkdirSync(join(disk.dir, 'data'));
  spawnSync('mount', ['-o', 'remount,ro', disk.dir]);
  const r = spawnSync(BIN, ['--listen', '127.0.0.1:0', '--data', join(disk.dir, 'data')],
                      { encoding: 'utf8', timeout: 10000 });
  assert.equal(r.status, 1);
  assert.match(r.stderr, new RegExp(`${join(disk.dir, 'data')}.*Read-only file system`));
});

test('a shared-memory file cut short under the service does not crash it', { skip: STORE === 'postgres' && 'SQLite only' }, async (t) => {
  const server = await startServer();
  t.after(() => server.dispose());
  const a = await newAccount(server);
  const shm = join(server.data, 'sorabel.db-shm');
  for (let round = 0; round < 2; round++) {
    assert.equal((await api(server, 'push.php', { token: a.token, body: donation(`a${round}`, 1) })).status, 200);
    truncateSync(shm, 0);
    assert.equal((await api(server, 'push.php', { token: a.token, body: donation(`b${round}`, 1) })).status, 200);
    await new Promise((r) => setTimeout(r, 1100));  // a later cut is a new fault, not a repeat
  }
  assert.equal(server.child.exitCode, null);
  assert.equal((await api(server, 'history.php', { token: a.token })).json.count, 4);
  assert.equal(admin(server.data, 'reports').status, 0);  // another process still reads it
});
