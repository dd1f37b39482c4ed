// Account screens: sign-in and sign-up, the password rules, the switch between the sign-in
// screen and the main screen, the periodic refresh of the user record, and signing out.

function pwCheck(p) {
  const s = String(p ?? '');
  return {
    len: Array.from(s).length >= 8,
    up: /[A-Z]/.test(s),
    low: /[a-z]/.test(s),
    num: /[0-9]/.test(s),
  };
}

function pwStrong(p) {
  const f = pwCheck(p);
  return f.len && f.up && f.low && f.num;
}

const METER_COLOURS = ['#ef4444', '#ef4444', '#f59e0b', '#eab308', '#22c55e'];

function drawMeter() {
  const flags = pwCheck($('#dPass').value);
  let count = 0;
  $$('#pwRules li').forEach((li) => {
    const ok = flags[li.dataset.r] === true;
    if (ok) count++;
    li.classList.toggle('ok', ok);
    li.querySelector('.bullet').textContent = ok ? '● ' : '○ ';
  });
  const meter = $('#pwMeter');
  meter.style.width = count * 25 + '%';
  meter.style.background = METER_COLOURS[count];
}
$('#dPass').addEventListener('input', drawMeter);

$$('.tab').forEach((tab) =>
  tab.addEventListener('click', () => {
    $$('.tab').forEach((x) => x.classList.toggle('on', x === tab));
    $('#fMasuk').classList.toggle('hidden', tab.dataset.a !== 'masuk');
    $('#fDaftar').classList.toggle('hidden', tab.dataset.a !== 'daftar');
  })
);

// The forgot-password contact is the service's own WhatsApp number; without one the line is
// left out rather than pointing at somebody we do not know.
function whatsappNumber() {
  const n = state.appInfo.whatsapp;
  return typeof n === 'string' || typeof n === 'number' ? String(n).replace(/\D/g, '') : '';
}
function renderForgot() {
  $('#lupaLine').classList.toggle('hidden', whatsappNumber() === '');
}
$('#lupaLink').addEventListener('click', (ev) => {
  ev.preventDefault();
  const number = whatsappNumber();
  if (!number) return;
  const text = encodeURIComponent('Halo admin Sorabel, saya lupa password akun saya.');
  srSend('open', { url: 'https://wa.me/' + number + '?text=' + text });
});

function setUser(u, s) {
  state.user = u;
  state.settings = isRecord(s) ? s : {};
  sendSession();
}

// After a successful login or registration: keep the token first, then load the account.
// Returns an error text for the form when the account could not be loaded.
async function enterWithToken(token) {
  state.token = typeof token === 'string' ? token : '';
  store.set('token', state.token);
  const me = await api('me.php');
  if (me.ok && isRecord(me.user)) {
    setUser(me.user, me.settings);
    showMain();
    return '';
  }
  return state.token ? me.error || t('gagal') : '';
}

// Runs one form's request with its button disabled; a failed request shows the offline note.
async function submitForm(btn, errLine, request) {
  btn.disabled = true;
  try {
    const r = await request();
    if (!r.ok) errLine.textContent = typeof r.error === 'string' && r.error ? r.error : t('gagal');
    else errLine.textContent = await enterWithToken(r.token);
  } catch (e) {
    offlineNote();
  } finally {
    btn.disabled = false;
  }
}

$('#fMasuk').addEventListener('submit', (ev) => {
  ev.preventDefault();
  $('#mErr').textContent = '';
  submitForm($('#mBtn'), $('#mErr'), () =>
    api('login.php', { email: $('#mEmail').value, password: $('#mPass').value })
  );
});

$('#fDaftar').addEventListener('submit', (ev) => {
  ev.preventDefault();
  const err = $('#dErr');
  err.textContent = '';
  const password = $('#dPass').value;
  if (!pwStrong(password)) {
    err.textContent = t('passLemah');
    return;
  }
  if (password !== $('#dPass2').value) {
    err.textContent = t('passBeda');
    return;
  }
  submitForm($('#dBtn'), err, () =>
    api('register.php', { name: $('#dNama').value, email: $('#dEmail').value, password })
  );
});

function showAuth() {
  $('#main').classList.add('hidden');
  $('#auth').classList.remove('hidden');
  renderForgot();
}

// Only web addresses go into the preview frame: a javascript: address there would run with
// the control panel's own rights.
function webAddress(u) {
  return typeof u === 'string' && /^https?:\/\//i.test(u) ? u : '';
}

let refreshTimer = 0;

// The home page's overlay address and its preview, from the user record; run again whenever the
// record may carry a new overlay key.
function showOverlayAddress() {
  const overlay = webAddress(state.user && state.user.overlayUrl);
  $('#url').value = overlay;
  const pv = $('#pv');
  const preview = overlay ? overlay + '?mute=1' : 'about:blank';
  if (pv.getAttribute('src') !== preview) pv.src = preview;
}

function showMain() {
  $('#auth').classList.add('hidden');
  $('#main').classList.remove('hidden');
  $('#ver').textContent = 'v' + VERSION;
  showOverlayAddress();
  callHook('showStreamKey');
  renderAll();
  fitAll();
  srSend('voices');
  setTimeout(() => callHook('showPopups'), 500);
  if (!refreshTimer) refreshTimer = setInterval(refreshMe, 5 * 60 * 1000);
}

async function refreshMe() {
  const token = state.token;
  if (!token) return;
  let r = {};
  try {
    r = await api('me.php');
  } catch (e) {
    r = {};
  }
  // A sign-out while the request ran must not bring the old account back.
  if (r.ok && isRecord(r.user) && state.token === token) {
    state.user = r.user;
    renderAvatar();
    showOverlayAddress();
    sendSession();
  }
}

async function logout(expired) {
  if (!expired) {
    try {
      await api('logout.php', {});
    } catch (e) {
      /* signing out locally is enough */
    }
  }
  state.token = '';
  state.user = null;
  store.set('token', '');
  srSend('logout');
  if (expired) toast(t('sesiHabis'));
  showAuth();
}
