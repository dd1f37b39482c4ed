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
  writeFileSync(app, `#!/bin/bash
{ echo "api=\${SORABEL_API-unset}"; echo "args=$*"
  if (exec 3<>/dev/tcp/127.0.0.1/${port}) 2>/dev/null; then echo service=up; else echo service=down; fi
} > "${dir}/seen"
`);
  chmodSync(app, 0o755);
  const env = { PATH: process.env.PATH, HOME: dir, XDG_DATA_HOME: join(dir, 'data'),
    SORABEL_RUN_PORT: String(port), SORABEL_LAUNCH_APP: app, SORABEL_LAUNCH_SERVER: server,
    SORABEL_LAUNCH_UNIT_LINK: join(dir, 'unit-enabled') };
  return {
    dir, port,
    perUserData: join(dir, 'data/sorabel-server'),
    launch: (extra = {}) => run('bash', [launcher, '--automation'], { ...env, ...extra }),
    seen: () => readFileSync(join(dir, 'seen'), 'utf8').trim().split('\n'),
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
  const foreign = createServer((c) => c.end('SSH-2.0-not-ours\r\n')).listen(t.port, '127.0.0.1');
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
