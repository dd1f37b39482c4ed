// Global hotkeys through the real app under Xvfb: the streamer records a key on the alert page,
// the app grabs it for the whole X display, and a press sent with xdotool while another
// program's window has the focus skips the alert (the overlay gets the skip) and stops the
// speech (the speaking child is killed); the pause key holds and resumes alerts. A key another
// program already grabbed is reported on the page as taken. Speech is a stand-in espeak-ng
// that keeps speaking until killed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { startApp, x11WindowTool, sleep, alive, until, standInPrograms } from './harness.mjs';
import { serviceWithAccount, noService, signIn, screenCapture } from './service.mjs';

let xdotool = '';
try {
  xdotool = execFileSync('sh', ['-c', 'command -v xdotool'], { encoding: 'utf8' }).trim();
} catch {
  /* checked below */
}
const skip = noService || (xdotool ? false : 'xdotool is not installed (tools/setup installs it)');

// Another X client (sorabel-x11-window focus|grab); resolves once it says it is in place.
async function otherClient(args) {
  const child = spawn(x11WindowTool, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((res, rej) => {
    createInterface({ input: child.stdout }).once('line', res);
    child.once('exit', (code) => rej(new Error(`sorabel-x11-window ${args.join(' ')} exited with ${code}`)));
  });
  return { line, stop: () => child.kill('SIGKILL') };
}

// The stand-in espeak-ng's utterances (its --voices listings left out): { stdin, pid, ended }.
function utterances(log) {
  return readdirSync(log)
    .filter((f) => f.startsWith('espeak-ng-') && f.endsWith('.pid'))
    .map((f) => f.slice(0, -'.pid'.length))
    .filter((rec) => !readFileSync(join(log, rec + '.argv'), 'utf8').startsWith('--voices'))
    .sort()
    .map((rec) => ({
      stdin: readFileSync(join(log, rec + '.stdin'), 'utf8'),
      pid: Number(readFileSync(join(log, rec + '.pid'), 'utf8')),
      ended: existsSync(join(log, rec + '.end')),
    }));
}

// In the page: record `combo` for the hotkey `settingKey` the way a user does, by clicking its
// box and pressing the keys.
function recordHotkey(settingKey, code, mods) {
  document.querySelector(`[data-hk-key="${settingKey}"]`).click();
  document.dispatchEvent(new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true, ...mods }));
}

const stateLine = (action) => document.querySelector(`.hk-row[data-hk="${action}"] .hk-state`).textContent;

test('a hotkey pressed in another window skips the alert and its speech; a taken key is reported', { skip, timeout: 180000 }, async () => {
  const fakes = standInPrograms(['espeak-ng']);
  const log = fakes.log;
  const { service, account, overlay } = await serviceWithAccount();
  const app = await startApp({ env: { SORABEL_API: service.api, ...fakes.env } });
  const others = [];
  try {
    await signIn(app, account.email);
    await app.waitFor(() => document.querySelector('.hk-row') !== null);
    await app.execute(() => {
      state.settings.ttsMode = 'windows';
      save();
    });
    await app.execute(() => document.querySelector('.nav-btn[data-p="alert"]').click());
    await app.execute(recordHotkey, 'hotkeySkip', 'KeyK', { ctrlKey: true, altKey: true });
    await app.waitFor(() => {
      const line = document.querySelector('.hk-row[data-hk="skip"] .hk-state');
      return line && line.textContent === '✓ aktif';
    });
    assert.equal(await app.execute(() => document.querySelector('[data-hk-key="hotkeySkip"]').textContent), 'Ctrl+Alt+K');

    // Another program takes Ctrl+Alt+J first; the app cannot have it and says so.
    const holder = await otherClient(['grab', 'j']);
    others.push(holder);
    assert.equal(holder.line, 'grabbed');
    await app.execute(recordHotkey, 'hotkeyMute', 'KeyJ', { ctrlKey: true, altKey: true });
    await app.waitFor(() => document.querySelector('.hk-row[data-hk="mute"] .hk-state').textContent !== '');
    assert.equal(await app.execute(stateLine, 'mute'), 'Dipakai program lain — pilih kombinasi lain');
    assert.equal(await app.execute(stateLine, 'skip'), '✓ aktif', 'the other key is unaffected');
    await sleep(800); // let the window repaint
    screenCapture('app-alert-hotkeys');

    // A donation being read aloud, and another program's window in front with the focus.
    await app.execute(() => srSend('test', { d: { donator: 'Budi', amount: 25000, message: 'SLOW baca panjang' } }));
    const speaking = await until(() => utterances(log).find((u) => u.stdin.includes('SLOW')), 'the utterance');
    assert.ok(alive(speaking.pid));
    const game = await otherClient(['focus', 'Game Window']);
    others.push(game);
    const focused = execFileSync(xdotool, ['getwindowfocus', 'getwindowname'], { encoding: 'utf8' }).trim();
    assert.equal(focused, 'Game Window', 'another window has the focus');

    execFileSync(xdotool, ['key', 'ctrl+alt+k']);
    await until(() => !alive(speaking.pid), 'the speech to stop');
    assert.equal(utterances(log).find((u) => u.pid === speaking.pid).ended, false, 'the utterance was cut short');
    await until(() => overlay.kinds.includes('skip'), 'the overlay to get the skip');
    assert.deepEqual(overlay.kinds.filter((k) => k === 'donation' || k === 'skip'), ['donation', 'skip']);

    // The game window still has the focus: the key went to the app without taking it.
    assert.equal(execFileSync(xdotool, ['getwindowfocus', 'getwindowname'], { encoding: 'utf8' }).trim(), 'Game Window');

    // The pause key holds alerts, and pressed again resumes them, as the header's switch does.
    await app.execute(recordHotkey, 'hotkeyPause', 'KeyP', { ctrlKey: true, altKey: true });
    await app.waitFor(() => document.querySelector('.hk-row[data-hk="pause"] .hk-state').textContent === '✓ aktif');
    execFileSync(xdotool, ['key', 'ctrl+alt+p']);
    await app.waitFor(() => document.querySelector('#pauseBtn').classList.contains('on'));
    execFileSync(xdotool, ['key', 'ctrl+alt+p']);
    await app.waitFor(() => !document.querySelector('#pauseBtn').classList.contains('on'));

    // Cleared, the key is released: another program can grab it now.
    await app.execute(() => document.querySelector('[data-hk-clear="hotkeySkip"]').click());
    let released = false;
    for (let i = 0; i < 100 && !released; i++) {
      const attempt = await otherClient(['grab', 'k']);
      others.push(attempt);
      released = attempt.line === 'grabbed';
      if (!released) await sleep(100);
    }
    assert.ok(released, 'the cleared key was released');
  } finally {
    for (const o of others) o.stop();
    await app.quit();
    await overlay.close();
    await service.close();
    fakes.remove();
  }
});
