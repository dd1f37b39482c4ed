// End-to-end harness: the real `sorabel` binary under Xvfb, driven by WebKitWebDriver over
// plain W3C WebDriver (Node's fetch). Run the tests with `xvfb-run -a node --test FILE`.
//
// API
//   const app = await startApp({ env, home, args })
//     Starts WebKitWebDriver on a free loopback port and opens a session whose browser is the
//     app (started with --automation). `env` is added to the app's environment; `home` is the
//     folder used as HOME (a fresh temporary one by default, so every run has an empty
//     profile; pass the same folder again to see what a restart keeps). APPDATA is removed.
//   app.home                       the HOME folder in use
//   app.pid                        the app's process id
//   await app.execute(fn|source, ...args)       run a script in the page, return its value
//   await app.executeAsync(fn|source, ...args)  the same; the last argument is the callback
//   await app.waitFor(fn|source, { timeoutMs })  poll a page condition until it is truthy
//   await app.url()                the page's address
//   await app.promptText()         the message of the page's open dialog (throws when none)
//   await app.waitForDialog()      the window id (0x…) of the app's own dialog (the page's
//                                  alert, confirm or prompt), once it shows; throws after 10 s
//   app.dialogKey(key) / app.dialogType(text)  a key (X keysym name) or ASCII text typed into
//                                  that dialog through XTest, as the user's keyboard would.
//                                  WebDriver cannot answer these dialogs, and no other
//                                  WebDriver command should be sent while one is open
//   await app.answerDialog(text)   type `text` (if any) into the open dialog, press Return and
//                                  wait until the dialog has closed
//   await app.dismissDialog()      press Escape in it and wait until it has closed
//   await app.inFrame(selector)    run the next scripts in the frame `selector` names in the
//                                  top document (cross-origin ones included)
//   await app.inTop()              run them in the top document again
//   await app.screenshot(name)     save the viewport as test-artifacts/<name>.png, return path
//   await app.closeWindow()        close the window through WebDriver
//   app.pressCloseButton()         send the window WM_DELETE_WINDOW, as a window manager does
//                                  for its close button
//   app.windowHints()              what the window tells a window manager:
//                                  { minWidth, minHeight, iconWidth, iconHeight }
//   await app.exitCode({ timeoutMs })  wait for the app to end; its exit status
//   await app.quit()               delete the session, stop the driver, kill the app if it
//                                  is still running (always safe to call; call it in finally)
//   sendIpc(app, object)           window.ipc.postMessage(JSON.stringify(object)) in the page
//   descendants(pid)               the process ids below pid (WebKit's processes and their
//                                  sandboxes, for the app), read from /proc
//   threadNames(pid)               the names of the threads of pid
//
// Paths: SORABEL_APP (the binary), SORABEL_X11_WINDOW (the window-manager stand-in) and
// SORABEL_TEST_ARTIFACTS (the screenshot folder) come from the environment that CTest sets;
// they have defaults relative to build/.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync, rmSync, symlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const appBinary = resolve(process.env.SORABEL_APP ?? join(here, '../../build/app/sorabel'));
export const artifactsDir = resolve(
  process.env.SORABEL_TEST_ARTIFACTS ?? join(here, '../../build/test-artifacts'));
export const x11WindowTool = resolve(process.env.SORABEL_X11_WINDOW ??
  join(here, '../../build/tests/e2e/sorabel-x11-window'));
const launcher = join(here, 'launch-app.sh');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Whether the process `pid` still exists.
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Stand-ins (tests/speech/fakes) for `programs`, first on the PATH of the app started with
// `env`, recording their calls into the folder `log` (see fake-common.sh); remove() deletes
// both folders.
export function standInPrograms(programs) {
  const work = mkdtempSync(join(tmpdir(), 'sorabel-fakes-'));
  const bin = join(work, 'bin');
  const log = join(work, 'log');
  mkdirSync(bin);
  mkdirSync(log);
  for (const program of programs) symlinkSync(join(here, '../speech/fakes', program), join(bin, program));
  return {
    log,
    env: { PATH: `${bin}:${process.env.PATH}`, SORABEL_FAKE_LOG: log },
    remove: () => rmSync(work, { recursive: true, force: true }),
  };
}

// Polls check() in the test process until it returns something truthy, which it returns;
// throws "timed out waiting for <what>" after `timeoutMs`.
export async function until(check, what, timeoutMs = 20000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(50)) {
    const v = check();
    if (v) return v;
  }
  throw new Error('timed out waiting for ' + what);
}

function freePort() {
  return new Promise((res, rej) => {
    const server = createServer();
    server.unref();
    server.on('error', rej);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => res(port));
    });
  });
}

function scriptSource(fn) {
  return typeof fn === 'function' ? `return (${fn}).apply(null, arguments);` : fn;
}

class WebDriverError extends Error {}

async function request(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) {
    const v = json.value ?? {};
    throw new WebDriverError(`${method} ${path}: ${v.error ?? res.status}: ${v.message ?? ''}`);
  }
  return json.value;
}

export async function startApp({ env = {}, home, args = [] } = {}) {
  if (!existsSync(appBinary)) throw new Error(`no app binary at ${appBinary}`);
  const runDir = mkdtempSync(join(tmpdir(), 'sorabel-e2e-'));
  home ??= join(runDir, 'home');
  mkdirSync(home, { recursive: true });
  const port = await freePort();
  const driverEnv = { ...process.env, HOME: home, ...env,
    SORABEL_E2E_APP: appBinary,
    SORABEL_E2E_EXIT_FILE: join(runDir, 'exit'),
    SORABEL_E2E_PID_FILE: join(runDir, 'pid') };
  delete driverEnv.APPDATA;
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: driverEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  let driverLog = '';
  driver.stderr.on('data', (d) => { driverLog += d; });
  const base = `http://127.0.0.1:${port}`;

  const app = { home, runDir, port, driverLog: () => driverLog };
  let sessionId = null;
  app.quit = async () => {
    if (sessionId) {
      const id = sessionId;
      sessionId = null;
      await request(base, 'DELETE', `/session/${id}`).catch(() => {});
    }
    const pid = app.readPid();
    if (pid && app.running()) {
      await app.exitCode({ timeoutMs: 3000 }).catch(() => {
        try { process.kill(pid, 'SIGKILL'); } catch {}
      });
    }
    driver.kill('SIGTERM');
  };
  app.readPid = () => {
    try { return Number(readFileSync(join(runDir, 'pid'), 'utf8')); } catch { return 0; }
  };
  app.running = () => {
    const pid = app.readPid();
    if (!pid) return false;
    try { process.kill(pid, 0); return !existsSync(join(runDir, 'exit')); } catch { return false; }
  };
  app.exitCode = async ({ timeoutMs = 10000 } = {}) => {
    const file = join(runDir, 'exit');
    for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(25)) {
      if (existsSync(file)) {
        const text = readFileSync(file, 'utf8').trim();
        if (text !== '') return Number(text);
      }
    }
    throw new Error('the app did not exit');
  };

  try {
    for (let i = 0; ; i++) {
      try {
        await request(base, 'GET', '/status');
        break;
      } catch (e) {
        if (i > 200) throw new Error(`WebKitWebDriver did not start: ${driverLog}`);
        await sleep(25);
      }
    }
    const session = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { browserName: 'sorabel',
        'webkitgtk:browserOptions': { binary: launcher, args: ['--automation', ...args] } } } });
    sessionId = session.sessionId;
  } catch (e) {
    await app.quit();
    throw e;
  }
  app.pid = app.readPid();
  const s = (path) => `/session/${sessionId}${path}`;
  app.execute = (fn, ...a) =>
    request(base, 'POST', s('/execute/sync'), { script: scriptSource(fn), args: a });
  app.executeAsync = (fn, ...a) =>
    request(base, 'POST', s('/execute/async'), { script: scriptSource(fn), args: a });
  app.url = () => request(base, 'GET', s('/url'));
  app.inFrame = async (selector) => {
    const element = await request(base, 'POST', s('/element'), { using: 'css selector', value: selector });
    await request(base, 'POST', s('/frame'), { id: element });
  };
  app.inTop = () => request(base, 'POST', s('/frame'), { id: null });
  // The page's open dialog: its text (throws while none is open), and the app's own window of
  // it, found by its title among the dialogs (the main window has the same title).
  app.promptText = () => request(base, 'GET', s('/alert/text'));
  const dialog = (...a) => execFileSync(x11WindowTool, ['--dialog', ...a], { encoding: 'utf8' });
  const findDialog = () => {
    try {
      return dialog('find', 'Sorabel').trim();
    } catch {
      return null;
    }
  };
  app.waitForDialog = async () => {
    for (let i = 0; i < 400; i++, await sleep(25)) {
      const id = findDialog();
      if (id) return id;
    }
    throw new Error('no Sorabel dialog showed');
  };
  app.dialogKey = (key) => dialog('key', 'Sorabel', key);
  app.dialogType = (text) => dialog('type', 'Sorabel', text);
  const closeDialogWith = async (key, text) => {
    await app.waitForDialog();
    if (text) app.dialogType(text);
    app.dialogKey(key);
    for (let i = 0; i < 400 && findDialog(); i++) await sleep(25);
    if (findDialog()) throw new Error('the dialog did not close');
  };
  app.answerDialog = (text) => closeDialogWith('Return', text);
  app.dismissDialog = () => closeDialogWith('Escape');
  app.waitFor = async (fn, { timeoutMs = 10000 } = {}) => {
    let last;
    for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(25)) {
      last = await app.execute(fn);
      if (last) return last;
    }
    throw new Error(`condition not met in ${timeoutMs} ms: ${fn} (last: ${JSON.stringify(last)})`);
  };
  app.screenshot = async (name) => {
    const png = await request(base, 'GET', s('/screenshot'));
    mkdirSync(artifactsDir, { recursive: true });
    const path = join(artifactsDir, `${name}.png`);
    writeFileSync(path, Buffer.from(png, 'base64'));
    return path;
  };
  app.closeWindow = async () => {
    await request(base, 'DELETE', s('/window')).catch(() => {});
    sessionId = null;  // the window was the session's only one
  };
  app.pressCloseButton = () => execFileSync(x11WindowTool, ['close', 'Sorabel']);
  app.windowHints = () => {
    const out = execFileSync(x11WindowTool, ['hints', 'Sorabel'], { encoding: 'utf8' });
    const [, minWidth, minHeight, iconWidth, iconHeight] =
      /min (\d+)x(\d+) icon (\d+)x(\d+)/.exec(out).map(Number);
    return { minWidth, minHeight, iconWidth, iconHeight };
  };
  app.cleanup = () => rmSync(runDir, { recursive: true, force: true });
  return app;
}

export function sendIpc(app, message) {
  return app.execute((text) => window.ipc.postMessage(text), JSON.stringify(message));
}

export function descendants(root) {
  const parentOf = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parentOf.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const found = [];
  const walk = (pid) => {
    for (const [child, parent] of parentOf) if (parent === pid) { found.push(child); walk(child); }
  };
  walk(root);
  return found;
}

export function threadNames(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).map((t) => {
      try { return readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim(); } catch { return ''; }
    });
  } catch {
    return [];
  }
}
