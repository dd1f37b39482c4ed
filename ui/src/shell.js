// The shell: mode, toast, requests, navigation, page state, session hand-over and the boot.

// ---- Dark and light mode ----
function applyMode() {
  document.documentElement.dataset.mode = mode;
  $$('.mode-btn').forEach((b) => {
    b.textContent = mode === 'dark' ? '☀' : '☾';
  });
  const dark = $('#darkTog');
  if (dark) dark.checked = mode === 'dark';
}

function setMode(m) {
  mode = m === 'light' ? 'light' : 'dark';
  store.set('mode', mode);
  applyMode();
}

$$('.mode-btn').forEach((b) => b.addEventListener('click', () => setMode(mode === 'dark' ? 'light' : 'dark')));
document.addEventListener('change', (ev) => {
  if (ev.target && ev.target.id === 'darkTog') setMode(ev.target.checked ? 'dark' : 'light');
});

// ---- Toast ----
let toastTimer = 0;
function toast(msg) {
  const el = $('#toast');
  el.textContent = msg;
  el.classList.add('on');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('on'), 2800);
}

// ---- Saved files ----
// The host saves the page's downloads (a template, the history as CSV) and then says where
// the file went, or that saving failed; a report that is not one is ignored.
function downloadReport(r) {
  if (!isRecord(r) || typeof r.file !== 'string' || typeof r.folder !== 'string') return;
  const names = { file: r.file, folder: r.folder };
  if (r.ok === true) toast(t('fileTersimpan', names));
  else toast(t(r.folder ? 'fileGagal' : 'fileGagalUnduhan', names));
}

// ---- Requests ----
// The abort stays armed until the time-out passes, so a body that stalls after the headers is
// bounded too; aborting a finished request does nothing.
function fetchT(url, opts = {}, ms = 10000) {
  const ctl = new AbortController();
  setTimeout(() => ctl.abort(), ms);
  return fetch(url, Object.assign({}, opts, { signal: ctl.signal }));
}

function isRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Sign-in and sign-up never carry the token: a stale one left from an earlier run would make
// the service's answer about that token instead of about the form.
const TOKENLESS = new Set(['login.php', 'register.php']);

// The one way the pages call the service's /api/ endpoints. Rejects on network failure or
// time-out; any answer, whatever its status, resolves to an object (callers test `ok`).
// Every call names the panel's language, so the service's error texts come in it.
async function api(path, body, opts = {}) {
  const headers = { 'Accept-Language': lang };
  const sentToken = TOKENLESS.has(path) ? '' : state.token;
  if (sentToken) headers.Authorization = 'Bearer ' + sentToken;
  const init = { cache: 'no-store', headers, method: 'GET' };
  let ms = 12000;
  if (opts.raw) {
    init.method = 'POST';
    headers['Content-Type'] = opts.type;
    init.body = opts.raw;
    ms = 60000;
  } else if (body !== undefined && body !== null) {
    init.method = 'POST';
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetchT(API + '/api/' + path, init, ms);
  let data;
  try {
    data = await res.json();
  } catch (e) {
    if (e && e.name === 'AbortError') throw e;
    data = null;
  }
  if (!isRecord(data)) data = { ok: false, error: t('gagal') };
  if (res.status === 401 && sentToken && state.token) logout(true);
  return data;
}

// ---- Links and page shortcuts ----
document.addEventListener('click', (ev) => {
  const el = ev.target instanceof Element ? ev.target : null;
  if (!el) return;
  const open = el.closest('[data-open]');
  if (open) {
    ev.preventDefault();
    srSend('open', { url: open.dataset.open });
    return;
  }
  const to = el.closest('[data-go]');
  if (to) go(to.dataset.go);
});

$$('.eye').forEach((b) =>
  b.addEventListener('click', () => {
    const input = b.previousElementSibling;
    if (input && input.tagName === 'INPUT') input.type = input.type === 'password' ? 'text' : 'password';
  })
);

// ---- Navigation ----
function SV(paths) {
  return (
    '<svg viewBox="0 0 24 24" width="19" height="19" fill="none" stroke="currentColor" stroke-width="2" ' +
    'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' +
    paths +
    '</svg>'
  );
}

const NAV_IC = {
  beranda: SV('<path d="M3 11l9-8 9 8"/><path d="M5 9.5V20h14V9.5"/><path d="M10 20v-6h4v6"/>'),
  tema: SV(
    '<path d="M12 3a9 9 0 1 0 0 18c1.1 0 2-.9 2-2 0-.5-.2-1-.5-1.3-.3-.4-.5-.8-.5-1.3 0-1.1.9-2 2-2h2.3c2.6 0 4.7-2.1 4.7-4.7C21 6.6 17 3 12 3z"/>' +
      '<circle cx="7.5" cy="11" r="1"/><circle cx="10" cy="7" r="1"/><circle cx="15" cy="7" r="1"/>'
  ),
  edit: SV('<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>'),
  widget: SV(
    '<rect x="3" y="3" width="7" height="7" rx="1.5"/><rect x="14" y="3" width="7" height="7" rx="1.5"/>' +
      '<rect x="3" y="14" width="7" height="7" rx="1.5"/><rect x="14" y="14" width="7" height="7" rx="1.5"/>'
  ),
  riwayat: SV('<path d="M3.5 12a8.5 8.5 0 1 0 2.6-6.1"/><path d="M3 4v5h5"/><path d="M12 7.5V12l3 2"/>'),
  alert: SV(
    '<path d="M4 6h9M17 6h3M4 12h3M11 12h9M4 18h11M19 18h1"/>' +
      '<circle cx="15" cy="6" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>'
  ),
  suara: SV('<path d="M4 9v6h4l5 4V5L8 9z"/><path d="M16.5 9a4 4 0 0 1 0 6"/><path d="M19.5 6a8 8 0 0 1 0 12"/>'),
  notif: SV('<path d="M6 16v-5a6 6 0 0 1 12 0v5l2 2H4z"/><path d="M10 21a2 2 0 0 0 4 0"/>'),
  saweria: SV(
    '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>'
  ),
  bug: SV(
    '<rect x="7" y="8" width="10" height="13" rx="5"/><path d="M12 11v10"/><path d="M9.5 5l1.5 3M14.5 5L13 8"/>' +
      '<path d="M3 14h4M17 14h4M4 9l3 2M20 9l-3 2M4 20l3-2.5M20 20l-3-2.5"/>'
  ),
  akun: SV('<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>'),
};

$$('.nav-btn').forEach((b) => {
  const ic = b.querySelector('.ic');
  if (ic && NAV_IC[b.dataset.p]) ic.innerHTML = NAV_IC[b.dataset.p];
  b.addEventListener('click', () => go(b.dataset.p));
});

// The entry hooks that a page's own file registers, run each time the page becomes current.
const PAGE_HOOKS = {
  edit: ['refreshKpv', 'loadTemplates'],
  widget: ['renderWidget'],
  riwayat: ['loadHistory'],
  suara: ['listOutputs'],
};

function go(p) {
  const btn = $$('.nav-btn').find((b) => b.dataset.p === p);
  if (!btn) return;
  $$('.nav-btn').forEach((b) => b.classList.toggle('on', b === btn));
  $$('section.page').forEach((s) => s.classList.toggle('on', s.id === 'p-' + p));
  const label = btn.querySelector('[data-t]') || btn;
  $('#judul').textContent = label.textContent.trim();
  (PAGE_HOOKS[p] || []).forEach((name) => callHook(name));
  setTimeout(fitAll, 20);
}

// Preview frames are laid out at the overlay's full size and scaled to their box, so a
// resize never reloads them.
function fitFrame(frame, width) {
  if (!frame || !frame.parentElement) return;
  const boxWidth = frame.parentElement.clientWidth;
  if (!boxWidth) return;
  frame.style.transform = 'scale(' + boxWidth / width + ')';
}
function fitAll() {
  fitFrame($('#pv'), 1920);
  fitFrame($('#kpv'), 900);
}
window.addEventListener('resize', fitAll);

function renderAvatar() {
  const name = state.user && typeof state.user.name === 'string' ? state.user.name.trim() : '';
  $('#avatar').textContent = name ? Array.from(name)[0].toUpperCase() : '?';
}

// The sidebar's credit line and links come from the service's app-info record only.
function renderFoot() {
  const info = state.appInfo;
  const credit = $('#credit');
  credit.textContent = typeof info.kredit === 'string' ? info.kredit : '';
  credit.classList.toggle('hidden', !credit.textContent);
  const links = [
    ['#linkSosial', info.linkSosial],
    ['#linkDukung', info.linkDukung],
  ];
  for (const [sel, url] of links) {
    const a = $(sel);
    const ok = typeof url === 'string' && /^https?:\/\//i.test(url);
    a.classList.toggle('hidden', !ok);
    if (ok) a.dataset.open = url;
    else delete a.dataset.open;
  }
  if (typeof info.linkSosial === 'string') $('#linkSosial').textContent = info.linkSosial.replace(/^https?:\/\//i, '');
}

function renderAll() {
  ['fill', 'renderThemes', 'renderCats', 'renderHist', 'renderContacts', 'renderUpdate'].forEach((name) =>
    callHook(name)
  );
  renderAvatar();
  renderFoot();
  setStatus(state.status);
}

// ---- The stream key ----
// A key belongs to the account that saved it. Streamers may share this computer, and one
// streamer's key in another's session would put their donations into the wrong history and
// overlay. Each account's key is kept under its id in `streamKeys`, across sign-out; `streamKey`
// holds only a key that has no owner yet (saved before keys had owners, or while nobody was
// signed in), and the first account that signs in takes it over.
function accountId() {
  const id = state.user && state.user.id;
  return typeof id === 'number' || (typeof id === 'string' && id !== '') ? String(id) : '';
}

function ownedStreamKeys() {
  const stored = store.get('streamKeys', {});
  // No prototype: an id is only ever a key of this map.
  return Object.assign(Object.create(null), isRecord(stored) ? stored : {});
}

// The signed-in account's key ("" when it has none, or nobody is signed in).
function storedStreamKey() {
  const id = accountId();
  if (!id) return '';
  const keys = ownedStreamKeys();
  if (id in keys) return typeof keys[id] === 'string' ? keys[id] : '';
  const unowned = store.get('streamKey', '');
  if (typeof unowned !== 'string' || unowned === '') return '';
  keys[id] = unowned;
  store.set('streamKeys', keys);
  store.set('streamKey', '');
  return unowned;
}

function saveStreamKey(key) {
  const id = accountId();
  if (!id) {
    store.set('streamKey', key);
    return;
  }
  const keys = ownedStreamKeys();
  keys[id] = key;
  store.set('streamKeys', keys);
}

// ---- The session hand-over ----

function sendSession() {
  if (!state.user) return;
  // The language is for the few texts the host writes itself (a flood's summary notification).
  srSend('session', { token: state.token, api: API, streamKey: storedStreamKey(), cfg: state.settings, lang });
}

// ---- Boot ----
let splashDone = false;

function splash(pct, key) {
  $('#spBar').style.width = pct + '%';
  $('#spMsg').textContent = t(key);
}

function markSplashDone() {
  splashDone = true;
  $('#splash').classList.add('done');
  // Once faded, take the splash out of the layout: its bell and rings animate for ever, and a
  // transparent layer still costs a frame each time they move.
  setTimeout(() => $('#splash').classList.add('gone'), 550);
}

function offlineNote() {
  const msg =
    lang === 'en'
      ? "Can't reach the Sorabel server (" + API + '). Check your internet, or the server may not be set up yet.'
      : 'Tidak bisa terhubung ke server Sorabel (' + API + '). Periksa internet, atau server belum terpasang.';
  $('#mErr').textContent = msg;
  $('#dErr').textContent = msg;
}

async function loadAppInfo() {
  try {
    const res = await fetchT(API + '/api/app.php?v=' + encodeURIComponent(VERSION), { cache: 'no-store' }, 8000);
    const info = await res.json();
    if (!isRecord(info)) throw new Error('app-info is not an object');
    state.appInfo = info;
    state.online = true;
  } catch (e) {
    state.appInfo = {};
    state.online = false;
    return;
  }
  try {
    const res = await fetchT(API + '/api/data.php?f=themes', { cache: 'no-store' }, 6000);
    const list = await res.json();
    if (Array.isArray(list) && list.length > 0) THEMES = list;
  } catch (e) {
    /* the built-in themes stay */
  }
}

function showBlocked() {
  const info = state.appInfo;
  $('#blockMsg').textContent = typeof info.pesanBlokir === 'string' && info.pesanBlokir ? info.pesanBlokir : t('blokJudul');
  $('#blockBtn').onclick = () => srSend('open', { url: absUrl(typeof info.linkUnduh === 'string' ? info.linkUnduh : '') });
  $('#block').classList.remove('hidden');
}

async function boot() {
  window.__srBooted = true;
  applyLang();
  applyMode();
  callHook('applyAccent');
  // The picture is the service's; without it the artwork shows no broken frame.
  const demo = $('#demoImg');
  demo.onerror = () => demo.classList.add('hidden');
  demo.onload = () => demo.classList.remove('hidden');
  demo.src = API + '/assets/tema/ninja.webp';
  const started = Date.now();
  splash(20, 'ld1');
  await sleep(350);
  splash(45, 'ld2');
  await loadAppInfo();
  const endSplash = async () => {
    const left = 1900 - (Date.now() - started);
    if (left > 0) await sleep(left);
    markSplashDone();
  };
  if (state.appInfo.blocked === true) {
    await endSplash();
    showBlocked();
    return;
  }
  splash(75, 'ld3');
  let signedIn = false;
  if (state.token && state.online) {
    let me = {};
    try {
      me = await api('me.php');
    } catch (e) {
      me = {};
    }
    if (me.ok && isRecord(me.user)) {
      setUser(me.user, me.settings);
      signedIn = true;
    }
  }
  splash(100, 'ld4');
  await endSplash();
  if (signedIn) showMain();
  else showAuth();
  if (!state.online) offlineNote();
}

// The loading screen never outstays 15 s, whatever the service does; a boot that finishes
// later still shows its own screen.
setTimeout(() => {
  if (splashDone) return;
  markSplashDone();
  if ($('#main').classList.contains('hidden') && $('#block').classList.contains('hidden')) {
    showAuth();
    offlineNote();
  }
}, 15000);
