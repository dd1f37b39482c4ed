// The service's texts in the panel's language: Indonesian by default, English when asked.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { api, newAccount, startServer } from './helpers.mjs';

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.dispose(); });

const en = { 'Accept-Language': 'en' };

test('an English request gets English errors; no language or Indonesian gets Indonesian', async () => {
  const a = await newAccount(server);
  const wrongLogin = { body: { email: a.email, password: 'Salah1234' } };
  const cases = [
    ['login.php', wrongLogin, 400, 'Wrong email or password', 'Email atau password salah'],
    ['register.php', { body: { name: 'B', email: 'b@example.com', password: 'lemah' } }, 400,
     "Password doesn't meet the requirements", 'Password belum memenuhi syarat'],
    ['me.php', { token: 'stale' }, 401, 'Session expired, please sign in again', 'Sesi habis, silakan masuk lagi'],
    ['password.php', { token: a.token, body: { old: 'Salah1234', new: 'BaruSekali9' } }, 400,
     'The current password is wrong', 'Password lama salah'],
    ['report.php', { token: a.token, body: { judul: ' ', isi: 'x' } }, 400,
     'Please fill in the title and description', 'Isi judul dan penjelasan dulu'],
    ['queue.php', { token: a.token, body: { act: 'hapus', id: 999 } }, 404,
     'Queue entry not found', 'Entri antrian tidak ditemukan'],
    ['nothing.php', {}, 404, 'Address not found', 'Alamat tidak ditemukan'],
  ];
  for (const [path, opts, status, english, indonesian] of cases) {
    const asked = await api(server, path, { ...opts, headers: en });
    assert.equal(asked.status, status, path);
    assert.deepEqual(asked.json, { ok: false, error: english }, path);
    for (const headers of [{}, { 'Accept-Language': 'id' }, { 'Accept-Language': 'fr' }]) {
      const plain = await api(server, path, { ...opts, headers });
      assert.deepEqual(plain.json, { ok: false, error: indonesian }, `${path} ${JSON.stringify(headers)}`);
    }
  }
  // A body rejected before any endpoint runs is translated as well.
  const big = await api(server, 'settings.php',
                        { token: a.token, body: 'x'.repeat(1024 * 1024 + 10), headers: en });
  assert.equal(big.status, 413);
  assert.equal(big.json.error, 'The data sent is too large');
});

// Every text the service's sources answer with must have its English line, or an English
// panel shows it in Indonesian.
test('every error text in the service has an English text', () => {
  const dir = join(process.env.SORABEL_SOURCE_DIR, 'server');
  const sources = readdirSync(dir, { recursive: true })
    .filter((f) => /\.(cpp|h)$/.test(f) && basename(f) !== 'messages.cpp');
  const table = readFileSync(join(dir, 'api', 'messages.cpp'), 'utf8');
  const known = new Set([...table.matchAll(/\{"((?:[^"\\]|\\.)*)",\s*"/g)].map((m) => m[1]));
  const files = sources.map((f) => [f, readFileSync(join(dir, f), 'utf8')]);
  // Text constants by name, from every file (errors::k… live in a header).
  const constants = new Map(files.flatMap(([, text]) =>
    [...text.matchAll(/\b(k\w+) = "([^"]*)"/g)].map((m) => [m[1], m[2]])));
  const texts = new Set();
  for (const [f, text] of files) {
    for (const m of text.matchAll(/\bfail\(\s*\d+,\s*(?:"([^"]*)"|(?:errors::)?(k\w+))/g)) {
      if (m[1] !== undefined) texts.add(m[1]);
      else if (constants.has(m[2])) texts.add(constants.get(m[2]));
    }
    // Rule checks that hand their refusal text to fail() (the account rules).
    if (basename(f) === 'account_rules.cpp') for (const m of text.matchAll(/return "([^"]+)";/g)) texts.add(m[1]);
  }
  assert.ok(texts.size > 30, `found only ${texts.size} texts; has the pattern gone stale?`);
  const missing = [...texts].filter((t) => !known.has(t));
  assert.deepEqual(missing, []);
});

test("an account made from the panel in English starts with the widgets' titles in English", async () => {
  const titles = async (headers) => {
    const email = `titles${Date.now()}${Math.random().toString(36).slice(2)}@example.com`;
    const reg = await api(server, 'register.php', { body: { name: 'Dewi', email, password: 'Rahasia123' }, headers });
    assert.equal(reg.json.ok, true);
    const { settings: s } = (await api(server, 'me.php', { token: reg.json.token })).json;
    return [s.topTitle, s.goalTitle, s.queueTitle, s.tickerLabel];
  };
  assert.deepEqual(await titles(en), ['Top Donors', 'Donation Goal', 'Play Queue', 'INFO']);
  assert.deepEqual(await titles({}), ['Top Sawer', 'Target Sawer', 'Antrian Mabar', 'INFO']);
  assert.deepEqual(await titles({ 'Accept-Language': 'id' }), ['Top Sawer', 'Target Sawer', 'Antrian Mabar', 'INFO']);
});
