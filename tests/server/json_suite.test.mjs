// Every file of the JSON test suite's parsing set as a request body: each gets a clear 400
// (valid JSON is still not a push), or a 413 when it is longer than a push may be, and the
// service keeps answering.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { api, newAccount, startServer } from './helpers.mjs';

const source = process.env.SORABEL_SOURCE_DIR ?? resolve(import.meta.dirname, '../..');
const suite = join(source, '..', 'shared', 'testdata', 'jsontestsuite', 'test_parsing');
const present = existsSync(suite);

let server;
let account;
before(async () => {
  if (!present) return;
  server = await startServer();
  account = await newAccount(server);
});
after(async () => { await server?.dispose(); });

// The push body limit (server/http_types.h): longer bodies are refused before they are parsed.
const PUSH_LIMIT = 64 * 1024;

test('every test_parsing file as a push body gets a 400 (or 413) with an error text',
     { skip: present ? false : `JSON test suite not found at ${suite}` }, async () => {
  const files = readdirSync(suite).filter((f) => f.endsWith('.json')).sort();
  assert.ok(files.length > 300);
  const wrong = [];
  for (const f of files) {
    const body = readFileSync(join(suite, f));
    const r = await api(server, 'push.php', { token: account.token, raw: body, type: 'application/json' });
    const expected = body.length > PUSH_LIMIT ? 413 : 400;
    if (r.status !== expected || r.json?.ok !== false || typeof r.json?.error !== 'string') {
      wrong.push(`${f}: ${r.status} ${r.text.slice(0, 80)}`);
    }
  }
  assert.deepEqual(wrong, []);
  assert.equal((await api(server, 'me.php', { token: account.token })).json.ok, true);
  const h = await api(server, 'history.php', { token: account.token });
  assert.equal(h.json.count, 0);
});
