// Drives the installed app in the test root through WebKitWebDriver (which runs inside the
// root and starts /usr/bin/sorabel there), over plain W3C WebDriver on loopback.
// Usage: node drive-app.mjs DRIVER_PORT STEP SCREENSHOT
//   signed-out  the panel loads, reaches the service and shows the sign-in screen
//   sign-up     ... then a new account signs up through the form and the main page opens
//   signed-in   the panel opens the main page by itself, with the sign-in it kept
// Prints what it saw; exits non-zero with the reason on any failure. Every wait is bounded.
import { writeFileSync } from 'node:fs';

const [port, step, screenshot] = process.argv.slice(2);
const base = `http://127.0.0.1:${port}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function request(method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60000),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error ?? res.status}: ${json.value?.message ?? ''}`);
  return json.value;
}

let session = null;
const s = (path) => `/session/${session}${path}`;
const run = (fn, ...args) =>
  request('POST', s('/execute/sync'), { script: `return (${fn}).apply(null, arguments);`, args });
async function waitFor(what, fn, timeoutMs = 45000) {
  let last;
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(100)) {
    last = await run(fn);
    if (last) return last;
  }
  throw new Error(`${what}: not seen in ${timeoutMs / 1000} s (last: ${JSON.stringify(last)})`);
}
function type(selector, value) {
  const el = document.querySelector(selector);
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}
const visible = (id) => new Function(`return !document.querySelector('${id}').classList.contains('hidden')`);

async function main() {
  for (let i = 0; ; i++) {
    try { await request('GET', '/status'); break; } catch (e) {
      if (i > 300) throw new Error('WebKitWebDriver did not answer');
      await sleep(100);
    }
  }
  const created = await request('POST', '/session', { capabilities: { alwaysMatch: {
    browserName: 'sorabel',
    'webkitgtk:browserOptions': { binary: '/usr/bin/sorabel', args: ['--automation'] } } } });
  session = created.sessionId;
  try {
    if (step === 'signed-in') {
      await waitFor('the main page after the kept sign-in', visible('#main'));
    } else {
      await waitFor('the sign-in screen', visible('#auth'));
      const offline = await run(() => document.querySelector('#mErr').textContent);
      if (offline) throw new Error(`the panel did not reach its service: ${offline}`);
      if (step === 'sign-up') {
        await run(() => document.querySelector('.tab[data-a="daftar"]').click());
        await run(type, '#dNama', 'Rina Streamer');
        await run(type, '#dEmail', 'rina@example.test');
        await run(type, '#dPass', 'Rahasia123');
        await run(type, '#dPass2', 'Rahasia123');
        await run(() => document.querySelector('#dBtn').click());
        await waitFor('the main page after signing up', visible('#main'));
      }
    }
    await sleep(800);  // the splash fades out
    const png = await request('GET', s('/screenshot'));
    writeFileSync(screenshot, Buffer.from(png, 'base64'));
  } finally {
    await request('DELETE', `/session/${session}`).catch(() => {});
  }
}

main().catch((e) => { console.error(`drive-app (${step}): ${e.message}`); process.exit(1); });
