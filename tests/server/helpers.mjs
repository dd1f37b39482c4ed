// Starts the real sorabel-server on a free port and a temporary data folder, and talks to it.
// With SORABEL_TEST_PG_STATE (the folder tools/pg-test-cluster writes), every data folder gets
// a fresh database of the test cluster instead, and the same tests run on PostgreSQL.
import { randomBytes } from 'node:crypto';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const BIN = process.env.SORABEL_SERVER_BIN;
if (!BIN) throw new Error('SORABEL_SERVER_BIN must name the sorabel-server binary');

const PG_STATE = process.env.SORABEL_TEST_PG_STATE;
const pg = PG_STATE && {
  url: readFileSync(join(PG_STATE, 'url'), 'utf8').trim(),
  password: readFileSync(join(PG_STATE, 'password'), 'utf8').trim(),
};
export const STORE = pg ? 'postgres' : 'sqlite';
// The password travels in the environment, as the operations guide advises, not in argv.
export const serverEnv = pg ? { ...process.env, PGPASSWORD: pg.password } : process.env;

export function tempDataDir() {
  return mkdtempSync(join(tmpdir(), 'sorabel-server-test-'));
}

const databases = new Map();  // data folder -> database URI
// The URI of the database that stands for data folder `data` (made on first use).
export function databaseOf(data) {
  if (!databases.has(data)) {
    const name = `sorabel_${randomBytes(6).toString('hex')}`;
    const r = spawnSync('psql', [pg.url, '-qc', `CREATE DATABASE ${name}`],
                        { encoding: 'utf8', env: serverEnv });
    if (r.status !== 0) throw new Error(`cannot create a test database: ${r.stderr}`);
    databases.set(data, pg.url.replace(/\/[^/]*$/, `/${name}`));
  }
  return databases.get(data);
}

// Runs one SQL statement on the test cluster as its owner (PostgreSQL runs only); its output.
export function pgQuery(sql) {
  const r = spawnSync('psql', [pg.url, '-qAtc', sql], { encoding: 'utf8', env: serverEnv });
  if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}`);
  return r.stdout.trim();
}

// Where the service keeps its data: the folder itself, or its database on PostgreSQL.
export function storeArgs(data) {
  return pg ? ['--db', databaseOf(data)] : ['--data', data];
}

// Runs the service; resolves once it has printed its base address.
export async function startServer({ data = tempDataDir(), args = [] } = {}) {
  const child = spawn(BIN, ['--listen', '127.0.0.1:0', ...storeArgs(data), '--quiet',
                            '--auth-rate', '0', ...args],
                      { stdio: ['ignore', 'pipe', 'pipe'], env: serverEnv });
  let stderr = '';
  child.stderr.on('data', (b) => { stderr += b; });
  const base = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(line.trim()));
    child.once('exit', (code) => reject(new Error(`server exited with ${code}: ${stderr}`)));
  });
  const server = {
    base, data, child,
    get stderr() { return stderr; },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    },
    async dispose() {
      await server.stop();
      rmSync(data, { recursive: true, force: true });
    },
  };
  return server;
}

// The admin subcommands, synchronously.
export function admin(data, ...args) {
  return adminWithInput(data, '', ...args);
}
export function adminWithInput(data, input, ...args) {
  return spawnSync(BIN, ['admin', ...args, ...storeArgs(data)],
                   { encoding: 'utf8', input, env: serverEnv });
}

// One API call the way the control panel makes it: JSON body => POST, otherwise GET.
export async function api(server, path, { token, body, raw, type, headers = {} } = {}) {
  const h = { ...headers };
  if (token) h.Authorization = `Bearer ${token}`;
  const init = { headers: h, cache: 'no-store' };
  if (raw !== undefined) {
    init.method = 'POST';
    h['Content-Type'] = type;
    init.body = raw;
  } else if (body !== undefined) {
    init.method = 'POST';
    h['Content-Type'] = 'application/json';
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  const res = await fetch(`${server.base}/api/${path}`, init);
  const text = await res.text();
  let json;
  try { json = JSON.parse(text); } catch { json = undefined; }
  return { status: res.status, json, text, headers: res.headers };
}

let counter = 0;
// Signs up a fresh account; returns its token, user record and settings.
export async function newAccount(server, name = 'Streamer') {
  counter += 1;
  const email = `user${counter}-${Date.now()}@example.com`;
  const password = 'Rahasia123';
  const reg = await api(server, 'register.php', { body: { name, email, password } });
  if (!reg.json?.ok) throw new Error(`register failed: ${reg.text}`);
  const me = await api(server, 'me.php', { token: reg.json.token });
  return { token: reg.json.token, email, password, user: me.json.user, settings: me.json.settings };
}

export function donation(donator, amount, extra = {}) {
  return { kind: 'donation',
           data: { donator, amount, message: '', tts: '', media: false, test: false, ...extra } };
}

// A Server-Sent Events reader over fetch: collects events, lets a test wait for one.
export async function openEvents(server, key, { lastEventId } = {}) {
  const controller = new AbortController();
  const headers = lastEventId ? { 'Last-Event-ID': String(lastEventId) } : {};
  const res = await fetch(`${server.base}/api/events.php?k=${key}`,
                          { headers, signal: controller.signal });
  const events = [];
  const waiters = [];
  let retry;
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  const pump = (async () => {
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const ev = {};
          for (const line of block.split('\n')) {
            const colon = line.indexOf(':');
            if (colon === 0) continue;  // comment (heartbeat)
            const field = line.slice(0, colon);
            const value = line.slice(colon + 1).replace(/^ /, '');
            if (field === 'retry') retry = Number(value);
            else ev[field] = value;
          }
          if (ev.event) {
            ev.json = JSON.parse(ev.data);
            events.push(ev);
            for (const w of waiters.splice(0)) w();
          }
        }
      }
    } catch { /* aborted */ }
  })();
  return {
    status: res.status,
    headers: res.headers,
    events,
    get retry() { return retry; },
    closed: pump,  // settles when the service ends the stream (or close() aborts it)
    async waitFor(count, ms = 5000) {
      const deadline = Date.now() + ms;
      while (events.length < count) {
        if (Date.now() > deadline) throw new Error(`only ${events.length} of ${count} events`);
        await new Promise((r) => { waiters.push(r); setTimeout(r, 100); });
      }
      return events;
    },
    async close() { controller.abort(); await pump; },
  };
}

// Bytes that start the way each accepted type does.
export const MAGIC = {
  'image/png': Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0]),
  'image/jpeg': Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10]),
  'image/gif': Buffer.from('GIF89a\x01\x00\x01\x00', 'latin1'),
  'image/webp': Buffer.from('RIFF\x10\x00\x00\x00WEBPVP8 ', 'latin1'),
  'video/mp4': Buffer.from('\x00\x00\x00\x18ftypmp42\x00\x00\x00\x00', 'latin1'),
  'video/webm': Buffer.from([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81]),
  'audio/mpeg': Buffer.from('ID3\x04\x00\x00\x00\x00\x00\x00', 'latin1'),
  'audio/wav': Buffer.from('RIFF\x24\x00\x00\x00WAVEfmt ', 'latin1'),
  'audio/ogg': Buffer.from('OggS\x00\x02\x00\x00', 'latin1'),
};
