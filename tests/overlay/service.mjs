// Starts the real account service for the browser tests: the binary named by
// SORABEL_SERVER_BIN on a free loopback port with a fresh data folder, and stops it again.
// For work on the page without the service, SORABEL_OVERLAY_DEV_FAKE=1 starts the dev fake
// (dev-fake-service.mjs) instead; that run is not the test of record.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// The service says where it listens on one of its first output lines; any "127.0.0.1:<port>"
// with a non-zero port counts.
const LISTEN_LINE = /(?:https?:\/\/)?127\.0\.0\.1:([1-9][0-9]*)/;

export async function startService() {
  const fake = process.env.SORABEL_OVERLAY_DEV_FAKE === '1';
  const bin = process.env.SORABEL_SERVER_BIN;
  if (!fake && !bin) return null;
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'sorabel-overlay-'));
  const child = fake
    ? spawn(process.execPath, [path.join(here, 'dev-fake-service.mjs'), '0'], { stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(bin, ['--listen', '127.0.0.1:0', '--data', data], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the service did not say its port within 20 s:\n' + output)), 20000);
    const onData = (chunk) => {
      output += chunk;
      const m = LISTEN_LINE.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the service ended with ${code} before listening:\n${output}`));
    });
  });
  const base = `http://127.0.0.1:${port}`;
  return {
    base,
    output: () => output,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((resolve) => {
          const t = setTimeout(() => {
            child.kill('SIGKILL');
            resolve();
          }, 5000);
          child.once('exit', () => {
            clearTimeout(t);
            resolve();
          });
        });
      }
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

// JSON call of the service's API: {status, body}.
export async function call(base, method, name, { token, body } = {}) {
  const headers = {};
  if (token) headers.authorization = 'Bearer ' + token;
  if (body !== undefined) headers['content-type'] = 'application/json';
  const res = await fetch(base + '/api/' + name, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed = null;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = { raw: text };
  }
  return { status: res.status, body: parsed };
}
