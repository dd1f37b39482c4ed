// The Saweria page: key extraction, saving and pasting, and the two status pills.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const suite = h.offlineSuite();

// Signs the page in as the account `id` (as a sign-in does) and opens the Saweria page.
function signInAs(page, id) {
  return page.evaluate((id) => {
    state.token = 'tok';
    setUser({ id, name: 'Rina' }, { minAmount: 1000 });
    showMain();
    go('saweria');
  }, id);
}

async function onSaweriaPage(opts = {}) {
  const p = await suite.booted(opts);
  await signInAs(p.page, 3);
  return p;
}

const storedKeys = (page) => page.evaluate(() => [localStorage.getItem('sr_streamKeys'), localStorage.getItem('sr_streamKey')]);

test('extractKey finds the key in widget addresses and cleans bare keys', async () => {
  const { page, context } = await onSaweriaPage();
  try {
    const cases = [
      ['https://saweria.co/widgets/alert?streamKey=abc%2Fdef&foo=1', 'abc/def'],
      ['STREAMKEY=xyz', 'xyz'],
      ['  bare-key-123 \n', 'bare-key-123'],
      ['ab cd\tef', 'abcdef'],
      ['https://saweria.co/widgets/alert?streamkey=k1#frag', 'k1'],
      ['https://saweria.co/widgets/alert?streamKey=k2 trailing', 'k2'],
      ['https://saweria.co/widgets/alert?streamKey=100%bad', '100%bad'],
      ['https://saweria.co/widgets/alert?streamKey=&x=1', 'https://saweria.co/widgets/alert?streamKey=&x=1'],
      ['   ', ''],
      [null, ''],
      [undefined, ''],
    ];
    const got = await page.evaluate((inputs) => inputs.map((v) => extractKey(v)), cases.map((c) => c[0]));
    assert.deepEqual(got, cases.map((c) => c[1]));
  } finally {
    await context.close();
  }
});

test('saving a pasted address stores the key alone and hands over the session', async () => {
  const { page, context } = await onSaweriaPage();
  try {
    await page.fill('#streamKey', 'https://saweria.co/widgets/alert?streamKey=abc%2Fdef&foo=1');
    assert.equal(await page.textContent('#keyOk'), '✓ Stream key ditemukan otomatis dari URL');
    await page.evaluate(() => (window.__sent.length = 0));
    await page.click('#simpanKey');
    assert.equal(await page.inputValue('#streamKey'), 'abc/def');
    assert.equal(await page.textContent('#keyOk'), '');
    assert.equal(await page.textContent('#toast'), 'Tersimpan ✓');
    assert.deepEqual(await storedKeys(page), ['{"3":"abc/def"}', null], 'the key is the account\'s');
    assert.deepEqual(await h.sent(page), [
      {
        cmd: 'session',
        token: 'tok',
        api: suite.offline,
        streamKey: 'abc/def',
        // The notification templates' defaults are filled into a record that lacks them.
        cfg: { minAmount: 1000, notifTitle: '{nama} nyawer Rp{jumlah}', notifBody: '{pesan}' },
        lang: 'id',
      },
    ]);
    // Saving the same key again hands the session over again; the host decides it is unchanged.
    await page.click('#simpanKey');
    assert.equal((await h.sent(page, 'session')).length, 2);
    // A blank field stores nothing.
    await page.fill('#streamKey', '   ');
    await page.click('#simpanKey');
    assert.equal(await page.textContent('#toast'), 'Tempel URL widget atau stream key dulu');
    assert.deepEqual(await storedKeys(page), ['{"3":"abc/def"}', null]);
    assert.equal((await h.sent(page, 'session')).length, 2);
    // After a restart the key is in the field once its account is signed in again.
    await page.reload();
    await h.advanceUntil(page, h.visible('#auth'));
    assert.equal(await page.inputValue('#streamKey'), '', 'nobody signed in: no key shown');
    await signInAs(page, 3);
    assert.equal(await page.inputValue('#streamKey'), 'abc/def');
  } finally {
    await context.close();
  }
});

test('a key saved while signed out has no owner until an account signs in', async () => {
  const p = await suite.open();
  try {
    await h.advanceUntil(p.page, h.visible('#auth'));
    await p.page.evaluate(() => {
      $('#streamKey').value = 'k-9';
      $('#simpanKey').click();
    });
    assert.deepEqual(await storedKeys(p.page), [null, '"k-9"']);
    assert.deepEqual(await h.sent(p.page, 'session'), []);
    await signInAs(p.page, 8);
    assert.equal((await h.sent(p.page, 'session'))[0].streamKey, 'k-9');
    assert.deepEqual(await storedKeys(p.page), ['{"8":"k-9"}', '""'], 'the first account took it over');
  } finally {
    await p.context.close();
  }
});

test('the paste button fills the field from the clipboard and runs the hint', async () => {
  const { page, context } = await onSaweriaPage();
  try {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.site.origin });
    await page.evaluate(() => navigator.clipboard.writeText('https://saweria.co/widgets/alert?streamKey=clip1'));
    await page.click('#tempelBtn');
    await page.waitForFunction(() => $('#streamKey').value !== '' && $('#keyOk').textContent !== '', null, { polling: 50 });
    assert.equal(await page.inputValue('#streamKey'), 'https://saweria.co/widgets/alert?streamKey=clip1');
    assert.deepEqual(await storedKeys(page), [null, null], 'pasting does not save');
  } finally {
    await context.close();
  }
});

test('both pills always show the same text and colour for every status', async () => {
  const { page, context } = await onSaweriaPage({ storage: { lang: 'en' } });
  try {
    const cases = [
      ['nokey', 'No stream key yet', 'dot bad'],
      ['connecting', 'Connecting to Saweria…', 'dot wait'],
      ['connected', 'Connected to Saweria ✓', 'dot ok'],
      ['retry', 'Connection failed, retrying…', 'dot wait'],
      ['lost', 'Connection lost, reconnecting…', 'dot wait'],
      ['invalid', 'Invalid stream key', 'dot bad'],
      ['weird', 's_weird', 'dot wait'],
      ['constructor', 's_constructor', 'dot wait'],
      ['<img src=x onerror=window.__pwned=1>', 's_<img src=x onerror=window.__pwned=1>', 'dot wait'],
    ];
    for (const [code, text, dot] of cases) {
      const r = await page.evaluate((c) => {
        SR.onStatus(c);
        return [$('#status').textContent, $('#status2').textContent, $('#dot').className, $('#dot2').className, state.status];
      }, code);
      assert.deepEqual(r, [text, text, dot, dot, code], code);
    }
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // The pills follow a language switch.
    await page.evaluate(() => SR.onStatus('connected'));
    await page.click('header .lang-btn');
    assert.deepEqual(await page.evaluate(() => [$('#status').textContent, $('#status2').textContent]), [
      'Terhubung ke Saweria ✓',
      'Terhubung ke Saweria ✓',
    ]);
  } finally {
    await context.close();
  }
});
