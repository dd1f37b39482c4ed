// The controls a streamer reaches mid-stream, in the panel: a hotkey recorded from the
// keyboard into the settings, the host's report of each key and of a desktop without global
// hotkeys; the header's pause switch and mute button and the home page's approval list, as the
// host reports them, with what they send back; the speech output choice on the sound page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const suite = h.signedInSuite();
const skip = suite.skip;

const lastCfg = async (page) => (await h.sent(page, 'session')).at(-1).cfg;
const stateOf = (page, action) => page.textContent(`.hk-row[data-hk="${action}"] .hk-state`);

test('a hotkey is recorded from the keyboard, reported by the host, and cleared', { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.click('.nav-btn[data-p="alert"]');
    assert.equal(await page.textContent('[data-hk-key="hotkeySkip"]'), '— belum diatur —');
    await page.click('[data-hk-key="hotkeySkip"]');
    assert.equal(await page.textContent('[data-hk-key="hotkeySkip"]'), 'Tekan kombinasi…');
    await page.keyboard.press('Control+Alt+KeyK');
    assert.equal((await lastCfg(page)).hotkeySkip, 'Ctrl+Alt+K');
    assert.equal(await page.textContent('[data-hk-key="hotkeySkip"]'), 'Ctrl+Alt+K');

    // Escape cancels a recording; the key stays as it was.
    await page.click('[data-hk-key="hotkeyMute"]');
    await page.keyboard.press('Escape');
    assert.equal((await lastCfg(page)).hotkeyMute, undefined);

    await page.evaluate(() =>
      SR.onHotkeys({ backend: 'x11', keys: { skip: { key: 'Ctrl+Alt+K', state: 'taken' }, mute: { key: 'F9', state: 'active' } } })
    );
    assert.equal(await stateOf(page, 'skip'), 'Dipakai program lain — pilih kombinasi lain');
    assert.equal(await stateOf(page, 'mute'), '', 'a report about a key the page does not hold says nothing');
    assert.ok(await page.evaluate(() => document.querySelector('#hkNone').classList.contains('hidden')));
    await page.evaluate(() => SR.onHotkeys({ backend: 'none', keys: { skip: { key: 'Ctrl+Alt+K', state: 'unsupported' } } }));
    assert.ok(await page.evaluate(() => !document.querySelector('#hkNone').classList.contains('hidden')));
    assert.equal(await stateOf(page, 'skip'), 'Tidak tersedia di desktop ini');

    await page.click('[data-hk-clear="hotkeySkip"]');
    assert.equal((await lastCfg(page)).hotkeySkip, '');
    assert.equal(await stateOf(page, 'skip'), '');
  } finally {
    await context.close();
  }
});

test("the header and the home page show what the host holds, and send the streamer's answers", { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    assert.equal(await page.textContent('#pauseBtn'), '⏸ Tahan alert');
    assert.ok(await page.evaluate(() => document.querySelector('#approvalCard').classList.contains('hidden')));
    await page.evaluate(() =>
      SR.onHeld({
        approval: [
          { id: 'a1', donator: '<b>Budi</b>', amount: 25000, message: '<img src=x>' },
          { id: 'b2', donator: 'Sari', amount: 5000, message: '' },
        ],
        paused: true,
        waiting: 1234,
      })
    );
    assert.equal(await page.textContent('#pauseBtn'), '▶ Lanjutkan alert · 1.234 menunggu');
    const rows = await page.$$eval('#approvalList .apr-row', (rs) =>
      rs.map((r) => [r.querySelector('b').textContent, r.querySelector('.hmsg').textContent])
    );
    assert.deepEqual(rows, [['<b>Budi</b>', '<img src=x>'], ['Sari', 'tanpa pesan']], 'names and messages as text');
    await h.screenshot(page, 'controls-home-held');
    await page.click('#main .lang-btn');
    await page.click('#main .mode-btn');
    assert.equal(await page.textContent('#pauseBtn'), '▶ Resume alerts · 1,234 waiting');
    await h.screenshot(page, 'controls-home-held-light-en');
    await page.click('#main .lang-btn');

    await page.click('#approvalList [data-reject="a1"]');
    assert.deepEqual((await h.sent(page, 'reject')).map((m) => m.id), ['a1']);
    assert.equal(await page.$$eval('#approvalList .apr-row', (rs) => rs.length), 1);
    await page.click('#approvalList [data-approve="b2"]');
    assert.deepEqual((await h.sent(page, 'approve')).map((m) => m.id), ['b2']);
    await page.click('#pauseBtn');
    assert.deepEqual((await h.sent(page, 'pause')).map((m) => m.on), [false]);

    await page.evaluate(() => SR.onMuted(true));
    assert.equal(await page.textContent('#muteBtn'), '🔇 Baca teks dibisukan');
    await page.click('#muteBtn');
    assert.deepEqual((await h.sent(page, 'mute')).map((m) => m.on), [false]);
  } finally {
    await context.close();
  }
});

test("the sound page offers the host's audio outputs and keeps a choice that is gone", { skip }, async () => {
  const { page, context } = await suite.open();
  try {
    await page.evaluate(() => {
      state.settings.ttsMode = 'windows';
      state.settings.ttsOutput = 'usb_headset';
      fill();
    });
    await page.click('.nav-btn[data-p="suara"]');
    assert.equal((await h.sent(page, 'audioOutputs')).length, 1, 'asked for when the page opens');
    await page.evaluate(() => SR.onAudioOutputs([{ name: 'obs_speech', description: 'Speech for OBS' }, { name: 'speakers' }]));
    const options = await page.$$eval('#suOutput option', (os) => os.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [
      ['', 'Output bawaan sistem'],
      ['obs_speech', 'Speech for OBS'],
      ['speakers', 'speakers'],
      ['usb_headset', 'usb_headset (tidak tersedia)'],
    ]);
    assert.equal(await page.inputValue('#suOutput'), 'usb_headset');
    await page.selectOption('#suOutput', 'obs_speech');
    assert.equal((await lastCfg(page)).ttsOutput, 'obs_speech');
    await page.evaluate(() => SR.onAudioOutputs(null));
    assert.match(await page.textContent('#outputHint'), /tidak ada server suara/);
  } finally {
    await context.close();
  }
});
