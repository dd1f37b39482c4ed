// The shell: utilities, translation, language and mode, navigation, the request function,
// the toast, and the host bridge's voice list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const suite = h.offlineSuite();

// A panel that finished booting against a closed port (the sign-in screen, offline).
const booted = suite.booted;

// Shows the main screen for a made-up signed-in user, without a service.
const fakeSignIn = (page, user = { id: 7, name: 'budi', overlayUrl: 'http://127.0.0.1:9/o/key' }) =>
  page.evaluate((u) => {
    state.token = 'tok';
    setUser(u, { ttsVoice: '' });
    showMain();
  }, user);

test('utilities: esc, rp, t, absUrl, themeName', async () => {
  const { page, context } = await booted();
  try {
    const r = await page.evaluate(() => {
      L.__probe = ['Halo {nama}, ukuran {s}', 'Hi {nama}, size {s}'];
      const out = {
        esc: [esc(null), esc(undefined), esc(`<a href="x">'&'</a>`), esc(5)],
        rp: [rp(null), rp(0), rp(5000), rp(1234567.6), rp(undefined)],
        t: [t('tidakAda'), t('__probe', { s: '520×460' }), t('__probe', { nama: null, s: undefined }), t('masuk')],
        absUrl: [absUrl(''), absUrl('https://x.org/a'), absUrl('http://y/b'), absUrl('/dl/app')],
      };
      out.kustom = themeName('kustom');
      lang = 'en';
      out.en = [t('__probe', { nama: 'Ana', s: 1 }), t('masuk'), themeName('kustom'), themeName('sakura')];
      lang = 'id';
      return out;
    });
    assert.deepEqual(r.esc, ['', '', '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;', '5']);
    assert.deepEqual(r.rp, ['Rp0', 'Rp0', 'Rp5.000', 'Rp1.234.568', 'Rp0']);
    assert.deepEqual(r.t, ['tidakAda', 'Halo {nama}, ukuran 520×460', 'Halo {nama}, ukuran {s}', 'Masuk']);
    assert.deepEqual(r.absUrl, [suite.offline, 'https://x.org/a', 'http://y/b', suite.offline + '/dl/app']);
    // The custom theme's name is a word, said in the panel's language; the others are names.
    assert.equal(r.kustom, 'Kustom');
    assert.deepEqual(r.en, ['Hi Ana, size 1', 'Sign in', 'Custom', 'Sakura']);
  } finally {
    await context.close();
  }
});

test('language and mode switch, persist and redraw both screens', async () => {
  const { page, context } = await booted();
  try {
    await page.click('#auth .lang-btn');
    assert.equal(await page.textContent('#fMasuk h2'), 'Welcome back 👋');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.equal(await page.textContent('#auth .lang-btn'), 'ID');
    assert.equal(await page.innerHTML('#auth h1'), 'Make your donation<br>alerts <span>way cooler</span>.');
    await page.click('#auth .mode-btn');
    assert.equal(await page.getAttribute('html', 'data-mode'), 'light');
    assert.equal(await page.textContent('#auth .mode-btn'), '☾');
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bg, 'rgb(244, 245, 250)');
    assert.deepEqual(
      await page.evaluate(() => [localStorage.getItem('sr_lang'), localStorage.getItem('sr_mode')]),
      ['"en"', '"light"']
    );
    // A reload starts in the stored language and mode.
    await page.reload();
    await h.advanceUntil(page, h.visible('#auth'));
    assert.equal(await page.textContent('#mBtn'), 'Sign in');
    assert.equal(await page.getAttribute('html', 'data-mode'), 'light');
    // On the main screen a switch also redraws the script-built parts (here the status pill).
    await fakeSignIn(page);
    assert.equal(await page.textContent('#status'), 'No stream key yet');
    await page.click('header .lang-btn');
    assert.equal(await page.textContent('#status'), 'Belum ada stream key');
    assert.equal(await page.textContent('header .lang-btn'), 'EN');
    assert.equal(await page.textContent('#auth .lang-btn'), 'EN');
  } finally {
    await context.close();
  }
});

test('navigation shows one page, sets the title, and scales the preview to its box', async () => {
  const { page, context } = await booted();
  try {
    await fakeSignIn(page);
    assert.equal(await page.textContent('#avatar'), 'B');
    assert.equal(await page.textContent('#ver'), 'v2.5.0');
    assert.equal(await page.inputValue('#url'), 'http://127.0.0.1:9/o/key');
    assert.equal(await page.getAttribute('#pv', 'src'), 'http://127.0.0.1:9/o/key?mute=1');
    const icons = await page.evaluate(() => $$('.nav-btn .ic svg').length);
    assert.equal(icons, 11);
    await page.click('.nav-btn[data-p="saweria"]');
    assert.equal(await page.textContent('#judul'), 'Hubungkan Saweria');
    const shown = await page.evaluate(() => $$('section.page').filter((s) => getComputedStyle(s).display !== 'none').map((s) => s.id));
    assert.deepEqual(shown, ['p-saweria']);
    await page.click('#avatar');
    assert.equal(await page.textContent('#judul'), 'Akun & Kontak');
    await page.click('.nav-btn[data-p="beranda"]');
    await page.clock.runFor(30);
    const [scale, box] = await page.evaluate(() => [new DOMMatrix(getComputedStyle($('#pv')).transform).a, $('#pvBox').clientWidth]);
    assert.ok(box > 0 && Math.abs(scale - box / 1920) < 1e-4, `scale ${scale} for a box of ${box} px`);
    // Unknown page keys change nothing.
    await page.evaluate(() => go('nope'));
    assert.equal(await page.textContent('#judul'), 'Beranda');
  } finally {
    await context.close();
  }
});

test('a javascript: overlay address never reaches the preview frame', async () => {
  const { page, context } = await booted();
  try {
    await fakeSignIn(page, { id: 1, name: 'x', overlayUrl: 'javascript:parent.__pwned=1' });
    await page.clock.runFor(100);
    assert.equal(await page.getAttribute('#pv', 'src'), 'about:blank');
    assert.equal(await page.inputValue('#url'), '');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  } finally {
    await context.close();
  }
});

test('the toast shows for 2800 ms and a new message restarts the time', async () => {
  const { page, context } = await booted();
  try {
    const on = () => page.evaluate(() => $('#toast').classList.contains('on'));
    await page.evaluate(() => toast('satu'));
    await page.clock.runFor(2000);
    await page.evaluate(() => toast('<b>dua</b>'));
    assert.equal(await page.textContent('#toast'), '<b>dua</b>');
    await page.clock.runFor(2000);
    assert.equal(await on(), true);
    await page.clock.runFor(850);
    assert.equal(await on(), false);
  } finally {
    await context.close();
  }
});

test('SR.onDownload toasts the saved file and its folder, or the failure; anything else is ignored', async () => {
  const { page, context } = await booted();
  try {
    const cases = [
      [{ ok: true, file: 'a.csv', folder: '/home/dewi/Unduhan' }, '✓ a.csv tersimpan di folder /home/dewi/Unduhan'],
      [{ ok: false, file: 'a.csv', folder: '/home/dewi' }, 'Gagal menyimpan a.csv ke /home/dewi — periksa ruang disk dan izin folder itu.'],
      [{ ok: false, file: 'a.csv', folder: '' }, 'Gagal menyimpan a.csv — periksa ruang disk dan izin folder unduhan.'],
      // A name that looks like a placeholder or markup stays as it is.
      [{ ok: true, file: '<b>{folder}</b>.csv', folder: '/x' }, '✓ <b>{folder}</b>.csv tersimpan di folder /x'],
      [null, ''],
      ['saved', ''],
      [{ ok: true, file: 'a.csv' }, ''],
      [{ ok: true, file: 3, folder: '/x' }, ''],
    ];
    for (const [report, shown] of cases) {
      const text = await page.evaluate((r) => {
        $('#toast').textContent = '';
        SR.onDownload(r);
        return $('#toast').textContent;
      }, report);
      assert.equal(text, shown, JSON.stringify(report));
    }
  } finally {
    await context.close();
  }
});

test('api: method, headers, time-outs, undecodable answers and 401 expiry', async () => {
  const log = [];
  const fake = await h.startFake((req, res) => {
    const url = new URL(req.url, 'http://x');
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      log.push({ method: req.method, path: url.pathname + url.search, auth: req.headers.authorization, type: req.headers['content-type'], body });
      if (url.pathname === '/api/app.php') return res.end('{"ok":true}');
      if (url.pathname === '/api/html.php') return res.end('<html>oops</html>');
      if (url.pathname === '/api/slow.php') return; // never answers
      if (url.pathname === '/api/gone.php') {
        res.writeHead(401);
        return res.end('{"ok":false,"error":"Sesi tidak berlaku"}');
      }
      res.end('{"ok":true,"echo":1}');
    });
  });
  const { page, context } = await suite.open({ api: fake.api, storage: { lang: 'en' } });
  try {
    await h.advanceUntil(page, h.visible('#auth'));
    await page.evaluate(() => (state.token = 'abc'));
    const results = await page.evaluate(async () => [
      await api('x.php?a=1'),
      await api('y.php', {}),
      await api('z.php', null, { raw: new Blob(['GIF89a']), type: 'image/gif' }),
      await api('html.php'),
    ]);
    assert.deepEqual(results.slice(0, 3), [{ ok: true, echo: 1 }, { ok: true, echo: 1 }, { ok: true, echo: 1 }]);
    assert.deepEqual(results[3], { ok: false, error: 'Failed, check your internet' });
    const calls = log.filter((r) => r.path.startsWith('/api/') && !/^\/api\/(app|data)\.php/.test(r.path));
    assert.deepEqual(
      calls.map((r) => [r.method, r.path, r.auth, r.type, r.body]),
      [
        ['GET', '/api/x.php?a=1', 'Bearer abc', undefined, ''],
        ['POST', '/api/y.php', 'Bearer abc', 'application/json', '{}'],
        ['POST', '/api/z.php', 'Bearer abc', 'image/gif', 'GIF89a'],
        ['GET', '/api/html.php', 'Bearer abc', undefined, ''],
      ]
    );
    // A request that never answers rejects after 12 s.
    const slow = page.evaluate(() => api('slow.php').then(() => 'resolved', (e) => e.name));
    await page.clock.runFor(11900);
    await page.clock.runFor(200);
    assert.equal(await slow, 'AbortError');
    // 401 while signed in: the answer is still returned, and the page signs out as expired.
    await page.evaluate(() => {
      setUser({ id: 1, name: 'a' }, {});
      showMain();
    });
    const gone = await page.evaluate(() => api('gone.php'));
    assert.deepEqual(gone, { ok: false, error: 'Sesi tidak berlaku' });
    assert.ok(await page.evaluate(h.visible('#auth')));
    assert.equal(await page.textContent('#toast'), 'Session expired, please sign in again');
    assert.deepEqual(await page.evaluate(() => [state.token, state.user, localStorage.getItem('sr_token')]), ['', null, '""']);
    assert.deepEqual((await h.sent(page)).map((m) => m.cmd).slice(-1), ['logout']);
    assert.ok(!log.some((r) => r.path === '/api/logout.php'), 'an expired sign-out does not call logout.php');
  } finally {
    await context.close();
    await fake.close();
  }
});

test('SR.onVoices groups Indonesian voices first and shows every name as text', async (t) => {
  const { page, context } = await booted();
  try {
    await fakeSignIn(page);
    const voices = (list, remembered) =>
      page.evaluate(
        ({ list, remembered }) => {
          state.settings.ttsVoice = remembered;
          $('#toast').textContent = '';
          SR.onVoices(list);
          const sel = $('#voices');
          return {
            groups: Array.from(sel.children).map((c) =>
              c.tagName === 'OPTGROUP' ? [c.label, Array.from(c.children).map((o) => [o.value, o.textContent])] : [c.value, c.textContent]
            ),
            value: sel.value,
            index: sel.selectedIndex,
            toast: $('#toast').textContent,
            injected: document.querySelectorAll('#voices img, #voices b').length,
          };
        },
        { list, remembered }
      );
    await t.test('mixed list, remembered voice selected', async () => {
      const r = await voices(['Microsoft Andika|id-ID', 'David|en-US', 'Gadis|ID-id|extra', 'Anna'], 'Gadis');
      assert.deepEqual(r.groups, [
        ['', 'Otomatis (Bahasa Indonesia jika ada)'],
        ['🇮🇩 Bahasa Indonesia', [['Microsoft Andika', 'Microsoft Andika (id-ID)'], ['Gadis', 'Gadis (ID-id)']]],
        ['Bahasa lain', [['David', 'David (en-US)'], ['Anna', 'Anna ()']]],
      ]);
      assert.equal(r.value, 'Gadis');
      assert.equal(r.toast, '');
    });
    await t.test('empty list leaves the automatic option, no toast', async () => {
      const r = await voices([], '');
      assert.deepEqual(r.groups, [['', 'Otomatis (Bahasa Indonesia jika ada)']]);
      assert.equal(r.value, '');
      assert.equal(r.toast, '');
    });
    await t.test('only foreign voices: the missing-Indonesian toast; a vanished voice selects nothing', async () => {
      const r = await voices(['David|en-US'], 'Gadis');
      assert.match(r.toast, /^Belum ada suara Indonesia/);
      assert.equal(r.index, -1);
    });
    await t.test('markup in a voice name stays text', async () => {
      const evil = '<img src=x onerror="window.__pwned=1"><b>x</b>';
      const r = await voices([evil + '|id-ID'], '');
      assert.deepEqual(r.groups[1], ['🇮🇩 Bahasa Indonesia', [[evil, evil + ' (id-ID)']]]);
      assert.equal(r.injected, 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    });
  } finally {
    await context.close();
  }
});

test('data-open links go to the host; eye buttons reveal the password; nothing loads from outside but the font', async () => {
  const { page, context, external } = await booted();
  try {
    await page.fill('#mPass', 'rahasia');
    await page.click('#fMasuk .eye');
    assert.equal(await page.getAttribute('#mPass', 'type'), 'text');
    await page.click('#fMasuk .eye');
    assert.equal(await page.getAttribute('#mPass', 'type'), 'password');
    await fakeSignIn(page);
    await page.evaluate(() => go('saweria'));
    await page.click('[data-open="https://saweria.co"]');
    assert.deepEqual(await h.sent(page, 'open'), [{ cmd: 'open', url: 'https://saweria.co' }]);
    assert.ok(external.every((u) => u.startsWith('https://fonts.googleapis.com/')), external.join(' '));
    // The local fallback font is in use.
    assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /Poppins.*sans-serif/);
  } finally {
    await context.close();
  }
});

test('the markup already holds every text in Indonesian, so the page reads right before applyLang', async () => {
  const { page, context } = await booted();
  try {
    const mismatches = await page.evaluate(async () => {
      const html = await (await fetch(location.href)).text();
      const doc = new DOMParser().parseFromString(html, 'text/html');
      const bad = [];
      for (const el of doc.querySelectorAll('[data-t]')) {
        const key = el.dataset.t;
        const want = L[key] ? L[key][0] : undefined;
        const have = el.hasAttribute('data-html') ? el.innerHTML : el.textContent;
        // innerHTML writes "&" as "&amp;"; compare through a parse of the wanted markup.
        const probe = doc.createElement('div');
        if (el.hasAttribute('data-html')) probe.innerHTML = want ?? '';
        else probe.textContent = want ?? '';
        const norm = el.hasAttribute('data-html') ? probe.innerHTML : probe.textContent;
        if (want === undefined || have !== norm) bad.push([key, have, want]);
      }
      for (const el of doc.querySelectorAll('[data-tp]')) {
        if (!L[el.dataset.tp] || el.placeholder !== L[el.dataset.tp][0]) bad.push([el.dataset.tp, el.placeholder]);
      }
      return bad;
    });
    assert.deepEqual(mismatches, []);
  } finally {
    await context.close();
  }
});

test('page registry: a hook no page registered fails loudly, a name registered twice fails at load', async () => {
  // Under the tests a missing hook throws, which fails the run through the harness.
  const strict = await booted();
  try {
    const msg = await strict.page.evaluate(() => {
      try {
        callHook('noSuchHook');
        return 'no error';
      } catch (e) {
        return e.message;
      }
    });
    assert.equal(msg, 'Sorabel: no page registered the hook "noSuchHook"');
    const twice = await strict.page.evaluate(() => {
      try {
        registerPage('other', { fill() {} });
        return 'no error';
      } catch (e) {
        return e.message;
      }
    });
    assert.match(twice, /^hook "fill" is registered by both "\w+" and "other"$/);
  } finally {
    await strict.context.close();
  }
  // In the app the panel goes on and logs each missing name once.
  const app = await booted({ allowErrors: true });
  try {
    await app.page.evaluate(() => {
      window.__srStrictHooks = false;
      callHook('noSuchHook');
      callHook('noSuchHook');
      callHook('otherMissing');
    });
    assert.deepEqual(app.errors, [
      'Sorabel: no page registered the hook "noSuchHook"',
      'Sorabel: no page registered the hook "otherMissing"',
    ]);
  } finally {
    await app.context.close();
  }
});

test('every hook the shell and the host call is registered by a page', async () => {
  const { page, context } = await booted();
  try {
    await fakeSignIn(page);
    // Each navigation runs its entry hooks, renderAll its render functions, the host its own.
    for (const p of ['beranda', 'tema', 'edit', 'widget', 'riwayat', 'alert', 'suara', 'notif', 'saweria', 'bug', 'akun'])
      await page.evaluate((key) => go(key), p);
    await page.evaluate(() => {
      setLang('en');
      SR.onPushFail();
    });
    await page.clock.runFor(600); // the pop-ups' call after the main screen shows
  } finally {
    await context.close();
  }
});
