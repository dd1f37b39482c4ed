// HEAD and conditional requests as proxies and caches expect them, against the real process:
// every byte of a connection is parsed by h11, a strict HTTP/1.1 parser, so a body after HEAD
// or 304, a wrong length, or anything that would shift the next answer fails the test.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { connect } from './floods.mjs';
import { newAccount, startServer } from './helpers.mjs';

const PYTHON = process.env.SORABEL_PYTHON || 'python3';
const PARSER = join(process.env.SORABEL_SOURCE_DIR, 'tests', 'server', 'strict_http.py');

// Sends `requests` ({method, target, headers}) pipelined in one write, the last asking to
// close, reads until the service closes, and returns the answers as h11 parsed them.
async function pipelined(server, requests) {
  const text = requests.map(({ method, target, headers = {} }, i) => {
    const all = { Host: 'test', ...headers };
    if (i === requests.length - 1) all.Connection = 'close';
    const lines = Object.entries(all).map(([n, v]) => `${n}: ${v}\r\n`).join('');
    return `${method} ${target} HTTP/1.1\r\n${lines}\r\n`;
  }).join('');
  const socket = await connect(server);
  const chunks = [];
  socket.on('data', (b) => chunks.push(b));
  await new Promise((resolve, reject) => {
    socket.on('close', resolve);
    socket.on('error', reject);
    socket.write(text);
  });
  const job = { requests: requests.map((r) => [r.method, r.target]),
                data: Buffer.concat(chunks).toString('base64') };
  const run = spawnSync(PYTHON, [PARSER], { input: JSON.stringify(job), encoding: 'utf8' });
  assert.equal(run.status, 0, `${run.stderr}\n--- received:\n${Buffer.concat(chunks).toString('latin1')}`);
  return JSON.parse(run.stdout).map((a) => ({
    status: a.status,
    headers: new Map(a.headers.map(([n, v]) => [n.toLowerCase(), v])),
    body: Buffer.from(a.body, 'base64'),
  }));
}

describe('HEAD and If-None-Match', () => {
  let server;
  before(async () => { server = await startServer(); });
  after(async () => { await server.dispose(); });

  test('HEAD answers as GET would, without the body, and the next answer on the connection is intact', async () => {
    const targets = ['/overlay/', '/assets/tema/neon.webp', '/api/app.php?v=1.0.0',
                     '/api/data.php?f=themes', '/no/such/page', '/api/no-such.php',
                     '/api/login.php' /* POST only: 405 */];
    for (const target of targets) {
      const [head, get] = await pipelined(server, [{ method: 'HEAD', target }, { method: 'GET', target }]);
      assert.equal(head.status, get.status, target);
      assert.equal(head.body.length, 0, target);
      assert.ok(get.body.length > 0, target);
      assert.equal(head.headers.get('content-length'), String(get.body.length), target);
      const withoutConnection = (h) => [...h].filter(([n]) => n !== 'connection');
      assert.deepEqual(withoutConnection(head.headers), withoutConnection(get.headers), target);
    }
  });

  test('a 204 carries no body either: the next answer on the connection is intact', async () => {
    const [preflight, get] = await pipelined(server, [
      { method: 'OPTIONS', target: '/api/me.php',
        headers: { Origin: 'sorabel://localhost', 'Access-Control-Request-Method': 'POST' } },
      { method: 'GET', target: '/api/app.php?v=1.0.0' }]);
    assert.equal(preflight.status, 204);
    assert.equal(preflight.body.length, 0);
    assert.equal(get.status, 200);
  });

  test('a wrong method names HEAD among the allowed ones', async () => {
    const [answer] = await pipelined(server, [{ method: 'POST', target: '/api/app.php',
                                                headers: { 'Content-Length': '0' } }]);
    assert.equal(answer.status, 405);
    assert.equal(answer.headers.get('allow'), 'GET, HEAD');
  });

  test('HEAD on the event stream answers its head and ends', async () => {
    const { user } = await newAccount(server);
    const [head] = await pipelined(server, [{ method: 'HEAD', target: `/api/events.php?k=${user.overlayKey}` }]);
    assert.equal(head.status, 200);
    assert.match(head.headers.get('content-type'), /^text\/event-stream/);
    assert.equal(head.body.length, 0);
  });

  test('If-None-Match follows weak comparison over lists and *', async () => {
    const target = '/assets/tema/neon.webp';
    const tag = (await fetch(server.base + target)).headers.get('etag');
    const bare = tag.slice(1, -1);
    const table = [
      [tag, 304],
      [`W/${tag}`, 304],
      [`"other", ${tag}`, 304],
      [`"other",W/${tag}`, 304],
      [` , ,${tag} ,`, 304],
      ['*', 304],
      ['"other"', 200],
      ['W/"other", "also-other"', 200],
      [`"${bare}x"`, 200],
      [bare, 200],                    // not quoted: malformed, ignored
      [tag.slice(0, -1), 200],        // unterminated
      [`${tag} junk`, 200],           // not a list
      [`"a,${bare}"`, 200],           // a comma inside one tag
      [`w/${tag}`, 200],              // the weak prefix is case-sensitive
    ];
    const requests = table.map(([value]) => ({ method: 'GET', target, headers: { 'If-None-Match': value } }));
    requests.push({ method: 'HEAD', target, headers: { 'If-None-Match': `W/${tag}` } });
    const answers = await pipelined(server, requests);
    assert.equal(answers.length, table.length + 1);
    table.forEach(([value, status], i) => {
      assert.equal(answers[i].status, status, value);
      assert.equal(answers[i].headers.get('etag'), tag, value);
      assert.equal(answers[i].body.length > 0, status === 200, value);
    });
    assert.equal(answers.at(-1).status, 304);
  });
});
