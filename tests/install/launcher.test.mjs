// The app's launcher (packaging/sorabel-launcher.in, /usr/bin/sorabel when installed): which
// account service the app gets. The real sorabel-server on a free loopback port; a stand-in
// app that records what it was given and whether the service answered while it ran.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const launcher = join(here, '../../packaging/sorabel-launcher.in');
const server = resolve(process.env.SORABEL_SERVER ?? join(here, '../../build/server/sorabel-server'));

function freePort() {
  return new Promise((res) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}
const portOpen = (port) => new Promise((res) => {
  const s = createServer();
  s.once('error', () => res(true));
  s.listen(port, '127.0.0.1', () => s.close(() => res(false)));
});
function run(cmd, args, env) {
  return new Promise((res) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('exit', (code) => { clearTimeout(timer); res({ code, stderr }); });
  });
}

// A fresh folder with the stand-in app; `launch(extraEnv)` runs the launcher with it.
async function setUp() {
  const dir = mkdtempSync(join(tmpdir(), 'sorabel-launcher-'));
  const port = await freePort();
  const app = join(dir, 'app');
  // The stand-in app writes what it got to $SEEN; with $HOLD set it then stays open until that
  // file exists, and writes whether the service still answered when it closed.
  writeFileSync(app, `#!/bin/bash
up() { if (exec 3<>/dev/tcp/127.0.0.1/${port}) 2>/dev/null; then echo up; else echo down; fi; }
seen=\${SEEN:-${dir}/seen}
{ echo "api=\${SORABEL_API-unset}"; echo "args=$*"; echo "service=$(up)"; } > "$seen.part"
mv "$seen.part" "$seen"
if [[ -n \${HOLD:-} ]]; then
  for _ in $(seq 300); do [[ -e $HOLD ]] && break; sleep 0.1; done
  echo "at close=$(up)" >> "$seen"
fi
`);
  chmodSync(app, 0o755);
  const env = { PATH: process.env.PATH, HOME: dir, XDG_DATA_HOME: join(dir, 'data'),
    SORABEL_RUN_PORT: String(port), SORABEL_LAUNCH_APP: app, SORABEL_LAUNCH_SERVER: server,
    SORABEL_LAUNCH_UNIT_LINK: join(dir, 'unit-enabled') };
  return {
    dir, port,
    perUserData: join(dir, 'data/sorabel-server'),
    launch: (extra = {}) => run('bash', [launcher, '--automation'], { ...env, ...extra }),
    seen: (name = 'seen') => readFileSync(join(dir, name), 'utf8').trim().split('\n'),
    cleanup: () => rmSync(dir, { recursive: true, force: true }),
  };
}

test('with nothing on the port, a per-user service runs exactly as long as the app', async () => {
  const t = await setUp();
  try {
    const r = await t.launch();
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(t.seen(), [`api=http://127.0.0.1:${t.port}`, 'args=--automation', 'service=up']);
    assert.ok(existsSync(join(t.perUserData, 'sorabel.db')));
    assert.equal(await portOpen(t.port), false, 'the service outlived the app');
  } finally {
    t.cleanup();
  }
});

test('a service already answering is used and left running', async () => {
  const t = await setUp();
  const data = join(t.dir, 'theirs');
  const theirs = spawn(server, ['--listen', `127.0.0.1:${t.port}`, '--data', data, '--quiet'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    await new Promise((res) => theirs.stdout.once('data', res));
    const r = await t.launch();
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(t.seen(), [`api=http://127.0.0.1:${t.port}`, 'args=--automation', 'service=up']);
    assert.equal(existsSync(t.perUserData), false, 'a second service was started');
    assert.equal(await portOpen(t.port), true);
  } finally {
    theirs.kill();
    t.cleanup();
  }
});

test('with the system service enabled, no per-user service starts beside it', async () => {
  const t = await setUp();
  try {
    writeFileSync(join(t.dir, 'unit-enabled'), '');
    const r = await t.launch();
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(t.seen(), [`api=http://127.0.0.1:${t.port}`, 'args=--automation', 'service=down']);
    assert.equal(existsSync(t.perUserData), false);
    assert.match(r.stderr, /the system service does not answer/);
  } finally {
    t.cleanup();
  }
});

test('SORABEL_API is used as it is; another program on the port is named, not used', async () => {
  const t = await setUp();
  const foreign = createServer((c) => { c.on('error', () => {}); c.end('SSH-2.0-not-ours\r\n'); })
    .listen(t.port, '127.0.0.1');
  try {
    let r = await t.launch({ SORABEL_API: 'https://sawer.example.test' });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(t.seen()[0], 'api=https://sawer.example.test');

    r = await t.launch();
    assert.equal(r.code, 0, r.stderr);
    assert.match(r.stderr, /port \d+ is taken by another program/);
    assert.equal(existsSync(t.perUserData), false);
  } finally {
    foreign.close();
    t.cleanup();
  }
});

test('a second window keeps the per-user service until it closes too', async () => {
  const t = await setUp();
  const until = async (what, fn) => {
    for (let i = 0; i < 300 && !fn(); i++) await new Promise((r) => setTimeout(r, 100));
    assert.ok(fn(), what);
  };
  const lines = (name) => (existsSync(join(t.dir, name)) ? t.seen(name) : []);
  try {
    let firstDone = false;
    const first = t.launch({ SEEN: join(t.dir, 'first'), HOLD: join(t.dir, 'close-first') })
      .then((r) => { firstDone = true; return r; });
    await until('the first window opened', () => lines('first').includes('service=up'));
    const second = t.launch({ SEEN: join(t.dir, 'second'), HOLD: join(t.dir, 'close-second') });
    await until('the second window opened', () => lines('second').includes('service=up'));

    writeFileSync(join(t.dir, 'close-first'), '');
    await until('the first window closed', () => lines('first').length === 4);
    assert.equal(firstDone, false, 'the first launcher ended while the second window was open');
    writeFileSync(join(t.dir, 'close-second'), '');
    const [r1, r2] = await Promise.all([first, second]);
    assert.equal(r1.code, 0, r1.stderr);
    assert.equal(r2.code, 0, r2.stderr);
    assert.deepEqual(t.seen('first').slice(2), ['service=up', 'at close=up']);
    assert.deepEqual(t.seen('second').slice(2), ['service=up', 'at close=up']);
    assert.equal(await portOpen(t.port), false, 'the service outlived both windows');
  } finally {
    t.cleanup();
  }
});
