// Push throughput and delivery latency of the real sorabel-server: one account, ten overlay
// pages listening, pushes sent by several concurrent clients; each push is stored (real
// donations) and fanned out. Prints pushes/s and the push-to-page latency percentiles.
// Usage: node push.mjs SERVER_BINARY [SECONDS] [CONCURRENCY]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [bin, secondsArg = '3', concurrencyArg = '8'] = process.argv.slice(2);
const seconds = Number(secondsArg);
const concurrency = Number(concurrencyArg);
const PAGES = 10;

const data = mkdtempSync(join(tmpdir(), 'sorabel-bench-'));
const child = spawn(bin, ['--listen', '127.0.0.1:0', '--data', data, '--quiet', '--auth-rate', '0'],
                    { stdio: ['ignore', 'pipe', 'ignore'] });
const base = await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve));

async function post(path, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const r = await fetch(`${base}/api/${path}`, { method: 'POST', headers, body: JSON.stringify(body) });
  return r.json();
}

const { token } = await post('register.php',
                             { name: 'Bench', email: 'bench@example.com', password: 'Rahasia123' });
const me = await (await fetch(`${base}/api/me.php`, { headers: { Authorization: `Bearer ${token}` } })).json();
const key = me.user.overlayKey;

const sentAt = new Map();
const latencies = [];
let delivered = 0;
const controllers = [];
async function listen() {
  const c = new AbortController();
  controllers.push(c);
  const res = await fetch(`${base}/api/events.php?k=${key}`, { signal: c.signal });
  const reader = res.body.getReader();
  const dec = new TextDecoder();
  let buf = '';
  (async () => {
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buf += dec.decode(value, { stream: true });
        let end;
        while ((end = buf.indexOf('\n\n')) >= 0) {
          const block = buf.slice(0, end);
          buf = buf.slice(end + 2);
          const m = /"message":"(\d+)"/.exec(block);
          if (m && sentAt.has(m[1])) {
            latencies.push(performance.now() - sentAt.get(m[1]));
            delivered += 1;
          }
        }
      }
    } catch { /* aborted */ }
  })();
}
for (let i = 0; i < PAGES; i++) await listen();

let next = 0;
let pushed = 0;
const deadline = performance.now() + seconds * 1000;
const started = performance.now();
await Promise.all(Array.from({ length: concurrency }, async () => {
  while (performance.now() < deadline) {
    const id = String(next++);
    sentAt.set(id, performance.now());
    const body = { kind: 'donation',
                   data: { donator: 'Penonton', amount: 25000.0, message: id, tts: '', media: false, test: false } };
    await post('push.php', body, token);
    pushed += 1;
  }
}));
const elapsed = (performance.now() - started) / 1000;
await new Promise((r) => setTimeout(r, 500));
for (const c of controllers) c.abort();
child.kill('SIGTERM');
await new Promise((r) => child.once('exit', r));
rmSync(data, { recursive: true, force: true });

latencies.sort((a, b) => a - b);
const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * p))].toFixed(2);
console.log(`pushes/s: ${Math.round(pushed / elapsed)} (${concurrency} clients, each push stored and sent to ${PAGES} pages)`);
console.log(`deliveries: ${delivered} of ${pushed * PAGES}`);
console.log(`push-to-page latency ms: p50 ${pct(0.5)}, p99 ${pct(0.99)}, max ${pct(1)}`);
