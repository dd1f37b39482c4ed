// Account screens against the real account service: sign-up, sign-in, the password rules,
// expiry, sign-out and the single refresh timer, and the session handed to the host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import * as h from './harness.mjs';

const skip = h.serverBinary ? false : 'SORABEL_SERVER is not set: the account service was not built';

let browser, site, service, offline;
before(async () => {
  browser = await h.launch();
  site = await h.startStatic();
  offline = await h.closedPort();
  if (!skip) service = await h.startService(site.origin);
});
after(async () => {
  await browser?.close();
  await site?.close();
  await service?.close();
});

// The service's own answer to a request, asked directly (to compare with what the page shows).
const direct = (path, body, token) => h.serviceCall(service, path, body, token);

let counter = 0;
const freshEmail = () => `streamer${Date.now()}${++counter}@example.test`;

async function panel(opts = {}) {
  const p = await h.openPanel(browser, site.origin, { api: service ? service.api : offline, ...opts });
  await h.advanceUntil(p.page, `${h.visible('#auth')} || ${h.visible('#main')}`);
  await p.page.clock.runFor(600);
  return p;
}

async function signUp(page, { name = 'Dewi Streamer', email = freshEmail(), password = 'Rahasia123', repeat } = {}) {
  await page.click('.tab[data-a="daftar"]');
  await page.fill('#dNama', name);
  await page.fill('#dEmail', email);
  await page.fill('#dPass', password);
  await page.fill('#dPass2', repeat ?? password);
  await page.click('#dBtn');
  return email;
}

test('the strength meter follows the four rules', async () => {
  const { page, context } = await panel();
  try {
    await page.click('.tab[data-a="daftar"]');
    const cases = [
      ['abcdefgh', '50%', 'rgb(245, 158, 11)', ['len', 'low']],
      ['Abcdefg1', '100%', 'rgb(34, 197, 94)', ['len', 'up', 'low', 'num']],
      ['ÉÀÜéàüöä', '25%', 'rgb(239, 68, 68)', ['len']],
      ['Ab1', '75%', 'rgb(234, 179, 8)', ['up', 'low', 'num']],
      ['', '0%', null, []],
    ];
    for (const [pw, width, colour, ok] of cases) {
      await page.fill('#dPass', pw);
      const r = await page.evaluate(() => ({
        width: $('#pwMeter').style.width,
        colour: $('#pwMeter').style.backgroundColor,
        ok: $$('#pwRules li.ok').map((li) => li.dataset.r),
        bullets: $$('#pwRules .bullet').map((b) => b.textContent),
      }));
      assert.equal(r.width, width, pw);
      if (colour) assert.equal(r.colour, colour, pw);
      assert.deepEqual(r.ok, ok, pw);
      assert.equal(r.bullets.filter((b) => b === '● ').length, ok.length);
    }
  } finally {
    await context.close();
  }
});

test('a weak or mismatched password is refused before anything is sent', async () => {
  const { page, context } = await panel();
  try {
    const requests = [];
    page.on('request', (r) => r.url().includes('register.php') && requests.push(r.url()));
    const cases = [
      // the strength is judged first, even when the repeat differs too
      ['abcdefgh', 'other', 'Password belum memenuhi syarat'],
      ['Rahasia123', 'Rahasia124', 'Ulangi password tidak sama'],
    ];
    for (const [password, repeat, error] of cases) {
      await signUp(page, { password, repeat });
      assert.equal(await page.textContent('#dErr'), error);
    }
    assert.deepEqual(requests, []);
  } finally {
    await context.close();
  }
});

test('sign-up, the session hand-over, sign-out, and sign-in with the service\'s own answers', { skip }, async () => {
  const { page, context } = await panel({ storage: { streamKey: 'sk-1' } });
  try {
    const email = await signUp(page);
    await h.advanceUntil(page, h.visible('#main'));
    const token = await page.evaluate(() => localStorage.getItem('sr_token'));
    assert.ok(JSON.parse(token).length > 10, 'the token is stored');
    const me = await direct('me.php', null, JSON.parse(token));
    assert.equal(me.body.ok, true);
    const sessions = await h.sent(page, 'session');
    assert.deepEqual(sessions.at(-1), {
      cmd: 'session',
      token: JSON.parse(token),
      api: service.api,
      streamKey: 'sk-1',
      cfg: me.body.settings,
      lang: 'id',
    });
    assert.deepEqual((await h.sent(page)).map((m) => m.cmd), ['session', 'voices']);
    assert.equal(await page.textContent('#avatar'), 'D');
    assert.equal(await page.inputValue('#url'), me.body.user.overlayUrl);
    assert.equal(await page.textContent('#status'), 'Belum ada stream key');

    // Sign out from the account page: logout.php ends the token, the host is told.
    await page.click('.nav-btn[data-p="akun"]');
    await page.click('#logout');
    await h.advanceUntil(page, h.visible('#auth'));
    assert.deepEqual((await h.sent(page)).map((m) => m.cmd).slice(-1), ['logout']);
    assert.equal((await direct('me.php', null, JSON.parse(token))).status, 401);
    const keys = JSON.parse(await page.evaluate(() => localStorage.getItem('sr_streamKeys')));
    assert.deepEqual(keys, { [me.body.user.id]: 'sk-1' }, 'the stream key stays, now the account\'s');

    // A taken e-mail and a wrong password show the service's own error texts.
    const taken = await direct('register.php', { name: 'X', email, password: 'Rahasia123' });
    await signUp(page, { email });
    await page.waitForFunction(() => $('#dErr').textContent !== '' && !$('#dBtn').disabled, null, { polling: 50 });
    assert.equal(await page.textContent('#dErr'), taken.body.error);
    const wrong = await direct('login.php', { email, password: 'Salah1234' });
    await page.click('.tab[data-a="masuk"]');
    await page.fill('#mEmail', email);
    await page.fill('#mPass', 'Salah1234');
    await page.click('#mBtn');
    await page.waitForFunction(() => $('#mErr').textContent !== '' && !$('#mBtn').disabled, null, { polling: 50 });
    assert.equal(await page.textContent('#mErr'), wrong.body.error);
    assert.ok(await page.evaluate(h.visible('#auth')));

    await page.fill('#mPass', 'Rahasia123');
    await page.click('#mBtn');
    await h.advanceUntil(page, h.visible('#main'));
    assert.equal(await page.textContent('#mErr'), '');
  } finally {
    await context.close();
  }
});

test('a stream key stays with its account; a second account on this computer starts without it', { skip }, async () => {
  // "sk-old" was saved before keys had owners: the first account to sign in takes it.
  const { page, context } = await panel({ storage: { streamKey: 'sk-old' } });
  const lastKey = async () => (await h.sent(page, 'session')).at(-1).streamKey;
  const signOut = async () => {
    await page.evaluate(() => logout(false));
    await h.advanceUntil(page, h.visible('#auth'));
  };
  const signIn = async (email) => {
    await page.evaluate((email) => {
      $('.tab[data-a="masuk"]').click();
      $('#mEmail').value = email;
      $('#mPass').value = 'Rahasia123';
      $('#fMasuk').requestSubmit();
    }, email);
    await h.advanceUntil(page, h.visible('#main'));
  };
  const shownKey = () => page.evaluate(() => (go('saweria'), $('#streamKey').value));
  try {
    const dewi = await signUp(page);
    await h.advanceUntil(page, h.visible('#main'));
    assert.equal(await lastKey(), 'sk-old');
    await signOut();

    const bayu = await signUp(page, { name: 'Bayu' });
    await h.advanceUntil(page, h.visible('#main'));
    assert.equal(await lastKey(), '', "the second account is not handed the first one's key");
    assert.equal(await shownKey(), '');
    assert.equal(await page.textContent('#status2'), 'Belum ada stream key');
    await page.evaluate(() => {
      $('#streamKey').value = 'sk-bayu';
      $('#simpanKey').click();
    });
    assert.equal(await lastKey(), 'sk-bayu');
    await signOut();

    await signIn(dewi);
    assert.equal(await lastKey(), 'sk-old', 'the first account keeps its key across sign-out');
    assert.equal(await shownKey(), 'sk-old');
    await signOut();
    await signIn(bayu);
    assert.equal(await lastKey(), 'sk-bayu');
    assert.equal(await shownKey(), 'sk-bayu');
    // After a restart each account still finds its own key.
    await page.reload();
    await h.advanceUntil(page, h.visible('#main'));
    assert.equal(await lastKey(), 'sk-bayu');
  } finally {
    await context.close();
  }
});

test('one refresh timer after sign-out and sign-in; expiry by 401 signs out with a toast', { skip }, async () => {
  const { page, context } = await panel();
  try {
    let meCount = 0;
    page.on('request', (r) => r.url().includes('/api/me.php') && meCount++);
    const email = await signUp(page);
    await h.advanceUntil(page, h.visible('#main'));
    await page.click('.nav-btn[data-p="akun"]');
    await page.click('#logout');
    await h.advanceUntil(page, h.visible('#auth'));
    await page.click('.tab[data-a="masuk"]');
    await page.fill('#mEmail', email);
    await page.fill('#mPass', 'Rahasia123');
    await page.click('#mBtn');
    await h.advanceUntil(page, h.visible('#main'));
    const before = meCount;
    const sessionsBefore = (await h.sent(page, 'session')).length;
    await page.clock.runFor(5 * 60 * 1000 + 100);
    await h.advanceUntil(page, `window.__sent.filter((m) => m.cmd === 'session').length > ${sessionsBefore}`);
    await page.clock.runFor(500);
    assert.equal(meCount - before, 1, 'one refresh in five minutes');

    // The token ends elsewhere: the next refresh meets a 401 and signs out as expired.
    const token = await page.evaluate(() => state.token);
    assert.equal((await direct('logout.php', {}, token)).status, 200);
    await page.clock.runFor(5 * 60 * 1000);
    await h.advanceUntil(page, h.visible('#auth'));
    assert.equal(await page.textContent('#toast'), 'Sesi habis, silakan masuk lagi');
    assert.deepEqual((await h.sent(page)).map((m) => m.cmd).slice(-1), ['logout']);
    assert.deepEqual(await page.evaluate(() => [state.token, state.user]), ['', null]);
  } finally {
    await context.close();
  }
});

test('a stored token signs in at boot; an ended one shows the expired toast', { skip }, async () => {
  const email = freshEmail();
  const reg = await direct('register.php', { name: 'boot', email, password: 'Rahasia123' });
  assert.equal(reg.body.ok, true, JSON.stringify(reg.body));
  {
    const { page, context } = await panel({ storage: { token: reg.body.token } });
    try {
      assert.ok(await page.evaluate(h.visible('#main')));
      assert.equal((await h.sent(page, 'session'))[0].token, reg.body.token);
    } finally {
      await context.close();
    }
  }
  await direct('logout.php', {}, reg.body.token);
  {
    const { page, context } = await panel({ storage: { token: reg.body.token, lang: 'en' } });
    try {
      assert.ok(await page.evaluate(h.visible('#auth')));
      assert.equal(await page.textContent('#toast'), 'Session expired, please sign in again');
      assert.equal(await page.textContent('#mErr'), '', 'online: no offline note');
      assert.deepEqual(await h.sent(page), [{ cmd: 'logout' }]);
    } finally {
      await context.close();
    }
  }
});

test('the service unreachable during sign-in shows the offline note and re-enables the button', { skip }, async () => {
  const { page, context } = await panel();
  try {
    await page.route('**/api/login.php', (r) => r.abort('connectionrefused'));
    await page.fill('#mEmail', 'a@b.test');
    await page.fill('#mPass', 'Rahasia123');
    await page.click('#mBtn');
    await page.waitForFunction(() => $('#mErr').textContent.startsWith('Tidak bisa terhubung'), null, { polling: 50 });
    assert.equal(await page.textContent('#dErr'), await page.textContent('#mErr'));
    assert.equal(await page.isDisabled('#mBtn'), false);
  } finally {
    await context.close();
  }
});

test('the app-info record from the service: the forgot-password contact and a blocked version', { skip }, async (t) => {
  const config = join(service.data, 'app-info.json');
  writeFileSync(config, JSON.stringify({ whatsapp: '+62 812-0000-1111', blockedVersions: ['1.0.0'], linkUnduh: '/unduh' }));
  const configured = await h.startService(site.origin, ['--config', config]);
  try {
    await t.test('the forgot-password link opens a chat with the configured number', async () => {
      const { page, context } = await h.openPanel(browser, site.origin, { api: configured.api });
      try {
        await h.advanceUntil(page, h.visible('#auth'));
        assert.ok(await page.evaluate(h.visible('#lupaLine')));
        await page.click('#lupaLink');
        const text = encodeURIComponent('Halo admin Sorabel, saya lupa password akun saya.');
        assert.deepEqual(await h.sent(page, 'open'), [{ cmd: 'open', url: 'https://wa.me/6281200001111?text=' + text }]);
      } finally {
        await context.close();
      }
    });
    await t.test('without a number the line is left out', async () => {
      const { page, context } = await panel();
      try {
        assert.equal(await page.evaluate(h.visible('#lupaLine')), false);
      } finally {
        await context.close();
      }
    });
    await t.test('a blocked version gets the blocked screen', async () => {
      const { page, context } = await h.openPanel(browser, site.origin, { api: configured.api, version: '1.0.0' });
      try {
        await h.advanceUntil(page, h.visible('#block'));
        assert.equal(await page.textContent('#blockMsg'), 'Versi ini sudah tidak berlaku');
        await page.click('#blockBtn');
        assert.deepEqual(await h.sent(page, 'open'), [{ cmd: 'open', url: configured.api + '/unduh' }]);
      } finally {
        await context.close();
      }
    });
  } finally {
    await configured.close();
  }
});
