// The account page: the account card with the password change, the app's appearance (accent
// palette, dark mode) and the developer's contacts; and the start-up pop-ups and the update
// banner, which belong to the same support area.

addTexts({
  akunmu: ['Akunmu', 'Your account'],
  gantiPass: ['Ganti password', 'Change password'],
  passLama: ['Password lama', 'Current password'],
  passBaru: ['Password baru (min. 8, huruf besar + kecil + angka)', 'New password (min. 8, upper + lower + number)'],
  simpan: ['Simpan', 'Save'],
  passOk: ['Password diganti ✓', 'Password changed ✓'],
  tampilanApp: ['Tampilan aplikasi', 'App appearance'],
  warnaApp: ['Warna aksen aplikasi', 'App accent color'],
  modeGelap: ['Mode gelap', 'Dark mode'],
  kontakDev: ['Kontak developer', 'Developer contact'],
  kontakHint: [
    'Ada pertanyaan, ide fitur atau butuh bantuan? Hubungi lewat salah satu kontak di atas.',
    'Questions, feature ideas or need help? Reach out through any of the contacts above.',
  ],
  pSelamat: ['Selamat datang di Sorabel! 🎉', 'Welcome to Sorabel! 🎉'],
  pTips: [
    'Biar alert langsung jalan, ikuti 3 langkah ini:<ol>' +
      '<li>Buka halaman <b>Hubungkan Saweria</b>, lalu tempel URL widget Saweria-mu.</li>' +
      '<li>Salin URL overlay di <b>Beranda</b> ke Browser Source OBS berukuran <b>1920×1080</b>.</li>' +
      '<li>Pilih tema di halaman <b>Tema</b>, lalu kirim alert percobaan di <b>Beranda</b> (tombol <b>▶ Kirim tes</b>).</li></ol>' +
      'Tips: pasang GIF hero game favoritmu di alert lewat <b>Edit Tema &amp; Kustom</b>.',
    'Get your alerts running in 3 steps:<ol>' +
      '<li>Open the <b>Connect Saweria</b> page and paste your Saweria widget URL.</li>' +
      '<li>Copy the overlay URL on <b>Home</b> into an OBS Browser Source of <b>1920×1080</b>.</li>' +
      '<li>Pick a theme on the <b>Themes</b> page, then send a test alert on <b>Home</b> (the <b>▶ Send test</b> button).</li></ol>' +
      'Tip: put your favourite game hero GIF on the alert with <b>Edit &amp; Custom</b>.',
  ],
  kunciJudul: ['Alamat overlay', 'Overlay address'],
  kunciHint: [
    'Alamat overlay bocor atau dipakai orang lain? Buat yang baru: alamat overlay dan widget yang lama langsung berhenti, lalu tempel alamat baru ke OBS.',
    'Overlay address leaked or used by someone else? Make a new one: the old overlay and widget addresses stop at once; then paste the new address into OBS.',
  ],
  kunciBaru: ['🔄 Buat alamat overlay baru', '🔄 Make a new overlay address'],
  kunciTanya: [
    'Buat alamat overlay baru? Overlay dan widget di OBS dengan alamat lama langsung berhenti.',
    'Make a new overlay address? The overlay and widgets in OBS on the old address stop at once.',
  ],
  kunciOk: ['Alamat overlay baru siap ✓ Tempel ulang di OBS.', 'New overlay address ready ✓ Paste it into OBS again.'],
  lanjut: ['Lanjut', 'Next'],
  mengerti: ['Mengerti', 'Got it'],
  updTersedia: [
    '🚀 Versi baru <b>{v}</b> tersedia. <a id="updLink">Unduh sekarang</a>',
    '🚀 New version <b>{v}</b> available. <a id="updLink">Download now</a>',
  ],
});

// Links from the service's app-info record are handed to the desktop's URL handler: web
// addresses only (and mail for the contacts), never a local file or another program's scheme.
function openableUrl(u, { mail = false } = {}) {
  if (typeof u !== 'string') return '';
  return /^https?:\/\//i.test(u) || (mail && /^mailto:/i.test(u)) ? u : '';
}

// ---- The account card ----
addSettingsSteps({
  fill() {
    const u = state.user || {};
    $('#aNama').textContent = typeof u.name === 'string' ? u.name : '';
    $('#aEmail').textContent = typeof u.email === 'string' ? u.email : '';
  },
});

$('#pBtn').addEventListener('click', async () => {
  const btn = $('#pBtn');
  const next = $('#pNew').value;
  if (!pwStrong(next)) {
    toast(t('passLemah'));
    return;
  }
  btn.disabled = true;
  let r;
  try {
    r = await api('password.php', { old: $('#pOld').value, new: next });
  } catch (e) {
    r = {};
  } finally {
    btn.disabled = false;
  }
  if (r.ok) {
    toast(t('passOk'));
    $('#pOld').value = '';
    $('#pNew').value = '';
  } else {
    toast(typeof r.error === 'string' && r.error ? r.error : t('gagal'));
  }
});

$('#logout').addEventListener('click', () => logout(false));

// A new overlay key ends the old address at once (the service closes its pages), so it asks
// first; the home page's address and preview follow the new record.
$('#newKey').addEventListener('click', async () => {
  if (!confirm(t('kunciTanya'))) return;
  const btn = $('#newKey');
  btn.disabled = true;
  let r;
  try {
    r = await api('overlay.php', {});
  } catch (e) {
    r = {};
  } finally {
    btn.disabled = false;
  }
  if (r.ok && isRecord(r.user)) {
    state.user = r.user;
    showOverlayAddress();
    sendSession();
    toast(t('kunciOk'));
  } else {
    toast(typeof r.error === 'string' && r.error ? r.error : t('gagal'));
  }
});

// ---- Accent palette ----
// Palette name -> [main, light, end].
const ACCENTS = {
  oranye: ['#ff6a00', '#ff9a3d', '#e8254f'],
  ungu: ['#8b5cf6', '#a78bfa', '#ec4899'],
  biru: ['#2563eb', '#60a5fa', '#06b6d4'],
  hijau: ['#059669', '#34d399', '#84cc16'],
  pink: ['#db2777', '#f472b6', '#f43f5e'],
  emas: ['#d97706', '#fbbf24', '#ef4444'],
  merah: ['#dc2626', '#f87171', '#f59e0b'],
};

function applyAccent() {
  const known = Object.prototype.hasOwnProperty.call(ACCENTS, accent);
  const [main, light, end] = ACCENTS[known ? accent : 'oranye'];
  const root = document.documentElement.style;
  root.setProperty('--or', main);
  root.setProperty('--or2', light);
  root.setProperty('--pink', end);
  root.setProperty('--glow', main + '40');
  const box = $('#palette');
  box.textContent = '';
  for (const [name, [m, l, e]] of Object.entries(ACCENTS)) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'swatch' + (name === accent ? ' on' : '');
    b.dataset.accent = name;
    b.title = name;
    b.style.background = 'linear-gradient(135deg, ' + l + ', ' + m + ' 60%, ' + e + ')';
    box.appendChild(b);
  }
}

$('#palette').addEventListener('click', (ev) => {
  const b = ev.target instanceof Element ? ev.target.closest('.swatch') : null;
  if (!b) return;
  accent = b.dataset.accent;
  store.set('accent', accent);
  applyAccent();
});

// ---- Developer contacts ----
// Contact type -> [label, brand colour, icon name]; "" draws the envelope.
const CT = {
  whatsapp: ['WhatsApp', '#25D366', 'whatsapp'],
  email: ['Email', '#EA4335', ''],
  telegram: ['Telegram', '#26A5E4', 'telegram'],
  tiktok: ['TikTok', '#ff0050', 'tiktok'],
  instagram: ['Instagram', '#E4405F', 'instagram'],
  youtube: ['YouTube', '#FF0000', 'youtube'],
  facebook: ['Facebook', '#1877F2', 'facebook'],
  discord: ['Discord', '#5865F2', 'discord'],
};
const ICON_CDN = 'https://cdn.jsdelivr.net/npm/simple-icons@13/icons/';
const ENVELOPE =
  'data:image/svg+xml,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2">' +
      '<rect x="2" y="5" width="20" height="14"/><path d="M2 5l10 8 10-8"/></svg>'
  );

function contactKind(type) {
  if (typeof type === 'string' && Object.prototype.hasOwnProperty.call(CT, type)) {
    const [label, colour, icon] = CT[type];
    return { label, colour, icon: icon ? ICON_CDN + icon + '.svg' : ENVELOPE };
  }
  return { label: String(type ?? ''), colour: '#888', icon: ENVELOPE };
}

function renderContacts() {
  const box = $('#contacts');
  box.textContent = '';
  const list = Array.isArray(state.appInfo.kontak) ? state.appInfo.kontak : [];
  for (const c of list) {
    if (!c || typeof c !== 'object') continue;
    const kind = contactKind(c.type);
    const chip = document.createElement('button');
    chip.type = 'button';
    chip.className = 'contact';
    const icon = document.createElement('span');
    icon.className = 'contact-ic';
    icon.style.backgroundColor = kind.colour;
    icon.style.webkitMaskImage = icon.style.maskImage = 'url("' + kind.icon + '")';
    const text = document.createElement('span');
    text.className = 'contact-text';
    const label = document.createElement('b');
    label.textContent = kind.label;
    const value = document.createElement('small');
    value.textContent = c.value ?? '';
    text.append(label, value);
    chip.append(icon, text);
    const url = openableUrl(c.url, { mail: true });
    if (url) chip.addEventListener('click', () => srSend('open', { url }));
    else chip.disabled = true;
    box.appendChild(chip);
  }
  // A service that lists no contacts (a self-hosted one, often) gets no empty card.
  $('#kontakCard').classList.toggle('hidden', box.childElementCount === 0);
}

// ---- Update banner ----
function renderUpdate() {
  const banner = $('#updBanner');
  const info = state.appInfo;
  if (info.update !== true) {
    banner.classList.add('hidden');
    banner.textContent = '';
    return;
  }
  banner.innerHTML = t('updTersedia', { v: esc(info.versiTerbaru) });
  banner.classList.remove('hidden');
  const link = $('#updLink');
  link.href = '#';
  link.addEventListener('click', (ev) => {
    ev.preventDefault();
    srSend('open', { url: absUrl(typeof info.linkUnduh === 'string' ? info.linkUnduh : '') });
  });
}

// ---- Start-up pop-ups ----
// What the announcement is remembered by: its id, or, for one published without an id, its
// own words, so it still shows once (and a new text shows again) instead of on every start.
function announcementId(p) {
  if (typeof p.id === 'string' || (typeof p.id === 'number' && Number.isFinite(p.id))) return p.id;
  return 'teks:' + String(p.judul ?? '') + '\n' + String(p.isi ?? '');
}

function pendingSlides() {
  const slides = [];
  const p = state.appInfo.popup;
  const seenId = p && typeof p === 'object' ? announcementId(p) : null;
  if (seenId !== null && p.aktif === true && seenId !== store.get('popupSeen', 0)) {
    const picture = openableUrl(typeof p.gambar === 'string' && p.gambar ? absUrl(p.gambar) : '');
    const link = openableUrl(p.link);
    slides.push({
      icon: '📢',
      title: esc(p.judul),
      body: esc(p.isi) + (picture ? '<img class="modal-pic" src="' + esc(picture) + '" alt="">' : ''),
      extra: p.tombol && link ? { label: esc(p.tombol), url: link } : null,
      markSeen: () => store.set('popupSeen', seenId),
    });
  }
  const welcomeKey = 'welcome_' + state.user.id;
  if (store.get(welcomeKey, false) !== true) {
    slides.push({
      icon: '🎉',
      title: esc(t('pSelamat')),
      body: t('pTips'),
      extra: null,
      markSeen: () => store.set(welcomeKey, true),
    });
  }
  return slides;
}

function showPopups() {
  const root = $('#modalRoot');
  if (!state.user || root.firstChild) return;
  const slides = pendingSlides();
  if (slides.length === 0) return;
  let at = 0;
  const close = () => {
    slides.forEach((s) => s.markSeen());
    root.textContent = '';
  };
  const draw = () => {
    const s = slides[at];
    const last = at === slides.length - 1;
    const dots = slides.map((_, i) => '<span class="dot-s' + (i === at ? ' on' : '') + '"></span>').join('');
    root.innerHTML =
      '<div class="modal-back"><div class="modal-box">' +
      '<div class="modal-head"><span class="modal-ic">' + s.icon + '</span><h2>' + s.title + '</h2></div>' +
      '<div class="modal-body">' + s.body + '</div>' +
      '<div class="modal-foot"><div class="dots">' + dots + '</div>' +
      (s.extra ? '<button type="button" class="btn modal-extra">' + s.extra.label + '</button>' : '') +
      '<button type="button" class="btn primary modal-next">' + esc(t(last ? 'mengerti' : 'lanjut')) + '</button>' +
      '</div></div></div>';
    const back = root.querySelector('.modal-back');
    back.addEventListener('click', (ev) => {
      if (ev.target === back) close();
    });
    if (s.extra) root.querySelector('.modal-extra').addEventListener('click', () => srSend('open', { url: s.extra.url }));
    root.querySelector('.modal-next').addEventListener('click', () => {
      if (last) close();
      else {
        at++;
        draw();
      }
    });
  };
  draw();
}

registerPage('akun', { applyAccent, renderContacts, renderUpdate, showPopups });
