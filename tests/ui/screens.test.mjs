// Screenshots of the splash, sign-in, main screen and Saweria page in both modes and both
// languages (kept under test-artifacts/ui for review), with the layout facts they rest on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

let browser, site, fake;
before(async () => {
  browser = await h.launch();
  site = await h.startStatic();
  fake = await h.startFake((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    res.setHeader('Content-Type', 'application/json');
    if (path === '/api/app.php') return res.end('{"ok":true}');
    if (path === '/api/me.php')
      return res.end(JSON.stringify({ ok: true, user: { id: 1, name: 'Dewi', email: 'dewi@example.test', overlayUrl: 'http://127.0.0.1:9/o/demo' }, settings: {} }));
    res.statusCode = 404;
    res.end('{"ok":false}');
  });
});
after(async () => {
  await browser?.close();
  await site?.close();
  await fake?.close();
});

const settle = () => new Promise((r) => setTimeout(r, 700)); // CSS transitions run in real time

for (const mode of ['dark', 'light']) {
  for (const lang of ['id', 'en']) {
    test(`screens in ${mode} mode, ${lang}`, async () => {
      const tag = `${mode}-${lang}`;
      const signedOut = await h.openPanel(browser, site.origin, { api: fake.api, storage: { mode, lang } });
      try {
        const { page } = signedOut;
        await page.clock.runFor(100);
        await new Promise((r) => setTimeout(r, 1000)); // the logo's entrance, in real time
        await h.screenshot(page, `splash-${tag}`);
        assert.equal(await page.textContent('#spMsg'), lang === 'en' ? 'Loading…' : 'Memuat…');
        await h.advanceUntil(page, h.visible('#auth'));
        await settle();
        await h.screenshot(page, `signin-${tag}`);
        assert.equal(await page.textContent('#mBtn'), lang === 'en' ? 'Sign in' : 'Masuk');
        assert.equal(await page.getAttribute('html', 'data-mode'), mode);
        await page.click('.tab[data-a="daftar"]');
        await page.fill('#dPass', 'abcdefgh');
        await settle();
        await h.screenshot(page, `signup-${tag}`);
      } finally {
        await signedOut.context.close();
      }

      const signedIn = await h.openPanel(browser, site.origin, {
        api: fake.api,
        storage: { mode, lang, token: 'tok', streamKey: 'abc123' },
      });
      try {
        const { page } = signedIn;
        await h.advanceUntil(page, h.visible('#main'));
        await settle();
        await h.screenshot(page, `main-${tag}`);
        await page.click('.nav-btn[data-p="saweria"]');
        await page.evaluate(() => SR.onStatus('connected'));
        await settle();
        await h.screenshot(page, `saweria-${tag}`);
        const overflow = await page.evaluate(() => document.querySelector('.content').scrollWidth - document.querySelector('.content').clientWidth);
        assert.equal(overflow, 0, 'no sideways scrolling');
      } finally {
        await signedIn.context.close();
      }
    });
  }
}

test('below 1100 px the grids collapse and the sign-in artwork is dropped', async () => {
  const narrow = await h.openPanel(browser, site.origin, { api: fake.api, viewport: { width: 1000, height: 720 } });
  try {
    const { page } = narrow;
    await h.advanceUntil(page, h.visible('#auth'));
    assert.equal(await page.evaluate(() => getComputedStyle($('.auth-art')).display), 'none');
    await page.evaluate(() => {
      state.token = 't';
      setUser({ id: 1, name: 'n' }, {});
      showMain();
      go('saweria');
    });
    const columns = await page.evaluate(() => getComputedStyle($('#p-saweria .grid')).gridTemplateColumns.split(' ').length);
    assert.equal(columns, 1);
    await settle();
    await h.screenshot(page, 'saweria-narrow');
    await page.setViewportSize({ width: 1100, height: 720 });
    assert.equal(await page.evaluate(() => getComputedStyle($('#p-saweria .grid')).gridTemplateColumns.split(' ').length), 2);
  } finally {
    await narrow.context.close();
  }
});
