// The theme editor page: the preview frame, the nine editor cards and their uploads. The
// settings controls are bound by their data-k keys in the settings machinery; this file adds
// the displays derived from the record and the buttons that are not plain controls.

addTexts({
  pvEdit: ['Pratinjau tema aktif dengan editanmu', 'Active theme preview with your edits'],
  gambarHero: ['Gambar / GIF hero', 'Hero image / GIF'],
  pilihGambar: ['Pilih gambar / GIF', 'Choose image / GIF'],
  hapus: ['Hapus', 'Remove'],
  gambarHint: [
    'PNG, JPG, GIF, WEBP, atau video MP4/WEBM maks 8 MB. Aset berlatar hijau? Nyalakan Chroma key di bawah.',
    'PNG, JPG, GIF, WEBP, or MP4/WEBM video up to 8 MB. Green-screen asset? Turn on Chroma key below.',
  ],
  heroBesar: ['Tampilkan besar (gaya hero)', 'Show large (hero style)'],
  heroBesarSub: [
    'Gambar keluar dari kotak alert, cocok untuk PNG transparan',
    'Image pops out of the alert box, great for transparent PNGs',
  ],
  aturGambar: ['Atur posisi gambar / GIF', 'Adjust image / GIF'],
  geserX: ['Geser kiri-kanan', 'Move left-right'],
  geserY: ['Geser atas-bawah', 'Move up-down'],
  ukGambar: ['Ukuran', 'Size'],
  putar: ['Putar', 'Rotate'],
  kejelasanG: ['Kejelasan', 'Opacity'],
  balik: ['Balik cermin', 'Mirror flip'],
  letak: ['Letak gambar', 'Image placement'],
  kiri: ['Kiri', 'Left'],
  kanan: ['Kanan', 'Right'],
  atasPos: ['Atas', 'Top'],
  sembunyi: ['Sembunyikan', 'Hide'],
  resetPosisi: ['↺ Reset posisi', '↺ Reset position'],
  chromaJ: ['Chroma key (hapus layar hijau)', 'Chroma key (remove green screen)'],
  chromaOn: ['Hapus latar warna', 'Remove background color'],
  chromaSub: ['Untuk GIF/video dengan background hijau atau biru', 'For GIFs/videos with a green or blue background'],
  warnaKunci: ['Warna yang dihapus', 'Color to remove'],
  hijau: ['Hijau', 'Green'],
  biru: ['Biru', 'Blue'],
  toleransi: ['Toleransi', 'Tolerance'],
  kehalusan: ['Kehalusan tepi', 'Edge softness'],
  chromaTip: [
    'Kalau masih ada sisa hijau, naikkan toleransi. Kalau bagian objek ikut hilang, turunkan.',
    'If green remains, raise tolerance. If parts of the object disappear, lower it.',
  ],
  animAset: ['Animasi aset', 'Asset animation'],
  animSub: [
    'Bikin gambar diam jadi bergerak, atau tambah gerakan pada GIF/video.',
    'Make a still image move, or add motion to a GIF/video.',
  ],
  aturTeks: ['Atur teks', 'Adjust text'],
  ukJudul: ['Ukuran judul', 'Title size'],
  ukNominal: ['Ukuran nominal', 'Amount size'],
  ukPesan: ['Ukuran pesan', 'Message size'],
  jarakHuruf: ['Jarak huruf', 'Letter spacing'],
  bayangan: ['Bayangan teks (lebih jelas)', 'Text shadow (more readable)'],
  rata: ['Perataan teks', 'Text alignment'],
  gambarLatar: ['Gambar latar alert', 'Alert background image'],
  latarHint: ['Dipasang di belakang tulisan pada tema apa pun.', 'Placed behind the text on any theme.'],
  kejelasan: ['Kejelasan gambar latar', 'Background visibility'],
  ubahTeks: ['Ubah teks semua tema', 'Edit text on every theme'],
  warnaTeksSendiri: ['Pakai warna teks sendiri', 'Use my own text color'],
  warnaTeks: ['Warna teks', 'Text color'],
  fontBawaan: ['Bawaan tema', 'Theme default'],
  suaraSendiri: ['Suara alert sendiri', 'Custom alert sound'],
  pilihSuara: ['Pilih suara (MP3/WAV/OGG)', 'Choose sound (MP3/WAV/OGG)'],
  temaKustom: ['Tema Kustom (buat dari nol)', 'Custom theme (build from scratch)'],
  warnaLatar: ['Warna latar', 'Background color'],
  transparansi: ['Transparansi', 'Opacity'],
  sudut: ['Sudut', 'Corner radius'],
  pakaiKustom: ['Pakai tema Kustom', 'Use Custom theme'],
  suaraBawaan: ['Memakai bunyi bawaan Sorabel.', "Using Sorabel's default sound."],
  suaraKustom: ['Memakai suara buatanmu ✓', 'Using your custom sound ✓'],
  fileBesar: ['File terlalu besar, maksimal 8 MB', 'File too large, at most 8 MB'],
});

// The values of imgAnim, with a name and a description (the same in both languages).
const ANIMS = [
  ['', 'Diam', 'Tanpa gerakan'],
  ['melayang', 'Melayang', 'Naik turun lembut'],
  ['goyang', 'Goyang', 'Kiri-kanan'],
  ['denyut', 'Denyut', 'Membesar-mengecil'],
  ['lompat', 'Lompat', 'Memantul'],
  ['putar', 'Putar', 'Berputar terus'],
  ['getar', 'Getar', 'Bergetar seru'],
  ['napas', 'Napas', 'Seperti bernapas'],
  ['masuk', 'Masuk', 'Meluncur lalu melayang'],
];

// What the image card's reset puts back.
const IMAGE_RESET = { imgX: 0, imgY: 0, imgScale: 1, imgRotate: 0, imgOpacity: 1, imgFlip: false, imgPos: 'kiri' };

// The record keys announcing each kind of uploaded file.
const UPLOAD_KEYS = { icon: 'customIcon', bg: 'customBg', sound: 'customSound' };

// ---- Preview frame ----
// The frame always loads afresh (a new t), then gets the unsaved edits once the page inside
// has had time to start listening.
function refreshKpv() {
  const frame = $('#kpv');
  frame.onload = () => setTimeout(livePreview, 300);
  frame.src =
    API + '/overlay/?static=1&mute=1&k=' + encodeURIComponent(overlayKey()) + '&t=' + encodeURIComponent(Date.now());
}

// ---- Uploaded files ----
function fileUrl(kind) {
  const v = state.settings.customVer;
  return (
    API +
    '/api/file.php?k=' +
    encodeURIComponent(overlayKey()) +
    '&kind=' +
    kind +
    '&v=' +
    encodeURIComponent(v === undefined || v === null ? '' : v)
  );
}

// Shows the stored file of one kind in its preview box; rebuilt only when the file changes,
// so a playing video does not restart on every fill.
function showFilePreview(box, kind) {
  const mime = state.settings[UPLOAD_KEYS[kind]];
  const src = typeof mime === 'string' && mime !== '' ? fileUrl(kind) : '';
  const shape = src && mime.startsWith('video') ? 'video' : src ? 'img' : 'none';
  if (box.dataset.src === src && box.dataset.shape === shape) return;
  box.dataset.src = src;
  box.dataset.shape = shape;
  box.textContent = '';
  if (shape === 'none') {
    box.textContent = '?';
    return;
  }
  const el = document.createElement(shape);
  if (shape === 'video') {
    el.muted = true;
    el.defaultMuted = true;
    el.loop = true;
    el.autoplay = true;
    el.playsInline = true;
  } else {
    el.alt = '';
  }
  el.src = src;
  box.appendChild(el);
}

// The service's exact limit for one uploaded file. The service refuses a larger one before
// reading it, and the browser then sees a dropped connection, not the refusal: the page says
// it here instead of blaming the network.
const UPLOAD_MAX_BYTES = 8 * 1024 * 1024;

// Sends one file of a kind to the service: its answer, or {} when the request failed.
async function sendFile(kind, blob, type) {
  if (blob.size > UPLOAD_MAX_BYTES) return { ok: false, error: t('fileBesar') };
  try {
    return await api('upload.php?kind=' + kind, null, { raw: blob, type });
  } catch (e) {
    return {};
  }
}

async function upload(kind, file) {
  if (!file) return;
  const r = await sendFile(kind, file, file.type);
  if (r.ok && isRecord(r.settings)) {
    state.settings = r.settings;
    fill();
    refreshKpv();
    toast(t('tersimpan'));
  } else {
    toast(typeof r.error === 'string' && r.error ? r.error : t('gagal'));
  }
}

async function removeFile(kind) {
  let r;
  try {
    r = await api('remove.php?kind=' + kind, {});
  } catch (e) {
    return;
  }
  if (!r.ok || !isRecord(r.settings)) return;
  state.settings = r.settings;
  fill();
  refreshKpv();
}

// ---- Displays derived from the record ----
function setText(sel, text) {
  const el = $(sel);
  if (el) el.textContent = text;
}

function markSegment(sel, value) {
  $$(sel + ' [data-v]').forEach((b) => b.classList.toggle('on', b.dataset.v === value));
}

function editLabels(s) {
  const num = (key, fallback) => settingNumber(s, key, fallback);
  for (const k of ['imgX', 'imgY', 'letterSpacing']) setText('#v_' + k, num(k, 0) + 'px');
  for (const k of ['imgScale', 'titleScale', 'amountScale', 'msgScale']) setText('#v_' + k, percentLabel(num(k, 1) || 1));
  setText('#v_imgOpacity', percentLabel(num('imgOpacity', 1)));
  setText('#v_imgRotate', num('imgRotate', 0) + '°');
  setText('#v_chromaSim', percentLabel(num('chromaSim', 0.4)));
  setText('#v_chromaSmooth', percentLabel(num('chromaSmooth', 0.1)));
  setText('#v_imgAnimSpeed', num('imgAnimSpeed', 1) + '×');
  setText('#opv', percentLabel(num('bgOpacity', 0.9)));
  setText('#radv', num('radius', 18) + 'px');
  setText('#bgopv', percentLabel(num('bgImgOpacity', 0.35)));
  markSegment('#segPos', typeof s.imgPos === 'string' ? s.imgPos : 'kiri');
  markSegment('#segAlign', typeof s.textAlign === 'string' ? s.textAlign : 'left');
  renderAnims();
}

function editFill(s) {
  showFilePreview($('#iconPrev'), 'icon');
  showFilePreview($('#bgPrev'), 'bg');
  $('#soundInfo').textContent = t(s.customSound ? 'suaraKustom' : 'suaraBawaan');
  const own = typeof s.textOverride === 'string' ? s.textOverride : '';
  $('#ovTeksOn').checked = own !== '';
  $('#ovTeks').value = own || '#ffffff';
}

function renderAnims() {
  const current = typeof state.settings.imgAnim === 'string' ? state.settings.imgAnim : '';
  $('#animChips').innerHTML = ANIMS.map(
    ([v, name, desc]) =>
      `<button type="button" class="anim-chip${v === current ? ' on' : ''}" data-anim="${esc(v)}">` +
      `<b>${esc(name)}</b><small>${esc(desc)}</small></button>`
  ).join('');
}

addSettingsSteps({ fill: editFill, labels: editLabels });

// ---- Buttons that are not plain controls ----
// Changes made by a button: shown in the preview at once and stored like any control's.
function applyEdit(values, redraw) {
  Object.assign(state.settings, values);
  redraw();
  livePreview();
  save();
}

$('#p-edit').addEventListener('click', (ev) => {
  const el = ev.target instanceof Element ? ev.target : null;
  if (!el) return;
  const pick = el.closest('[data-pick]');
  if (pick) return $('#' + pick.dataset.pick).click();
  const del = el.closest('[data-del]');
  if (del) return removeFile(del.dataset.del);
  const pos = el.closest('#segPos [data-v]');
  if (pos) return applyEdit({ imgPos: pos.dataset.v }, labels);
  const align = el.closest('#segAlign [data-v]');
  if (align) return applyEdit({ textAlign: align.dataset.v }, labels);
  const keyColor = el.closest('[data-key-color]');
  if (keyColor) return applyEdit({ chromaColor: keyColor.dataset.keyColor, chromaOn: true }, fill);
  const anim = el.closest('[data-anim]');
  if (anim) return applyEdit({ imgAnim: anim.dataset.anim }, renderAnims);
  if (el.closest('#resetImg')) return applyEdit(IMAGE_RESET, fill);
  if (el.closest('#pakaiKustom')) return callHook('chooseTheme', 'kustom');
});

// A picker that is chosen again with the same file reports no change, so that file is not
// sent twice.
$$('#p-edit input[type=file][data-kind]').forEach((input) =>
  input.addEventListener('change', () => upload(input.dataset.kind, input.files && input.files[0]))
);

// The own text colour: the picker's colour while the switch is on, the theme's otherwise.
function setTextOverride() {
  state.settings.textOverride = $('#ovTeksOn').checked ? $('#ovTeks').value : '';
  save();
}
$('#ovTeksOn').addEventListener('change', setTextOverride);
$('#ovTeks').addEventListener('change', setTextOverride);

registerPage('edit', { refreshKpv });
