// Sign-in with a stale token left from an earlier run, and the service's texts in the panel's
// language, against the real account service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const skip = h.serverBinary ? false : 'SORABEL_SERVER is not set: the account service was not built';

let browser, site, service;
before(async () => {
  browser = await h.launch();
  site = await h.startStatic();
  if (!skip) service = await h.startService(site.origin);
});
after(async () => {
  await browser?.close();
  await site?.close();
  await service?.close();
});

async function register(email) {
  const res = await fetch(service.api + '/api/register.php', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'Rara', email, password: 'Rahasia123' }),
  });
  return res.json();
}

// Boots while the service is unreachable (as after a start with the service down), so the
// stored token is neither checked nor dropped; then lets the service answer again.
async function bootOfflineWithToken(lang) {
  const p = await h.openPanel(browser, site.origin, { api: service.api, storage: { token: 'stale-token', lang } });
  await p.page.route('**/api/app.php*', (r) => r.abort('connectionrefused'));
  await h.advanceUntil(p.page, h.visible('#auth'));
  await p.page.clock.runFor(600);
  await p.page.unroute('**/api/app.php*');
  assert.equal(await p.page.evaluate(() => state.token), 'stale-token');
  const calls = [];
  p.page.on('request', (r) => {
    if (r.url().includes('/api/')) calls.push({ path: new URL(r.url()).pathname, headers: r.headers() });
  });
  return { ...p, calls };
}

async function signIn(page, email, password) {
  await page.fill('#mEmail', email);
  await page.fill('#mPass', password);
  await page.evaluate(() => ($('#mErr').textContent = ''));
  await page.click('#mBtn');
  await h.advanceUntil(page, () => (!$('#mBtn').disabled && $('#mErr').textContent !== '') || !$('#main').classList.contains('hidden'));
}

for (const [lang, wrongText] of [
  ['id', 'Email atau password salah'],
  ['en', 'Wrong email or password'],
]) {
  test(`a stale token and a wrong password: only the form's error line (${lang})`, { skip }, async () => {
    const email = `stale-${lang}-${Date.now()}@example.test`;
    await register(email);
    const { page, context, calls } = await bootOfflineWithToken(lang);
    try {
      await signIn(page, email, 'Salah1234');
      assert.equal(await page.textContent('#mErr'), wrongText);
      assert.ok(await page.evaluate(h.visible('#auth')));
      assert.equal(await page.evaluate(() => $('#toast').classList.contains('on')), false, 'no "session expired" toast');
      assert.deepEqual(await h.sent(page, 'logout'), [], 'the host is not told to sign out');
      const login = calls.find((c) => c.path === '/api/login.php');
      assert.equal(login.headers.authorization, undefined, 'no token goes with login.php');
      assert.equal(login.headers['accept-language'], lang);

      // The right password then signs in; every call names the panel's language.
      await signIn(page, email, 'Rahasia123');
      assert.ok(await page.evaluate(h.visible('#main')));
      const me = calls.filter((c) => c.path === '/api/me.php');
      assert.ok(me.length >= 1);
      assert.ok(me.every((c) => c.headers['accept-language'] === lang && /^Bearer .{20,}/.test(c.headers.authorization)));
      assert.notEqual(await page.evaluate(() => state.token), 'stale-token');
    } finally {
      await context.close();
    }
  });
}

test('sign-up sends no token and shows the service refusal in the panel language', { skip }, async () => {
  const email = `taken-${Date.now()}@example.test`;
  await register(email);
  const { page, context, calls } = await bootOfflineWithToken('en');
  try {
    await page.click('.tab[data-a="daftar"]');
    await page.fill('#dNama', 'Rara');
    await page.fill('#dEmail', email);
    await page.fill('#dPass', 'Rahasia123');
    await page.fill('#dPass2', 'Rahasia123');
    await page.click('#dBtn');
    await h.advanceUntil(page, () => !$('#dBtn').disabled && $('#dErr').textContent !== '');
    assert.equal(await page.textContent('#dErr'), 'This email is already registered');
    const reg = calls.find((c) => c.path === '/api/register.php');
    assert.equal(reg.headers.authorization, undefined);
    assert.deepEqual(await h.sent(page, 'logout'), []);
  } finally {
    await context.close();
  }
});
