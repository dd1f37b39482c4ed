// Requests per second and p99 of me.php (token check, user and settings read) and app.php (no
// storage) on sorabel-server, beside a small Fastify service answering the same from the same
// SQLite file, in one and in two processes. Each service gets the same cores; wrk runs on
// others. Prints every figure and the ratios.
// Usage: node requests.mjs SERVER_BINARY [SECONDS] [CONNECTIONS]
// Environment: BENCH_SERVICE_CPUS (default 0,1), BENCH_LOAD_CPUS (default 2-5).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [bin, secondsArg = '5', connectionsArg = '64'] = process.argv.slice(2);
const serviceCpus = process.env.BENCH_SERVICE_CPUS ?? '0,1';
const loadCpus = process.env.BENCH_LOAD_CPUS ?? '2-5';

// Starts a program on the service's cores; resolves with its base address (its first line).
async function start(command, args) {
  const child = spawn('taskset', ['-c', serviceCpus, command, ...args],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (l) => resolve(l.trim()));
    child.once('exit', (code) => reject(new Error(`${command} exited with ${code}`)));
  });
  return { base, async stop() {
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
  } };
}

function wrk(url, token) {
  const args = ['-c', loadCpus, 'wrk', '-t2', `-c${connectionsArg}`, `-d${secondsArg}s`, '--latency'];
  if (token) args.push('-H', `Authorization: Bearer ${token}`);
  const out = execFileSync('taskset', [...args, url], { encoding: 'utf8' });
  const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)[1]);
  const [, v, unit] = /99%\s+([\d.]+)(us|ms|s)/.exec(out);
  const p99 = Number(v) * { us: 0.001, ms: 1, s: 1000 }[unit];
  const errors = /Non-2xx or 3xx responses: (\d+)/.exec(out);
  if (errors) throw new Error(`${url}: ${errors[1]} answers were not 2xx`);
  return { rps, p99 };
}

const data = mkdtempSync(join(tmpdir(), 'sorabel-bench-'));
const results = {};
let service;
try {
  service = await start(bin, ['--listen', '127.0.0.1:0', '--data', data, '--quiet',
                                    '--auth-rate', '0', '--max-per-client', '0']);
  const reg = await fetch(`${service.base}/api/register.php`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'Bench', email: 'bench@example.com', password: 'Rahasia123' }),
  });
  const { token } = await reg.json();
  const paths = { me: '/api/me.php', app: '/api/app.php?v=2.4.0' };
  const measure = (name, base) => {
    results[name] = {};
    for (const [what, path] of Object.entries(paths)) {
      wrk(base + path, token);  // warm-up, not counted
      results[name][what] = wrk(base + path, token);
    }
  };
  measure('sorabel-server', service.base);
  for (const workers of [1, 2]) {
    const ref = await start('node', [join(here, '../reference/fastify_service.mjs'),
                                     join(data, 'sorabel.db'), String(workers)]);
    try {
      measure(`fastify x${workers}`, ref.base);
    } finally {
      await ref.stop();
    }
  }
} finally {
  // A failed step must not leave the service running (it holds the output open).
  await service?.stop();
  rmSync(data, { recursive: true, force: true });
}

console.log(`wrk: ${connectionsArg} keep-alive connections, ${secondsArg} s; services on cpus ` +
            `${serviceCpus}, load on ${loadCpus}`);
for (const [name, r] of Object.entries(results)) {
  console.log(`${name.padEnd(15)} me.php ${Math.round(r.me.rps).toString().padStart(7)} req/s ` +
              `p99 ${r.me.p99.toFixed(2)} ms   app.php ${Math.round(r.app.rps).toString().padStart(7)} ` +
              `req/s p99 ${r.app.p99.toFixed(2)} ms`);
}
const s = results['sorabel-server'];
for (const ref of ['fastify x1', 'fastify x2']) {
  const r = results[ref];
  console.log(`ratio sorabel-server / ${ref}: me.php ${(s.me.rps / r.me.rps).toFixed(2)}x, ` +
              `app.php ${(s.app.rps / r.app.rps).toFixed(2)}x`);
}
