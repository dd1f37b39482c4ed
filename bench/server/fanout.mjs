// Push -> page latency with 1000 overlay pages connected (40 accounts, 25 pages each): on one
// instance on SQLite, and on two instances sharing one PostgreSQL database (pages split over
// both, pushes sent to both in turn, so half the deliveries cross instances).
// Usage: node fanout.mjs SERVER_BINARY PG_CLUSTER_SCRIPT [PUSHES]
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [bin, clusterScript, pushesArg = '400'] = process.argv.slice(2);
const ACCOUNTS = 40;
const PAGES_PER_ACCOUNT = 25;  // within the per-account cap of open pages
const PUSHES = Number(pushesArg);
const PACE_MS = 5;
const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

async function startService(args, env = process.env) {
  const child = spawn(bin, ['--listen', '127.0.0.1:0', '--quiet', '--auth-rate', '0',
                            '--max-per-client', '0', ...args],
                      { stdio: ['ignore', 'pipe', 'inherit'], env });
  const base = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (l) => resolve(l.trim()));
    child.once('exit', (code) => reject(new Error(`sorabel-server exited with ${code}`)));
  });
  return { base, async stop() {
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
  } };
}

function post(base, path, body, token) {
  return new Promise((resolve, reject) => {
    const payload = JSON.stringify(body);
    const headers = { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(payload) };
    if (token) headers.Authorization = `Bearer ${token}`;
    const req = http.request(`${base}/api/${path}`, { method: 'POST', headers, agent }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, json: JSON.parse(text) }));
    });
    req.on('error', reject);
    req.end(payload);
  });
}

// Opens one page's event stream; `onEvent(id)` gets each donation's message.
function openPage(base, key, onEvent) {
  return new Promise((resolve, reject) => {
    const req = http.get(`${base}/api/events.php?k=${key}`, (res) => {
      if (res.statusCode !== 200) return reject(new Error(`events.php answered ${res.statusCode}`));
      let buf = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        buf += chunk;
        let end;
        while ((end = buf.indexOf('\n\n')) >= 0) {
          const m = /"message":"(\d+)"/.exec(buf.slice(0, end));
          buf = buf.slice(end + 2);
          if (m) onEvent(m[1]);
        }
      });
      res.on('error', () => {});
      resolve(req);
    });
    req.on('error', reject);
  });
}

async function run(label, bases) {
  const accounts = [];
  for (let i = 0; i < ACCOUNTS; i++) {
    const reg = await post(bases[0], 'register.php',
                           { name: `Bench ${i}`, email: `bench${i}-${Date.now()}@example.com`,
                             password: 'Rahasia123' });
    const me = await new Promise((resolve) => http.get(`${bases[0]}/api/me.php`,
      { headers: { Authorization: `Bearer ${reg.json.token}` } }, (res) => {
        let t = ''; res.on('data', (c) => { t += c; }); res.on('end', () => resolve(JSON.parse(t)));
      }));
    accounts.push({ token: reg.json.token, key: me.user.overlayKey });
  }
  const sentAt = new Map();
  const latencies = [];
  const pages = [];
  for (const [a, acct] of accounts.entries()) {
    for (let p = 0; p < PAGES_PER_ACCOUNT; p++) {
      const base = bases[(a * PAGES_PER_ACCOUNT + p) % bases.length];
      pages.push(await openPage(base, acct.key, (id) => {
        latencies.push(performance.now() - sentAt.get(id));
      }));
    }
  }
  await new Promise((r) => setTimeout(r, 500));
  const pending = [];
  for (let i = 0; i < PUSHES; i++) {
    const acct = accounts[i % ACCOUNTS];
    const id = String(i);
    sentAt.set(id, performance.now());
    const body = { kind: 'donation', data: { donator: 'Penonton', amount: 25000, message: id,
                                             tts: '', media: false, test: false } };
    pending.push(post(bases[i % bases.length], 'push.php', body, acct.token));
    await new Promise((r) => setTimeout(r, PACE_MS));
  }
  const answers = await Promise.all(pending);
  await new Promise((r) => setTimeout(r, 1000));
  for (const p of pages) p.destroy();
  const failed = answers.filter((r) => r.status !== 200).length;
  latencies.sort((x, y) => x - y);
  const pct = (q) => latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * q))]
    .toFixed(2);
  console.log(`${label.padEnd(28)} deliveries ${latencies.length} of ${PUSHES * PAGES_PER_ACCOUNT}` +
              `${failed ? ` (${failed} pushes failed)` : ''}; push-to-page ms: p50 ${pct(0.5)}, ` +
              `p99 ${pct(0.99)}, max ${pct(1)}`);
}

console.log(`${ACCOUNTS * PAGES_PER_ACCOUNT} pages (${ACCOUNTS} accounts x ${PAGES_PER_ACCOUNT}), ` +
            `${PUSHES} real donations pushed every ${PACE_MS} ms, each stored and fanned out`);
const data = mkdtempSync(join(tmpdir(), 'sorabel-bench-'));
try {
  const one = await startService(['--data', data]);
  await run('SQLite, one instance', [one.base]);
  await one.stop();

  const state = join(data, 'pg');
  execFileSync(clusterScript, ['start', state], { stdio: 'ignore' });
  try {
    const url = readFileSync(join(state, 'url'), 'utf8').trim();
    const env = { ...process.env, PGPASSWORD: readFileSync(join(state, 'password'), 'utf8').trim() };
    const made = spawnSync('psql', [url, '-qc', 'CREATE DATABASE sorabel_bench'], { env });
    if (made.status !== 0) throw new Error('cannot create the bench database');
    const db = url.replace(/\/[^/]*$/, '/sorabel_bench');
    const a = await startService(['--db', db], env);
    const b = await startService(['--db', db], env);
    await run('PostgreSQL, two instances', [a.base, b.base]);
    await Promise.all([a.stop(), b.stop()]);
  } finally {
    execFileSync(clusterScript, ['stop', state], { stdio: 'ignore' });
  }
} finally {
  rmSync(data, { recursive: true, force: true });
}
