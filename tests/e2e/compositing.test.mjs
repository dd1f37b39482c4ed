// How the app composites its page, on the path a streamer runs. Where GL would only be a
// software rasteriser (no usable GPU: this Xvfb, a virtual machine) the app draws the panel on
// the CPU and starts no llvmpipe thread anywhere; SORABEL_COMPOSITING forces either way. The
// pictures come from the screen (import -window root), as the streamer sees them. A hidden
// (unmapped, as when iconified) window draws no frame of its overlay preview.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, appBinary, artifactsDir, descendants, threadNames, x11WindowTool } from './harness.mjs';
import { startService, noService, screenCapture, newAccount, signIn } from './service.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const softwareGlOnly = !existsSync('/dev/dri') || !readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));

// The llvmpipe threads of the app and all of WebKit's processes.
const llvmpipeThreads = (root) =>
  [root, ...descendants(root)].flatMap(threadNames).filter((n) => n.startsWith('llvmpipe')).length;

// Distinct colours in the app's window (at the top left of the screen, 1280 x 820).
function windowColours(name) {
  screenCapture(name);
  const out = execFileSync('convert', [join(artifactsDir, name + '.png'), '-crop', '1280x820+0+0',
    '-format', '%k', 'info:'], { encoding: 'utf8' });
  return Number(out.trim());
}

// A plain run, as the streamer starts the app: no WebDriver. Waits past the splash to the
// sign-in screen.
async function plainRun(service, compositing, name) {
  const home = mkdtempSync(join(tmpdir(), 'sorabel-compositing-'));
  const env = { ...process.env, HOME: home, APPDATA: '', SORABEL_API: service.api };
  if (compositing === undefined) delete env.SORABEL_COMPOSITING;
  else env.SORABEL_COMPOSITING = compositing;
  const child = spawn(appBinary, [], { env, stdio: 'ignore' });
  try {
    for (let i = 0; i < 200; i++) {
      try { execFileSync(x11WindowTool, ['hints', 'Sorabel'], { stdio: 'ignore' }); break; } catch { await sleep(50); }
    }
    await sleep(5000);  // the splash shows for at least 1.9 s, then fades
    return { threads: llvmpipeThreads(child.pid), colours: windowColours(name) };
  } finally {
    child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
}

test('without a GPU the panel is drawn on the CPU, no llvmpipe thread, and shows on the screen', { skip: noService, timeout: 120000 }, async () => {
  const service = await startService();
  try {
    const cpu = await plainRun(service, 'cpu', 'compositing-cpu-sign-in');
    assert.equal(cpu.threads, 0, 'no process runs GL in software');
    assert.ok(cpu.colours > 200, `the sign-in screen is painted (${cpu.colours} colours)`);
    if (softwareGlOnly) {
      // The same machine as the streamer's without a GPU: detection picks the CPU by itself,
      // and forcing GL brings llvmpipe back, so the count above sees what it claims to.
      assert.equal((await plainRun(service, undefined, 'compositing-detected-sign-in')).threads, 0);
      const gl = await plainRun(service, 'gpu', 'compositing-gl-sign-in');
      assert.ok(gl.threads > 0, 'GL compositing on software GL runs llvmpipe');
      assert.ok(gl.colours > 200);
    }
  } finally {
    await service.close();
  }
});

// The overlay preview's animation frames, counted inside its own (cross-origin) document.
async function previewFrames(app) {
  await app.inFrame('#pv');
  try {
    return await app.execute(() => {
      if (window.__frames === undefined) {
        window.__frames = 0;
        const tick = () => { window.__frames += 1; requestAnimationFrame(tick); };
        requestAnimationFrame(tick);
      }
      return window.__frames;
    });
  } finally {
    await app.inTop();
  }
}

test('every page on the CPU path, both languages and modes, and a hidden window draws no preview frame', { skip: noService, timeout: 240000 }, async () => {
  const service = await startService();
  const account = await newAccount(service);
  const app = await startApp({ env: { SORABEL_API: service.api, SORABEL_COMPOSITING: 'cpu' } });
  try {
    assert.equal(llvmpipeThreads(app.pid), 0, 'forced, the choice holds under WebDriver too');
    await signIn(app, account.email);
    await app.waitFor(() => /^https?:/.test(document.querySelector('#pv').src), { timeoutMs: 20000 });

    const pages = await app.execute(() => Array.from(document.querySelectorAll('.nav-btn')).map((b) => b.dataset.p));
    for (const [lang, mode] of [['id', 'dark'], ['en', 'light'], ['id', 'light'], ['en', 'dark']]) {
      await app.execute((l, m) => { setLang(l); setMode(m); }, lang, mode);
      for (const page of pages) {
        await app.execute((p) => document.querySelector(`.nav-btn[data-p="${p}"]`).click(), page);
        await sleep(1500);  // the page's entrance and its first loads (pictures, previews)
        assert.ok(windowColours(`compositing-${page}-${lang}-${mode}`) > 100, `${page} ${lang} ${mode} is painted`);
      }
    }
    await app.execute(() => { setLang('id'); setMode('dark'); });

    // The milestone preview is a still page in a scaled frame: all of it reaches the screen,
    // its title (white text at the card's top left) included, not only what changed later.
    await app.execute(() => document.querySelector('.nav-btn[data-p="widget"]').click());
    await app.execute(() => document.querySelector('.wtab[data-w="goal"]').click());
    await app.waitFor(() => /[?&]w=goal/.test(document.querySelector('#wpv').src), { timeoutMs: 5000 });
    await sleep(4000);  // loaded, drawn, and past the last repaint the panel asks for
    const card = await app.execute(() => {
      const r = document.querySelector('#wpv').getBoundingClientRect();
      return [r.x, r.y, r.width, r.height].map(Math.round);
    });
    screenCapture('compositing-milestone-preview');
    const titleArea = `${Math.round(card[2] / 2)}x${Math.round(card[3] / 3)}+${card[0]}+${card[1]}`;
    const white = Number(execFileSync('convert', [join(artifactsDir, 'compositing-milestone-preview.png'),
      '-crop', titleArea, '-colorspace', 'gray', '-threshold', '85%', '-format', '%[fx:mean]', 'info:'],
    { encoding: 'utf8' }));
    assert.ok(white > 0.01, `the milestone's title is on the screen (${white} of its corner is white)`);
    await app.execute(() => document.querySelector('.nav-btn[data-p="beranda"]').click());

    // Visible, the preview draws frames; unmapped, none, an alert pushed to it included.
    const drawsAgain = async (from, what) => {
      for (let i = 0; i < 40; i++, await sleep(250)) if ((await previewFrames(app)) > from) return;
      assert.fail(what);
    };
    await drawsAgain(await previewFrames(app), 'a shown preview draws frames');
    execFileSync(x11WindowTool, ['unmap', 'Sorabel']);
    await app.waitFor(() => document.visibilityState === 'hidden', { timeoutMs: 10000 });
    const hidden = await previewFrames(app);
    await service.call('push.php', { kind: 'donation', data: { donator: 'Rizky', amount: 50000, message: 'Gas!' } }, account.token);
    await sleep(1500);
    assert.equal(await previewFrames(app), hidden, 'a hidden window draws no frame of its preview');
    execFileSync(x11WindowTool, ['map', 'Sorabel']);
    await app.waitFor(() => document.visibilityState === 'visible', { timeoutMs: 10000 });
    await drawsAgain(await previewFrames(app), 'shown again, it draws again');
  } finally {
    await app.quit();
    await service.close();
  }
});
