// The template card of the editor page: a look (the appearance keys of the record with the
// uploaded hero image, background and sound) exported to a .sorabel file, imported from one,
// or taken from the gallery of the administrators' and the built-in templates.

addTexts({
  template: ['Template tema', 'Theme templates'],
  tplHint: [
    'Simpan desainmu jadi file .sorabel (termasuk gambar, GIF & suara) untuk cadangan atau dibagikan. Impor template dari teman, atau pakai template dari galeri.',
    "Save your design as an .sorabel file (images, GIFs & sound included) to back it up or share it. Import a friend's template, or use one from the gallery.",
  ],
  ekspor: ['⬇ Ekspor template', '⬇ Export template'],
  impor: ['⬆ Impor template (.sorabel)', '⬆ Import template (.sorabel)'],
  namaTpl: ['Nama template:', 'Template name:'],
  tplOk: ['Template dipakai ✓', 'Template applied ✓'],
  tplSalah: ['File bukan template Sorabel', 'Not an Sorabel template file'],
  tplFileGagal: [
    'Template dipakai, tapi gambar atau suaranya tidak tersimpan',
    'Template applied, but its pictures or sound were not stored',
  ],
  galeri: ['Galeri template', 'Template gallery'],
  cariTpl: ['Cari template…', 'Search templates…'],
  dariAdmin: ['Dari admin', 'From admin'],
  oleh: ['oleh', 'by'],
  pakai: ['Pakai', 'Use'],
  belumTpl: ['Belum ada template di galeri.', 'No templates in the gallery yet.'],
  muatLagi: ['Muat lagi', 'Load more'],
  tutorTpl: ['Tutorial: cara membuat template sendiri', 'Tutorial: how to make your own template'],
  tt1: ['Pilih tema dasar', 'Pick a base theme'],
  tt2: ['Pasang gambar / GIF', 'Add an image / GIF'],
  tt3: ['Atur teks', 'Adjust the text'],
  tt4: ['Tambah latar & suara', 'Add a background & sound'],
  tt5: ['Cek pratinjau', 'Check the preview'],
  tt6: ['Ekspor & bagikan', 'Export & share'],
  tt1p: [
    'Buka halaman Tema dan klik tema yang paling mendekati gaya yang kamu mau, atau rakit tema sendiri di kartu Tema Kustom.',
    'Open the Themes page and click the theme closest to the style you want, or build your own in the Custom theme card.',
  ],
  tt2p: [
    'Di kartu Gambar / GIF hero, pilih gambar, GIF, atau video. Geser, perbesar, dan putar di kartu posisi; nyalakan Chroma key kalau latarnya hijau, lalu pilih animasinya.',
    'In the Hero image / GIF card, choose an image, GIF or video. Move, resize and rotate it in the position card; turn on Chroma key for a green background, then pick its animation.',
  ],
  tt3p: [
    'Tulis judul alert, atur ukuran judul, nominal, dan pesan, jarak huruf, bayangan, dan perataan. Mau warna dan font sendiri? Pakai kartu Ubah teks semua tema.',
    'Write the alert title and set the title, amount and message sizes, letter spacing, shadow and alignment. Want your own colour and font? Use the Edit text on every theme card.',
  ],
  tt4p: [
    'Pasang gambar latar di belakang tulisan dan atur kejelasannya, lalu pilih suara alert sendiri (MP3, WAV, atau OGG).',
    'Add a background image behind the text and set its visibility, then choose your own alert sound (MP3, WAV or OGG).',
  ],
  tt5p: [
    'Lihat pratinjau di atas halaman ini: setiap perubahan langsung tampil di sana, persis seperti di OBS.',
    'Watch the preview at the top of this page: every change shows there at once, just as in OBS.',
  ],
  tt6p: [
    'Klik Ekspor template. File .sorabel berisi semua pengaturan beserta gambar, GIF, dan suaranya; bagikan ke teman, atau kirim ke admin supaya masuk galeri.',
    'Click Export template. The .sorabel file holds every setting with the images, GIFs and sound; share it with friends, or send it to the administrators for the gallery.',
  ],
});

// The keys a template carries: the look of the alert, never speech, notifications, filters,
// minimum amounts or widgets.
const TPL_KEYS = [
  'theme', 'title', 'accent', 'fontScale', 'position', 'bigAmount', 'duration', 'sound', 'volume',
  'bgColor', 'textColor', 'bgOpacity', 'radius', 'font', 'iconBig', 'bgImgOpacity', 'textOverride',
  'fontOverride', 'imgX', 'imgY', 'imgScale', 'imgRotate', 'imgFlip', 'imgOpacity', 'imgPos', 'imgAnim',
  'imgAnimSpeed', 'chromaOn', 'chromaColor', 'chromaSim', 'chromaSmooth', 'titleScale', 'amountScale',
  'msgScale', 'textAlign', 'textShadow', 'letterSpacing',
];

// Laid under a built-in entry's settings, so the text of the previous look does not survive.
const TPL_RESET = {
  title: '{nama} nyawer!',
  titleScale: 1,
  amountScale: 1,
  msgScale: 1,
  textAlign: 'left',
  textShadow: false,
  letterSpacing: 0,
  fontOverride: '',
  textOverride: '',
  imgPos: 'kiri',
  fontScale: 1,
};

const TPL_FILE_KINDS = ['icon', 'bg', 'sound'];
const TPL_PAGE = 24;
const TPL_CATS = ['keren', 'horor', 'game', 'imut'];

let TPL_ALL = [];
let tplCatSel = 'semua';
let tplShown = TPL_PAGE;
let tplFetch = null; // the gallery fetch in flight, shared by calls that overlap

// ---- Base64 ----
function bytesToBase64(bytes) {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

// Throws on text that is not Base64.
function base64ToBytes(text) {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// ---- Export ----
function templateFileName(name) {
  const kept = String(name).replace(/[^A-Za-z0-9 _-]/g, '').trim();
  return (kept || 'template') + '.sorabel';
}

async function fetchFileBase64(kind) {
  try {
    const res = await fetchT(fileUrl(kind), { cache: 'no-store' }, 30000);
    if (!res.ok) return null;
    return bytesToBase64(new Uint8Array(await res.arrayBuffer()));
  } catch (e) {
    return null; // a file that cannot be fetched is left out
  }
}

async function exportTemplate() {
  const s = state.settings;
  const name = prompt(t('namaTpl'), 'Template ' + themeName(s.theme));
  if (name === null) return;
  const settings = {};
  for (const k of TPL_KEYS) if (s[k] !== undefined) settings[k] = s[k];
  const files = {};
  for (const kind of TPL_FILE_KINDS) {
    const mime = s[UPLOAD_KEYS[kind]];
    if (typeof mime !== 'string' || mime === '') continue;
    const data = await fetchFileBase64(kind);
    if (data !== null) files[kind] = { mime, data };
  }
  const by = state.user && typeof state.user.name === 'string' ? state.user.name : '';
  const file = { app: 'Sorabel', v: 1, name, by, settings, files };
  offerDownload(JSON.stringify(file), templateFileName(name), 'application/json');
}

// ---- Apply ----
const isTemplateValue = (v) => typeof v === 'string' || typeof v === 'boolean' || (typeof v === 'number' && Number.isFinite(v));

// Applies a template object. Returns false when it is not a template (after the toast).
async function applyTemplate(j) {
  if (!isRecord(j) || j.app !== 'Sorabel' || !isRecord(j.settings)) {
    toast(t('tplSalah'));
    return false;
  }
  // Only a template key with a plain value is taken, so a file cannot put a list or an
  // object where a control expects text or a number.
  const next = { ...state.settings };
  for (const k of TPL_KEYS) if (isTemplateValue(j.settings[k])) next[k] = j.settings[k];
  // The store still waiting to be sent would carry the old look after this one; a store
  // already on its way is answered before this one goes.
  const hadWaiting = cancelWaitingStore();
  const stored = await queueStore(next);
  if (stored === null) return true; // signed out meanwhile
  // Unstored, the reload below would bring the old look back under a success toast.
  if (!stored.ok) {
    // The changes the dropped store held are still the page's: they go on their own.
    if (hadWaiting) queueStore(state.settings);
    toast(typeof stored.error === 'string' && stored.error ? stored.error : t('gagal'));
    return true;
  }
  state.settings = next;
  let fileFailed = false;
  const files = isRecord(j.files) ? j.files : {};
  for (const kind of TPL_FILE_KINDS) {
    const f = files[kind];
    if (!isRecord(f) || typeof f.data !== 'string' || f.data === '') continue;
    const mime = typeof f.mime === 'string' ? f.mime : '';
    let r = {};
    try {
      r = await sendFile(kind, new Blob([base64ToBytes(f.data)], { type: mime }), mime);
    } catch (e) {
      r = {}; // not Base64
    }
    if (r.ok && isRecord(r.settings)) state.settings = r.settings;
    else fileFailed = true;
  }
  try {
    const me = await api('me.php');
    if (me.ok && isRecord(me.settings)) state.settings = me.settings;
  } catch (e) {
    /* the record as built here stays */
  }
  fill();
  callHook('renderThemes');
  refreshKpv();
  sendSession();
  toast(t(fileFailed ? 'tplFileGagal' : 'tplOk'));
  return true;
}

// The picker is cleared at once, so choosing the same file again imports it again.
async function importTemplate(input) {
  const file = input.files && input.files[0];
  input.value = '';
  if (!file) return;
  try {
    await applyTemplate(JSON.parse(await file.text()));
  } catch (e) {
    toast(t('tplSalah'));
  }
}

// ---- Gallery ----
const textOf = (v) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

async function fetchBuiltinTemplates() {
  try {
    const res = await fetchT(API + '/api/data.php?f=templates', { cache: 'no-store' }, 15000);
    const list = await res.json();
    return Array.isArray(list) ? list.filter(isRecord) : [];
  } catch (e) {
    return [];
  }
}

async function fetchAdminTemplates() {
  try {
    const r = await api('templates.php');
    return Array.isArray(r.templates) ? r.templates.filter(isRecord) : [];
  } catch (e) {
    return [];
  }
}

async function fetchGallery() {
  const [admin, builtin] = await Promise.all([fetchAdminTemplates(), fetchBuiltinTemplates()]);
  TPL_ALL = [
    ...admin.map((e) => ({ id: textOf(e.id), name: textOf(e.name), theme: textOf(e.theme), by: textOf(e.by), cat: 'admin', admin: true })),
    ...builtin.map((e) => ({
      id: textOf(e.id),
      name: textOf(e.name),
      theme: textOf(e.theme),
      cat: textOf(e.cat),
      settings: isRecord(e.settings) ? e.settings : {},
      admin: false,
    })),
  ];
}

async function loadTemplates() {
  if (TPL_ALL.length === 0) {
    tplFetch = tplFetch || fetchGallery().finally(() => (tplFetch = null));
    await tplFetch;
  }
  drawTemplates();
}

function tplMatches() {
  const q = $('#tplCari').value.trim().toLowerCase();
  return TPL_ALL.filter(
    (e) => (tplCatSel === 'semua' || e.cat === tplCatSel) && (!q || e.name.toLowerCase().includes(q))
  );
}

function tplPicture(e) {
  return e.admin ? themePicture(e.theme) : API + '/assets/tpl/' + encodeURIComponent(e.id) + '.webp';
}

function drawTemplates() {
  const cats = ['semua', ...(TPL_ALL.some((e) => e.admin) ? ['admin'] : []), ...TPL_CATS];
  $('#tplCat').innerHTML = cats
    .map(
      (c) =>
        `<button type="button" class="cat-chip${c === tplCatSel ? ' on' : ''}" data-tpl-cat="${c}">` +
        `${esc(t(c === 'admin' ? 'dariAdmin' : 'c_' + c))}</button>`
    )
    .join('');
  const matches = tplMatches();
  $('#tplCount').textContent = '(' + matches.length + ')';
  const list = $('#tplList');
  list.innerHTML = matches.length
    ? matches
        .slice(0, tplShown)
        .map((e) => {
          const sub = e.admin ? t('oleh') + ' ' + e.by : themeName(e.theme);
          return (
            '<div class="tpl-card">' +
            pictureBox(e.theme, tplPicture(e)) +
            `<div class="tpl-body"><div class="tpl-text"><b>${esc(e.name)}</b><small>${esc(sub)}</small></div>` +
            `<button type="button" class="btn small primary" data-tpl="${TPL_ALL.indexOf(e)}">${esc(t('pakai'))}</button>` +
            '</div></div>'
          );
        })
        .join('')
    : `<p class="hint tpl-none">${esc(t('belumTpl'))}</p>`;
  watchPictures(list);
  $('#tplMore').classList.toggle('hidden', matches.length <= tplShown);
}

async function useGalleryEntry(btn, entry) {
  btn.disabled = true;
  try {
    if (entry.admin) {
      const res = await fetchT(API + '/api/templates.php?id=' + encodeURIComponent(entry.id), { cache: 'no-store' }, 60000);
      const j = await res.json();
      if (!res.ok || !isRecord(j) || j.ok === false) throw new Error('template unreachable');
      await applyTemplate(j);
    } else {
      await applyTemplate({ app: 'Sorabel', settings: { ...TPL_RESET, ...entry.settings } });
    }
  } catch (e) {
    toast(t('gagal'));
  } finally {
    btn.disabled = false;
    callHook('renderThemes');
  }
}

$('#tplExport').addEventListener('click', exportTemplate);
$('#tplImport').addEventListener('change', (ev) => importTemplate(ev.target));
$('#tplCari').addEventListener('input', () => {
  tplShown = TPL_PAGE;
  loadTemplates();
});
$('#tplMore').addEventListener('click', () => {
  tplShown += TPL_PAGE;
  loadTemplates();
});
$('#tplBox').addEventListener('click', (ev) => {
  const el = ev.target instanceof Element ? ev.target : null;
  const cat = el && el.closest('[data-tpl-cat]');
  if (cat) {
    tplCatSel = cat.dataset.tplCat;
    tplShown = TPL_PAGE;
    loadTemplates();
    return;
  }
  const use = el && el.closest('[data-tpl]');
  const entry = use && TPL_ALL[Number(use.dataset.tpl)];
  if (entry) useGalleryEntry(use, entry);
});

// The gallery's own words ("oleh", "Pakai", the category names) follow a language switch; the
// language buttons' first listener has switched the language by then.
$$('.lang-btn').forEach((b) =>
  b.addEventListener('click', () => {
    if (TPL_ALL.length > 0) drawTemplates();
  })
);

registerPage('edit', { loadTemplates });
