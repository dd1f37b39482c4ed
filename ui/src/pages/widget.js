// The OBS widget page: five widgets of the account service, each with its address and OBS size,
// a live preview, a colour style and its settings; the play-together queue is managed here too.

addTexts({
  wTop: ['Top Sawer', 'Top Donors'],
  wQueue: ['Antrian Mabar', 'Play Queue'],
  wTicker: ['Teks Berjalan', 'Running Text'],
  obsWidget: [
    'Di OBS: tambahkan Browser Source dengan URL ini, ukuran {s}.',
    'In OBS: add a Browser Source with this URL, size {s}.',
  ],
  gayaWidget: ['Gaya widget', 'Widget style'],
  judulWidget: ['Judul', 'Title'],
  periode: ['Periode', 'Period'],
  jumlahTampil: ['Jumlah tampil', 'Show count'],
  resetTop: ['↺ Reset top mulai sekarang', '↺ Reset top from now'],
  judulTarget: ['Judul target', 'Goal title'],
  target: ['Target (Rp)', 'Target (Rp)'],
  tambahanManual: ['Tambahan manual (Rp)', 'Manual extra (Rp)'],
  goalHint: [
    'Progress dihitung dari sawer asli sejak milestone dimulai, ditambah tambahan manual (misalnya dari donasi di luar Saweria).',
    'Progress counts real donations since the milestone started, plus a manual extra (e.g. donations outside Saweria).',
  ],
  mulaiNol: ['↺ Mulai milestone baru dari nol', '↺ Start a new milestone from zero'],
  queueOn: ['Penyawer otomatis masuk antrian', 'Donors join the queue automatically'],
  queueSub: ['Penonton bisa menulis ID game di pesan sawer', 'Viewers can write their game ID in the message'],
  minSawerQ: ['Minimal sawer (Rp)', 'Minimum donation (Rp)'],
  minSawerM: ['Minimal sawer (Rp)', 'Minimum donation (Rp)'],
  maksTampil: ['Maks. tampil', 'Max shown'],
  kelolaAntrian: ['Kelola antrian', 'Manage queue'],
  kosongkan: ['Kosongkan', 'Clear'],
  namaPemain: ['Nama pemain', 'Player name'],
  idGame: ['ID game / catatan', 'Game ID / note'],
  tambah: ['+ Tambah', '+ Add'],
  antrianKosong: ['Antrian masih kosong.', 'The queue is empty.'],
  selesai: ['Selesai main', 'Done'],
  teksPerBaris: ['Teks (satu kalimat per baris)', 'Text (one sentence per line)'],
  labelKiri: ['Label kiri', 'Left label'],
  ukHuruf: ['Ukuran huruf', 'Font size'],
  tickerLatest: [
    'Tampilkan ucapan terima kasih untuk penyawer terbaru',
    'Show thank-you messages for the latest donors',
  ],
  mediaOn: ['Putar video kiriman penyawer', "Play donors' videos"],
  mediaSub: ['Video YouTube dari fitur media Saweria', "YouTube videos from Saweria's media feature"],
  maksDetik: ['Durasi maks. (detik)', 'Max duration (seconds)'],
  lewatiVideo: ['⏭ Lewati video yang sedang diputar', '⏭ Skip the current video'],
});

// Width, height and the size text for OBS, per widget kind, in tab order.
const WSIZE = {
  top: [520, 460, '520×460'],
  goal: [700, 170, '700×170'],
  queue: [520, 480, '520×480'],
  ticker: [1920, 80, '1920×80'],
  media: [640, 470, '640×470'],
};

// Style id -> [first colour, second colour], in display order; the service's list replaces it.
const WSTY = new Map([
  ['neon', ['#1a1a2e', '#ff6a00']],
  ['gelap', ['#1c1e26', '#8a90a8']],
  ['terang', ['#f1f3f9', '#ff6a00']],
  ['emas', ['#3b2a0c', '#ffc940']],
  ['cyber', ['#0b2238', '#00e5ff']],
  ['kaca', ['#6a3a7a', '#ffffff']],
  ['sakura', ['#ffd6e8', '#ff5fa2']],
  ['horor', ['#2a0505', '#ff2020']],
  ['retro', ['#2e2a5c', '#ffcc00']],
  ['rgb', ['#15151f', '#ff00cc']],
  ['esports', ['#1f1f1f', '#e10600']],
  ['galaksi', ['#3b1a7a', '#c084fc']],
  ['api', ['#3d0c00', '#ff5a00']],
  ['es', ['#b3e3ff', '#1479c4']],
  ['kawaii', ['#ffe4f2', '#ff5fae']],
  ['matrix', ['#001a05', '#00ff66']],
  ['synth', ['#3a0050', '#ff3ea5']],
  ['batik', ['#6b3a12', '#e0a74a']],
  ['hutan', ['#1f5e2b', '#8be36a']],
  ['laut', ['#0a5c9e', '#3fd0ff']],
]);
// Display names of the service's styles, by id.
const WSTY_NM = new Map();
// Our own names of the built-in styles: [Indonesian, English]. The service's name comes first
// in Indonesian; a style we do not know keeps the service's name (or its id) in both.
const WSTY_NAMES = {
  neon: ['Neon', 'Neon'],
  gelap: ['Gelap', 'Dark'],
  terang: ['Terang', 'Light'],
  emas: ['Emas', 'Gold'],
  cyber: ['Cyber', 'Cyber'],
  kaca: ['Kaca', 'Glass'],
  sakura: ['Sakura', 'Sakura'],
  horor: ['Horor', 'Horror'],
  retro: ['Retro', 'Retro'],
  rgb: ['RGB', 'RGB'],
  esports: ['Esports', 'Esports'],
  galaksi: ['Galaksi', 'Galaxy'],
  api: ['Api', 'Fire'],
  es: ['Es', 'Ice'],
  kawaii: ['Kawaii', 'Kawaii'],
  matrix: ['Matrix', 'Matrix'],
  synth: ['Synthwave', 'Synthwave'],
  batik: ['Batik', 'Batik'],
  hutan: ['Hutan', 'Forest'],
  laut: ['Laut', 'Ocean'],
};

function styleName(id) {
  const own = Object.hasOwn(WSTY_NAMES, id) ? WSTY_NAMES[id] : null;
  if (own && lang === 'en') return own[1];
  return WSTY_NM.get(id) || (own ? own[0] : id);
}

// Whether a style's first colour (under the label) is light enough that white text on it is
// unreadable: relative luminance of a #rrggbb colour above 0.45.
function paleStyle(colour) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  if (!m) return false;
  const [r, g, b] = m.slice(1).map((h) => {
    const c = parseInt(h, 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.45;
}

const TICKER_FONTS = [
  'Poppins', 'Bebas Neue', 'Orbitron', 'Press Start 2P', 'Bangers', 'Pacifico', 'Caveat', 'Cinzel',
  'Creepster', 'Fredoka', 'VT323', 'Montserrat', 'Oswald', 'Anton', 'Righteous', 'Lobster',
  'Permanent Marker', 'Russo One', 'Audiowide', 'Black Ops One', 'Bungee', 'Kanit', 'Rubik', 'Nunito',
  'Comfortaa', 'Satisfy', 'Dancing Script', 'Monoton', 'Teko', 'Exo 2', 'Rajdhani', 'Luckiest Guy',
  'Silkscreen', 'Chakra Petch', 'Quicksand',
];
const FONT_PREVIEW_MAX_PX = 32;
const PREVIEW_DELAY_MS = 700;
const QUEUE_POLL_MS = 5000;

let wCur = 'top';

const fontChoice = $('#wTickerFont');
for (const f of TICKER_FONTS) fontChoice.add(new Option(f, f));

function widgetPageCurrent() {
  return $('#p-widget').classList.contains('on');
}

function styleOf(kind) {
  const s = state.settings[kind + 'Style'];
  return typeof s === 'string' && s ? s : 'neon';
}

function widgetAddress(kind) {
  return API + '/w/' + encodeURIComponent(overlayKey()) + '/' + kind;
}

function previewAddress(kind) {
  const q = new URLSearchParams({ static: '1', w: kind, k: overlayKey(), style: styleOf(kind) });
  if (kind === 'media') q.set('demo', '1');
  q.set('t', String(Date.now()));
  return API + '/overlay/widget.html?' + q.toString();
}

// ---- The style list from the service ----
async function loadWidgetStyles() {
  let list;
  try {
    const res = await fetchT(API + '/api/data.php?f=widget-styles', { cache: 'no-store' }, 10000);
    list = await res.json();
  } catch (e) {
    return; // the built-in table stays
  }
  // The colours go into a style rule: only "#rrggbb" is taken, as the widget page itself does,
  // so an entry cannot bring any other CSS along.
  const entries = Array.isArray(list)
    ? list.filter(
        (x) =>
          x && typeof x === 'object' && typeof x.id === 'string' && x.id !== '' && isHexColour(x.c1) && isHexColour(x.c2)
      )
    : [];
  if (entries.length === 0) return;
  WSTY.clear();
  WSTY_NM.clear();
  for (const x of entries) {
    WSTY.set(x.id, [x.c1, x.c2]);
    if (typeof x.nm === 'string' && x.nm) WSTY_NM.set(x.id, x.nm);
  }
  if (widgetPageCurrent()) drawStyles();
}
loadWidgetStyles();

function drawStyles() {
  const box = $('#wStyles');
  const current = styleOf(wCur);
  box.textContent = '';
  for (const [id, [c1, c2]] of WSTY) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'wstyle' + (id === current ? ' on' : '') + (paleStyle(c1) ? ' pale' : '');
    b.dataset.style = id;
    b.textContent = styleName(id);
    b.title = b.textContent;
    b.style.background = 'linear-gradient(135deg, ' + c1 + ' 45%, ' + c2 + ')';
    box.appendChild(b);
  }
}

$('#wStyles').addEventListener('click', (ev) => {
  const b = ev.target instanceof Element ? ev.target.closest('.wstyle') : null;
  if (!b) return;
  state.settings[wCur + 'Style'] = b.dataset.style;
  save();
  renderWidget();
});

// ---- Showing a kind ----
function widgetLabels(s) {
  $('#v_tickerSpeed').textContent = s.tickerSpeed ?? '';
  $('#v_mediaVolume').textContent = percentLabel(settingNumber(s, 'mediaVolume', 0.7));
}

let previewTimer = 0;
function reloadWpv() {
  clearTimeout(previewTimer);
  previewTimer = setTimeout(() => {
    $('#wpv').src = previewAddress(wCur);
  }, PREVIEW_DELAY_MS);
}

// The preview is laid out at the widget's OBS size and scaled down into its box, so it shows
// what OBS will show (a 1920×80 ticker as a strip, not stretched to the box).
function fitWpv() {
  const frame = $('#wpv');
  const box = frame.parentElement;
  const [w, h] = WSIZE[wCur];
  if (!box.clientWidth) return;
  const scale = Math.min(box.clientWidth / w, box.clientHeight / h, 1);
  frame.style.width = w + 'px';
  frame.style.height = h + 'px';
  const dx = (box.clientWidth - w * scale) / 2;
  const dy = (box.clientHeight - h * scale) / 2;
  frame.style.transform = 'translate(' + dx + 'px, ' + dy + 'px) scale(' + scale + ')';
}
window.addEventListener('resize', fitWpv);

// Without its GL compositor WebKit loses the paints of a still document in a frame scaled by a
// transform: the milestone preview showed only the parts that changed after it had drawn. A
// no-op change of the transform repaints the frame whole; it follows each load and the times
// the widget takes to fetch and draw its data.
const WPV_REPAINT_MS = [0, 300, 1000, 3000];
const WPV_NO_OP = ' translate(0px)';
function repaintWpv() {
  const frame = $('#wpv');
  const shown = frame.style.transform;
  frame.style.transform = shown.endsWith(WPV_NO_OP) ? shown.slice(0, -WPV_NO_OP.length) : shown + WPV_NO_OP;
}
$('#wpv').addEventListener('load', () => {
  for (const ms of WPV_REPAINT_MS) setTimeout(repaintWpv, ms);
});

let pollTimer = 0;
function stopQueuePolling() {
  clearInterval(pollTimer);
  pollTimer = 0;
}

function renderWidget() {
  $$('#wtabs .wtab').forEach((b) => b.classList.toggle('on', b.dataset.w === wCur));
  $$('#p-widget .wset').forEach((c) => c.classList.toggle('hidden', c.dataset.w !== wCur));
  $('#wUrl').value = widgetAddress(wCur);
  $('#wObsHint').textContent = t('obsWidget', { s: WSIZE[wCur][2] });
  drawStyles();
  widgetLabels(state.settings);
  fitWpv();
  reloadWpv();
  stopQueuePolling();
  if (wCur === 'queue') {
    loadQueue();
    pollTimer = setInterval(() => {
      if (widgetPageCurrent()) loadQueue();
    }, QUEUE_POLL_MS);
  }
}

$('#wtabs').addEventListener('click', (ev) => {
  const b = ev.target instanceof Element ? ev.target.closest('.wtab') : null;
  if (!b || !WSIZE[b.dataset.w]) return;
  wCur = b.dataset.w;
  renderWidget();
});

$('#wCopy').addEventListener('click', () => copyText($('#wUrl').value));

const nowSeconds = () => Math.floor(Date.now() / 1000);

function afterReset() {
  fill();
  save();
  reloadWpv();
}
$('#topReset').addEventListener('click', () => {
  state.settings.topPeriod = 'sejak';
  state.settings.topSince = nowSeconds();
  afterReset();
});
$('#goalReset').addEventListener('click', () => {
  state.settings.goalStart = nowSeconds();
  state.settings.goalExtra = 0;
  afterReset();
});

$('#mSkip').addEventListener('click', () => srSend('mediaskip'));

// ---- The queue ----
let queueShown = [];
let queueDrawn = false;

function renderQueue(list) {
  queueShown = list;
  queueDrawn = true;
  const box = $('#qList');
  if (list.length === 0) {
    box.innerHTML = '<p class="hint">' + esc(t('antrianKosong')) + '</p>';
    return;
  }
  box.innerHTML = list
    .map((e, i) => {
      const amount = Number(e.amount) > 0 ? ' · <span class="qamt">' + esc(rp(e.amount)) + '</span>' : '';
      const note = typeof e.msg === 'string' && e.msg !== '' ? e.msg : '—';
      return (
        '<div class="qrow' + (i === 0 ? ' first' : '') + '" data-i="' + i + '">' +
        '<span class="qpos">' + (i === 0 ? '▶' : i + 1) + '</span>' +
        '<div class="qtext"><div><b>' + esc(e.name) + '</b>' + amount + '</div>' +
        '<div class="qnote">' + esc(note) + '</div></div>' +
        '<div class="qbtns">' +
        '<button type="button" class="btn small" data-act="selesai" title="' + esc(t('selesai')) + '">✓</button>' +
        '<button type="button" class="btn small" data-act="naik">↑</button>' +
        '<button type="button" class="btn small" data-act="turun">↓</button>' +
        '<button type="button" class="btn small danger" data-act="hapus">✕</button>' +
        '</div></div>'
      );
    })
    .join('');
}

async function queueAct(act, extra = {}) {
  let r;
  try {
    r = await api('queue.php', Object.assign({ act }, extra));
  } catch (e) {
    r = {};
  }
  if (r.ok && Array.isArray(r.queue)) renderQueue(r.queue);
  reloadWpv();
}

async function loadQueue() {
  if (!state.token) return;
  let r;
  try {
    r = await api('queue.php');
  } catch (e) {
    r = {};
  }
  if (r.ok && Array.isArray(r.queue)) renderQueue(r.queue);
}

$('#qList').addEventListener('click', (ev) => {
  const b = ev.target instanceof Element ? ev.target.closest('button[data-act]') : null;
  const row = b && b.closest('.qrow');
  const entry = row && queueShown[Number(row.dataset.i)];
  if (entry) queueAct(b.dataset.act, { id: entry.id });
});

$('#qAdd').addEventListener('click', () => {
  const name = $('#qName').value;
  if (name.trim() === '') return;
  queueAct('tambah', { name, msg: $('#qMsg').value });
  $('#qName').value = '';
  $('#qMsg').value = '';
});

$('#qClear').addEventListener('click', () => {
  if (confirm(t('kosongkan') + '?')) queueAct('kosongkan');
});

// ---- The ticker's font preview ----
// The panel's own font is already on the page; every other family is fetched once, when first
// chosen.
function loadFontOnce(family) {
  if (family === 'Poppins') return;
  const id = 'pvfont-' + family.replace(/\W/g, '');
  if (document.getElementById(id)) return;
  const link = document.createElement('link');
  link.id = id;
  link.rel = 'stylesheet';
  link.href = 'https://fonts.googleapis.com/css2?family=' + encodeURIComponent(family) + '&display=swap';
  document.head.appendChild(link);
}

function fontPreview(s) {
  const family = typeof s.tickerFont === 'string' && s.tickerFont ? s.tickerFont : 'Poppins';
  const size = settingNumber(s, 'tickerSize', 20);
  $('#v_tickerSize').textContent = size + 'px';
  loadFontOnce(family);
  const pv = $('#fontPv');
  pv.style.fontFamily = JSON.stringify(family) + ', Poppins, sans-serif';
  pv.style.fontSize = Math.min(size, FONT_PREVIEW_MAX_PX) + 'px';
}

addSettingsSteps({
  // renderAll() runs fill() after a language switch: the texts the script wrote follow it.
  fill() {
    $('#wObsHint').textContent = t('obsWidget', { s: WSIZE[wCur][2] });
    if (queueDrawn) renderQueue(queueShown);
    if (widgetPageCurrent()) drawStyles();
  },
  labels(s) {
    fontPreview(s);
    widgetLabels(s);
  },
  afterSave() {
    if (widgetPageCurrent()) reloadWpv();
  },
});

registerPage('widget', { renderWidget });
