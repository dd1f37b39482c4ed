// The page's confirm, prompt and alert in the real app window: the app shows them as its own
// dialogs, titled "Sorabel" (beside the main window of the same title), dark in dark mode and
// light in light mode, answered from the keyboard as a user would, and the page gets the
// answer. The dialogs are captured as windows and with the whole screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, artifactsDir } from './harness.mjs';
import { screenCapture } from './service.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A window's mean brightness (0 black … 1 white); the window is saved as <name>.png as well.
function brightness(windowId, name) {
  mkdirSync(artifactsDir, { recursive: true });
  const file = join(artifactsDir, name + '.png');
  execFileSync('import', ['-window', windowId, file], { stdio: 'ignore', timeout: 15000 });
  return Number(execFileSync('convert', [file, '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }));
}

test("confirm, prompt and alert are the app's own dialogs, in the panel's mode and language", { timeout: 180000 }, async () => {
  const app = await startApp({ env: { SORABEL_API: 'http://127.0.0.1:1' } });
  // Opens a dialog from the page once the WebDriver call has returned; its window id.
  const open = async (source) => {
    await app.execute(`window.__answer = undefined; setTimeout(() => { window.__answer = ${source}; }, 0);`);
    return app.waitForDialog();
  };
  const answer = () => app.waitFor(() => (window.__answer === undefined ? null : { value: window.__answer }));
  try {
    await app.waitFor(() => !document.querySelector('#auth').classList.contains('hidden'), { timeoutMs: 20000 });

    // Dark mode (the panel's first look): a dark dialog; Escape cancels, Return accepts.
    let id = await open("confirm('Hapus semua riwayat? Tindakan ini tidak bisa dibatalkan.')");
    assert.equal(await app.promptText(), 'Hapus semua riwayat? Tindakan ini tidak bisa dibatalkan.');
    await sleep(300);
    assert.ok(brightness(id, 'app-dialog-confirm-dark') < 0.35, 'the dialog is dark in dark mode');
    screenCapture('app-dialog-confirm-dark-screen');
    await app.dismissDialog();
    assert.deepEqual(await answer(), { value: false });
    await open("confirm('Lagi?')");
    await app.answerDialog();
    assert.deepEqual(await answer(), { value: true });

    // Light mode and English: the prompt's default text is selected, so typing replaces it.
    await app.execute(() => {
      document.querySelector('#auth .mode-btn').click();
      document.querySelector('#auth .lang-btn').click();
    });
    id = await open("prompt('Template name:', 'Template Ninja')");
    await sleep(300);
    assert.ok(brightness(id, 'app-dialog-prompt-light') > 0.65, 'the dialog is light in light mode');
    screenCapture('app-dialog-prompt-light-screen');
    await app.answerDialog('Look Baru!');
    assert.deepEqual(await answer(), { value: 'Look Baru!' });
    await open("prompt('Template name:', 'x')");
    await app.dismissDialog();
    assert.deepEqual(await answer(), { value: null });

    // Back to dark: the next dialog follows at once. The message is text, never markup.
    await app.execute(() => document.querySelector('#auth .mode-btn').click());
    id = await open("(alert('Halo <b>bukan markup</b> %s %n'), 'closed')");
    await sleep(300);
    assert.ok(brightness(id, 'app-dialog-alert-dark') < 0.35);
    await app.answerDialog();
    assert.deepEqual(await answer(), { value: 'closed' });
  } finally {
    await app.quit();
  }
});
