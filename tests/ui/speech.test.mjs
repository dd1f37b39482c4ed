// The sound and notification pages against the real account service, the host stood in by the
// recorder: the reading mode's block, the value labels, the voice characters, the voice list,
// the test voice and test notification texts, and the default notification templates.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const suite = h.signedInSuite();
const skip = suite.skip;

// Puts a record into the page as a sign-in would, and fills the controls from it.
const setRecord = (page, record) =>
  page.evaluate((r) => {
    state.settings = r;
    callHook('fill');
  }, record);

test('the reading mode shows this computer\'s speech options only for "windows"', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.click('.nav-btn[data-p="suara"]');
    assert.ok(await page.isVisible('#winOpts'), 'a new account reads with this computer\'s voices');
    const inside = ['#suTtsTemplate', '#vchips', '#voices', '#suTtsRate', '#suTtsPitch', '#suTtsVolume', '#tesSuara'];
    for (const mode of ['saweria', 'mati']) {
      await page.selectOption('#suTtsMode', mode);
      for (const sel of inside) assert.equal(await page.isVisible(sel), false, `${sel} with ${mode}`);
      assert.equal((await h.sent(page, 'session')).at(-1).cfg.ttsMode, mode);
    }
    await page.selectOption('#suTtsMode', 'windows');
    for (const sel of inside) assert.ok(await page.isVisible(sel), sel);
    assert.equal(await page.inputValue('#suTtsTemplate'), '{nama} nyawer {jumlah} rupiah. {pesan}');
    await setRecord(page, {});
    assert.equal(await page.isVisible('#winOpts'), false, 'no reading mode: hidden');
  } finally {
    await context.close();
  }
});

test('value labels follow the record, with the display fallbacks', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.click('.nav-btn[data-p="suara"]');
    const labels = () =>
      page.evaluate(() => ['#volv', '#ratev', '#v_ttsPitch', '#tvolv'].map((s) => $(s).textContent));
    const cases = [
      [{}, ['80%', '', '0', '']],
      [{ volume: 0.35, ttsRate: 3, ttsPitch: -2, ttsVolume: 65 }, ['35%', '+3', '-2', '65%']],
      [{ volume: 1, ttsRate: 0, ttsPitch: 5, ttsVolume: 0 }, ['100%', '0', '+5', '0%']],
    ];
    for (const [record, expected] of cases) {
      await setRecord(page, record);
      assert.deepEqual(await labels(), expected, JSON.stringify(record));
    }
    // A slider cannot leave its bounds: from 0, left stays 0; right is one step of 5.
    await setRecord(page, { ttsMode: 'windows', ttsVolume: 0 });
    await page.focus('#suTtsVolume');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowRight');
    assert.equal((await labels())[3], '5%');
    assert.equal((await h.sent(page, 'session')).at(-1).cfg.ttsVolume, 5);
  } finally {
    await context.close();
  }
});

test('voice characters: the current chip, and a click that sets, saves and speaks', { skip }, async () => {
  const { page, context, token } = await suite.open();
  try {
    await page.click('.nav-btn[data-p="suara"]');
    const chips = () => page.evaluate(() => $$('#vchips .vchip').map((b) => [b.firstChild.textContent, b.classList.contains('on')]));
    const names = (await chips()).map(([n]) => n);
    assert.deepEqual(names, [
      'Normal', 'Pembawa Berita', 'Ceria', 'Anak-anak', 'Tupai', 'Kakek',
      'Raksasa', 'Robot', 'Horor', 'Kalem', 'Semangat', 'Bisik Cepat',
    ]);
    const current = async () => (await chips()).filter(([, on]) => on).map(([n]) => n);
    const cases = [
      [{ ttsPitch: -1, ttsRate: -2 }, ['Kalem']],
      [{ ttsPitch: 1, ttsRate: 0 }, []],
      [{}, ['Normal']],
      [{ ttsPitch: -5, ttsRate: -4 }, ['Horor']],
    ];
    for (const [record, expected] of cases) {
      await setRecord(page, { ttsMode: 'windows', ttsTemplate: '{nama}', ...record });
      assert.deepEqual(await current(), expected, JSON.stringify(record));
    }
    // The sliders moved by hand to a pair no chip has: none is current.
    await setRecord(page, { ttsMode: 'windows', ttsTemplate: 'Halo {nama}', ttsPitch: 0, ttsRate: 0 });
    await page.focus('#suTtsRate');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await current(), []);

    const before = (await page.evaluate(() => window.__sent.length));
    await page.click('#vchips .vchip:nth-child(5)'); // Tupai
    const after = (await page.evaluate(() => window.__sent)).slice(before);
    assert.deepEqual(after.map((m) => m.cmd), ['session', 'speak']);
    assert.deepEqual([after[0].cfg.ttsPitch, after[0].cfg.ttsRate], [5, 4]);
    assert.equal(after[1].text, 'Halo Budi');
    assert.deepEqual(await current(), ['Tupai']);
    const shown = await page.evaluate(() => [$('#suTtsPitch').value, $('#suTtsRate').value, $('#v_ttsPitch').textContent, $('#ratev').textContent]);
    assert.deepEqual(shown, ['5', '4', '+5', '+4']);
    await h.advanceUntil(page, () => $('#toast').textContent === 'Tersimpan ✓', { limit: 1500 });
    const stored = (await suite.call('me.php', null, token)).body.settings;
    assert.deepEqual([stored.ttsPitch, stored.ttsRate], [5, 4]);
  } finally {
    await context.close();
  }
});

test('the voice list keeps the stored voice; choosing one hands it over', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.click('.nav-btn[data-p="suara"]');
    await setRecord(page, { ttsMode: 'windows', ttsVoice: 'David' });
    await page.evaluate(() => SR.onVoices(['Andika|id-ID', 'David|en-US']));
    assert.equal(await page.inputValue('#voices'), 'David');
    await page.selectOption('#voices', 'Andika');
    assert.equal((await h.sent(page, 'session')).at(-1).cfg.ttsVoice, 'Andika');
    await page.selectOption('#voices', '');
    assert.equal((await h.sent(page, 'session')).at(-1).cfg.ttsVoice, '');
  } finally {
    await context.close();
  }
});

test('test voice and test notification fill the first placeholders with the sample', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    const speak = async (record) => {
      await setRecord(page, { ttsMode: 'windows', ...record });
      await page.click('#tesSuara');
      return (await h.sent(page, 'speak')).at(-1).text;
    };
    await page.click('.nav-btn[data-p="suara"]');
    assert.equal(await speak({ ttsTemplate: '{nama} nyawer {jumlah} rupiah. {pesan}' }), 'Budi nyawer 25.000 rupiah. semangat terus bang');
    assert.equal(await speak({ ttsTemplate: '{nama} dan {nama}: {pesan} {pesan}' }), 'Budi dan {nama}: semangat terus bang {pesan}');
    assert.equal(await speak({}), '');
    await page.click('.lang-btn >> visible=true');
    assert.equal(await speak({ ttsTemplate: '{pesan}, {nama}!' }), 'keep it up, Budi!');
    await page.click('.lang-btn >> visible=true');

    const notify = async (record) => {
      await setRecord(page, record);
      await page.click('#tesNotif');
      const m = (await h.sent(page, 'notifTest')).at(-1);
      return [m.title, m.body];
    };
    await page.click('.nav-btn[data-p="notif"]');
    // An empty record gets the default templates.
    assert.deepEqual(await notify({}), ['Budi nyawer Rp25.000', 'Semangat terus live-nya bang! 🔥']);
    assert.deepEqual(await notify({ notifTitle: '{pesan} {nama} {nama} {jumlah}', notifBody: '{nama}: {pesan} {pesan}' }), [
      'Semangat! Budi {nama} 25.000',
      'Budi: Semangat terus live-nya bang! 🔥 {pesan}',
    ]);
  } finally {
    await context.close();
  }
});

test('empty notification templates get the defaults, which travel with the next save', { skip }, async () => {
  const token = await h.newAccount(suite.service);
  const me = (await suite.call('me.php', null, token)).body.settings;
  await suite.call('settings.php', { ...me, notifTitle: '', notifBody: undefined }, token);
  const { page, context } = await suite.open({ token });
  try {
    await page.click('.nav-btn[data-p="notif"]');
    assert.deepEqual(
      [await page.inputValue('#nfTitle'), await page.inputValue('#nfBody')],
      ['{nama} nyawer Rp{jumlah}', '{pesan}']
    );
    await page.click('.switch:has(#nfOn)');
    const cfg = (await h.sent(page, 'session')).at(-1).cfg;
    assert.deepEqual([cfg.notif, cfg.notifTitle, cfg.notifBody], [false, '{nama} nyawer Rp{jumlah}', '{pesan}']);
    await h.advanceUntil(page, () => $('#toast').textContent === 'Tersimpan ✓', { limit: 1500 });
    const stored = (await suite.call('me.php', null, token)).body.settings;
    assert.deepEqual([stored.notif, stored.notifTitle, stored.notifBody], [false, '{nama} nyawer Rp{jumlah}', '{pesan}']);
  } finally {
    await context.close();
  }
});

test('the reading queue\'s bound: 20 while the record names none, stated, and handed to the host', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.click('.nav-btn[data-p="suara"]');
    await setRecord(page, { ttsMode: 'windows', ttsQueueMax: 5 });
    assert.equal(await page.inputValue('#suTtsQueueMax'), '5');
    await setRecord(page, { ttsMode: 'windows' });
    assert.equal(await page.inputValue('#suTtsQueueMax'), '20', 'the host\'s own default');
    assert.match(await page.textContent('#suTtsQueueMax + .hint'), /paling lama menunggu dibuang.*0\s=\stanpa\sbatas/);
    await page.fill('#suTtsQueueMax', '0');
    assert.equal((await h.sent(page, 'session')).at(-1).cfg.ttsQueueMax, 0);
    await page.fill('#suTtsQueueMax', '35');
    assert.equal((await h.sent(page, 'session')).at(-1).cfg.ttsQueueMax, 35);
  } finally {
    await context.close();
  }
});

test('the speech output: listed when the page is shown, chosen by description, and said when gone or unlistable', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    const listings = async () => (await h.sent(page, 'audioOutputs')).length;
    const options = () => page.evaluate(() => $$('#suOutput option').map((o) => [o.value, o.textContent]));
    await setRecord(page, { ttsMode: 'windows', ttsOutput: 'obs_b' });
    assert.equal(await listings(), 0);
    await page.click('.nav-btn[data-p="suara"]');
    assert.equal(await listings(), 1, 'showing the page asks the host');
    assert.deepEqual(await options(), [['', 'Output bawaan sistem'], ['obs_b', 'obs_b']], 'the stored choice before the answer');
    assert.equal(await page.inputValue('#suOutput'), 'obs_b');

    const tricky = '<b>"OBS"</b> Ünï — 🎙';
    await page.evaluate((d) => SR.onAudioOutputs([{ name: 'a', description: 'Built-in' }, { name: 'obs_b', description: d }, 7, { description: 'x' }]), tricky);
    assert.deepEqual(await options(), [['', 'Output bawaan sistem'], ['a', 'Built-in'], ['obs_b', tricky]]);
    assert.equal(await page.inputValue('#suOutput'), 'obs_b');
    await page.selectOption('#suOutput', 'a');
    assert.equal((await h.sent(page, 'session')).at(-1).cfg.ttsOutput, 'a');

    // Gone: speech went to the default output; the toast names it by its description.
    await page.evaluate(() => SR.onAudioOutputMissing('a'));
    assert.match(await page.textContent('#toast'), /"Built-in" tidak ada lagi/);
    assert.equal(await listings(), 2, 'and the list is asked for again');
    await page.evaluate(() => SR.onAudioOutputs([]));
    assert.deepEqual(await options(), [['', 'Output bawaan sistem'], ['a', 'a (tidak tersedia)']]);
    assert.equal(await page.inputValue('#suOutput'), 'a', 'the choice stays for when it comes back');

    // No sound server: one line says so, in either language.
    await page.evaluate(() => SR.onAudioOutputs(null));
    assert.match(await page.textContent('#outputHint'), /tidak ada server suara PulseAudio\/PipeWire/);
    await page.locator('.lang-btn:visible').click();
    assert.match(await page.textContent('#outputHint'), /^The outputs cannot be listed: no PulseAudio\/PipeWire sound server/);
    assert.deepEqual(await options(), [['', "The system's default output"], ['a', 'a (not available)']]);
    await page.evaluate(() => SR.onAudioOutputs([{ name: 'a', description: 'Built-in' }]));
    assert.match(await page.textContent('#outputHint'), /^Pick an output of its own/);

    await page.click('.nav-btn[data-p="beranda"]');
    await page.click('.nav-btn[data-p="suara"]');
    assert.equal(await listings(), 3, 'shown again, asked again');
  } finally {
    await context.close();
  }
});
