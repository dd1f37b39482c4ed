// Boot paths of the control panel: the splash, the version check with its time-outs, the
// blocked screen, the safety timer and the error catcher.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as h from './harness.mjs';

let browser, site;
before(async () => {
  browser = await h.launch();
  site = await h.startStatic();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

const json = (res, status, body) => {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
};

// A stand-in service: app.php and data.php answer as `routes` says; every request is logged.
async function fakeService(routes) {
  const log = [];
  const fake = await h.startFake((req, res) => {
    const url = new URL(req.url, 'http://x');
    log.push({ path: url.pathname, query: url.search, auth: req.headers.authorization || '' });
    const route = routes[url.pathname];
    if (route === 'hang') return; // never answers
    if (typeof route === 'function') return route(req, res);
    if (route) return json(res, 200, route);
    json(res, 404, { ok: false, error: 'tidak ada' });
  });
  return Object.assign(fake, { log });
}

const pageTime = (page) => page.evaluate(() => Date.now());

test('a fast service still shows the splash for 1.9 s, then the sign-in screen without a note', async () => {
  const fake = await fakeService({ '/api/app.php': { ok: true }, '/api/data.php': [{ id: 'ninja', nm: 'Ninja' }] });
  const { page, context, errors } = await h.openPanel(browser, site.origin, { api: fake.api, version: '2.5.0' });
  try {
    const start = await pageTime(page);
    await h.advanceUntil(page, "document.querySelector('#spMsg').textContent === 'Siap!'", { step: 50 });
    assert.equal(await page.evaluate(() => document.querySelector('#splash').classList.contains('done')), false);
    await h.advanceUntil(page, "document.querySelector('#splash').classList.contains('done')", { step: 50 });
    const shownAfter = (await pageTime(page)) - start;
    assert.ok(shownAfter >= 1900 && shownAfter < 2100, `splash ended after ${shownAfter} ms`);
    assert.ok(await page.evaluate(h.visible('#auth')));
    assert.equal(await page.textContent('#mErr'), '');
    assert.deepEqual(
      fake.log.filter((r) => r.path.startsWith('/api/')).map((r) => r.path + r.query),
      // The widget page asks for its style list when the script starts, before the boot.
      ['/api/data.php?f=widget-styles', '/api/app.php?v=2.5.0', '/api/data.php?f=themes']
    );
    assert.deepEqual(await page.evaluate(() => THEMES.map((x) => x.id)), ['ninja']);
    assert.equal(await page.getAttribute('#demoImg', 'src'), fake.api + '/assets/tema/ninja.webp');
    // The stand-in has no such picture: the artwork hides the image instead of a broken frame.
    await page.waitForFunction(() => $('#demoImg').classList.contains('hidden'), null, { polling: 50, timeout: 5000 });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await fake.close();
  }
});

test('refused and hanging services end offline with the note naming the address', async (t) => {
  const hanging = await fakeService({ '/api/app.php': 'hang' });
  const refused = await h.closedPort();
  const cases = [
    // the 1.9 s minimum, since the refusal is immediate
    { name: 'refused', api: refused, earliest: 1900, latest: 2100 },
    { name: 'refused, in English', api: refused, earliest: 1900, latest: 2100, lang: 'en' },
    // the 350 ms pause plus the 8 s time-out
    { name: 'hanging', api: hanging.api, earliest: 8350, latest: 8600 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context } = await h.openPanel(browser, site.origin, { api: c.api, storage: { lang: c.lang || 'id' } });
      try {
        const start = await pageTime(page);
        await h.advanceUntil(page, h.visible('#auth'), { step: 50 });
        const at = (await pageTime(page)) - start;
        assert.ok(at >= c.earliest && at <= c.latest, `sign-in shown after ${at} ms`);
        const note =
          c.lang === 'en'
            ? `Can't reach the Sorabel server (${c.api}). Check your internet, or the server may not be set up yet.`
            : `Tidak bisa terhubung ke server Sorabel (${c.api}). Periksa internet, atau server belum terpasang.`;
        assert.equal(await page.textContent('#mErr'), note);
        assert.equal(await page.textContent('#dErr'), note);
        assert.equal(await page.evaluate(() => state.online), false);
      } finally {
        await context.close();
      }
    });
  }
  await hanging.close();
});

test('without SR_ENV the page uses the built-in address and version 2.0.0', async () => {
  const { page, context } = await h.openPanel(browser, site.origin, { env: false, storage: { lang: 'en' } });
  try {
    const asked = page.waitForRequest((r) => r.url().includes('/api/app.php'));
    await page.clock.runFor(400);
    assert.equal((await asked).url(), 'http://127.0.0.1:8080/api/app.php?v=2.0.0');
    assert.deepEqual(await page.evaluate(() => [API, VERSION]), ['http://127.0.0.1:8080', '2.0.0']);
  } finally {
    await context.close();
  }
});

test('a blocked version shows the blocked screen, never asks me.php, and opens the download', async (t) => {
  const cases = [
    { info: { ok: true, blocked: true, linkUnduh: '/unduh' }, msg: { id: 'Versi ini sudah tidak berlaku', en: 'This version is no longer supported' }, url: (api) => api + '/unduh' },
    { info: { ok: true, blocked: true, pesanBlokir: 'Pakai <b>v3</b>', linkUnduh: 'https://example.org/dl' }, msg: { id: 'Pakai <b>v3</b>', en: 'Pakai <b>v3</b>' }, url: () => 'https://example.org/dl' },
  ];
  for (const [i, c] of cases.entries()) {
    for (const lang of ['id', 'en']) {
      await t.test(`case ${i} in ${lang}`, async () => {
        const fake = await fakeService({ '/api/app.php': c.info, '/api/data.php': [] });
        const { page, context } = await h.openPanel(browser, site.origin, { api: fake.api, storage: { token: 'tok', lang } });
        try {
          await h.advanceUntil(page, h.visible('#block'));
          await page.clock.runFor(20000);
          assert.equal(await page.textContent('#blockMsg'), c.msg[lang]);
          assert.ok(await page.evaluate(() => document.querySelector('#splash').classList.contains('done')));
          assert.ok(!(await page.evaluate(h.visible('#auth'))) && !(await page.evaluate(h.visible('#main'))));
          assert.ok(!fake.log.some((r) => r.path === '/api/me.php'));
          await page.click('#blockBtn');
          assert.deepEqual(await h.sent(page, 'open'), [{ cmd: 'open', url: c.url(fake.api) }]);
        } finally {
          await context.close();
          await fake.close();
        }
      });
    }
  }
});

test('the safety timer ends a slow boot at 15 s; the boot still shows its screen when it completes', async () => {
  let meAnswer;
  const fake = await fakeService({
    '/api/app.php': { ok: true },
    '/api/data.php': 'hang',
    '/api/me.php': (req, res) => {
      meAnswer = () => json(res, 200, { ok: true, user: { id: 1, name: 'Sari', overlayUrl: 'http://127.0.0.1:9/o/k' }, settings: {} });
    },
  });
  const { page, context } = await h.openPanel(browser, site.origin, { api: fake.api, storage: { token: 'tok' } });
  try {
    const start = await pageTime(page);
    await h.advanceUntil(page, h.visible('#auth'), { step: 100 });
    const at = (await pageTime(page)) - start;
    assert.ok(at >= 15000 && at < 15200, `safety timer fired after ${at} ms`);
    assert.ok(await page.evaluate(() => document.querySelector('#splash').classList.contains('done')));
    assert.match(await page.textContent('#mErr'), /^Tidak bisa terhubung ke server Sorabel/);
    // The themes request gave up at 6 s; me.php is still waiting: answer it now.
    await h.advanceUntil(page, () => true);
    assert.ok(meAnswer, 'me.php was asked with the stored token');
    assert.equal(fake.log.find((r) => r.path === '/api/me.php').auth, 'Bearer tok');
    meAnswer();
    await h.advanceUntil(page, h.visible('#main'));
    assert.equal(await page.textContent('#avatar'), 'S');
  } finally {
    await context.close();
    await fake.close();
  }
});

test('a main script that throws or never loads leaves the error on the splash at 16 s', async (t) => {
  const doc = readFileSync(h.documentPath, 'utf8');
  const mainStart = doc.lastIndexOf('<script>');
  const cases = [
    {
      name: 'throws before boot',
      body: doc.replace("window.SR = {", "throw new Error('rusak');\nwindow.SR = {"),
      at16: 'Gagal memuat aplikasi. Uncaught Error: rusak',
      authAt15: true,
    },
    {
      name: 'missing',
      body: doc.slice(0, mainStart) + doc.slice(doc.indexOf('</script>', mainStart) + 9),
      at16: 'Gagal memuat aplikasi. Klik kanan > Inspect > Console untuk detail.',
      authAt15: false,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const fake = await fakeService({ '/api/app.php': { ok: true } });
      const { page, context } = await h.openPanel(browser, site.origin, { api: fake.api, clock: false, allowErrors: true });
      try {
        await page.clock.install({ time: Date.parse('2026-03-02T08:00:00Z') });
        await page.clock.pauseAt(Date.parse('2026-03-02T08:00:01Z'));
        await page.route(site.origin + '/', (r) => r.fulfill({ contentType: 'text/html', body: c.body }));
        await page.goto(site.origin + '/');
        if (c.authAt15) assert.equal(await page.textContent('#spMsg'), 'Error: Uncaught Error: rusak');
        await page.clock.runFor(15050);
        assert.equal(await page.evaluate(h.visible('#auth')), c.authAt15);
        assert.equal(await page.evaluate(() => document.querySelector('#splash').classList.contains('done')), c.authAt15);
        await page.clock.runFor(1000);
        assert.equal(await page.textContent('#spMsg'), c.at16);
      } finally {
        await context.close();
        await fake.close();
      }
    });
  }
});
