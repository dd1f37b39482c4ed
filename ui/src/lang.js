// The language table: every text key maps to [Indonesian, English]. Texts may hold markup,
// rendered only where the element is marked data-html, and {word} placeholders.
const L = {
  // Shell
  nBeranda: ['Beranda', 'Home'],
  nTema: ['Tema', 'Themes'],
  nEdit: ['Edit Tema & Kustom', 'Edit & Custom'],
  nWidget: ['Widget OBS', 'OBS Widgets'],
  nRiwayat: ['Riwayat Sawer', 'Donation History'],
  nAlert: ['Pengaturan Alert', 'Alert Settings'],
  nSuara: ['Suara & Baca Teks', 'Sound & TTS'],
  nNotif: ['Notifikasi', 'Notifications'],
  nSaweria: ['Hubungkan Saweria', 'Connect Saweria'],
  nBug: ['Laporkan Bug', 'Report a Bug'],
  nAkun: ['Akun & Kontak', 'Account & Contact'],
  tagline: ['Alert Saweria keren untuk OBS', 'Awesome Saweria alerts for OBS'],
  brandSub: ['Alert Saweria untuk OBS', 'Saweria alerts for OBS'],
  dukung: ['Dukung', 'Support'],
  ld1: ['Memuat…', 'Loading…'],
  ld2: ['Memeriksa versi…', 'Checking version…'],
  ld3: ['Menyiapkan akun…', 'Preparing account…'],
  ld4: ['Siap!', 'Ready!'],
  blokJudul: ['Versi ini sudah tidak berlaku', 'This version is no longer supported'],
  unduhBaru: ['⬇ Unduh versi terbaru', '⬇ Download the latest version'],
  otomatisSuara: ['Otomatis (Bahasa Indonesia jika ada)', 'Automatic (Indonesian if available)'],
  idSaja: ['🇮🇩 Bahasa Indonesia', '🇮🇩 Indonesian'],
  lainnya: ['Bahasa lain', 'Other languages'],
  tidakAdaID: [
    'Belum ada suara Indonesia di komputer ini — pasang paket espeak-ng (misalnya sudo apt install espeak-ng), lalu buka ulang Sorabel.',
    'No Indonesian voice on this computer yet — install the espeak-ng package (for example sudo apt install espeak-ng), then reopen Sorabel.',
  ],
  gagal: ['Gagal, periksa internet', 'Failed, check your internet'],
  tersimpan: ['Tersimpan ✓', 'Saved ✓'],
  disalin: ['Disalin ✓', 'Copied ✓'],
  nama: ['Nama', 'Name'],
  temaKustomNama: ['Kustom', 'Custom'],
  // Where an export went, as the host reports it once the file is saved
  fileTersimpan: ['✓ {file} tersimpan di folder {folder}', '✓ {file} saved in the folder {folder}'],
  fileGagal: [
    'Gagal menyimpan {file} ke {folder} — periksa ruang disk dan izin folder itu.',
    "Couldn't save {file} to {folder} — check the free disk space and that folder's permissions.",
  ],
  fileGagalUnduhan: [
    'Gagal menyimpan {file} — periksa ruang disk dan izin folder unduhan.',
    "Couldn't save {file} — check the free disk space and the download folder's permissions.",
  ],
  // Periods: the history page's sums and the top-list widget's choice
  pHari: ['Hari ini', 'Today'],
  pMinggu: ['Minggu ini', 'This week'],
  pBulan: ['Bulan ini', 'This month'],
  pSemua: ['Semua waktu', 'All time'],
  pSejak: ['Sejak reset', 'Since reset'],

  // Account screens
  r8: ['Minimal 8 karakter', 'At least 8 characters'],
  rUp: ['Huruf besar (A-Z)', 'Uppercase (A-Z)'],
  rLow: ['Huruf kecil (a-z)', 'Lowercase (a-z)'],
  rNum: ['Angka (0-9)', 'Number (0-9)'],
  authJudul: [
    'Bikin alert sawer<br>jadi <span>lebih seru</span>.',
    'Make your donation<br>alerts <span>way cooler</span>.',
  ],
  authSub: [
    '50 tema keren, game & imut, baca pesan otomatis, notifikasi, dan overlay online yang tinggal tempel di OBS.',
    '50 cool, gaming & cute themes, auto text-to-speech, notifications, and an online overlay you just paste into OBS.',
  ],
  masuk: ['Masuk', 'Sign in'],
  daftar: ['Daftar', 'Sign up'],
  halo: ['Selamat datang kembali 👋', 'Welcome back 👋'],
  haloSub: ['Masuk untuk melanjutkan ke Sorabel', 'Sign in to continue to Sorabel'],
  lupa: ['Lupa password?', 'Forgot password?'],
  hubAdmin: ['Hubungi admin', 'Contact admin'],
  buatAkun: ['Buat akun baru ✨', 'Create a new account ✨'],
  buatSub: ['Gratis, cuma butuh semenit', 'Free, and it takes a minute'],
  ulangPass: ['Ulangi password', 'Repeat password'],
  daftarBtn: ['Daftar sekarang', 'Create my account'],
  passBeda: ['Ulangi password tidak sama', 'Passwords do not match'],
  passLemah: ['Password belum memenuhi syarat', "Password doesn't meet the requirements"],
  sesiHabis: ['Sesi habis, silakan masuk lagi', 'Session expired, please sign in again'],
  keluar: ['Keluar', 'Sign out'],

  // Home page: the overlay address card that the main screen fills
  pratinjau: ['Pratinjau overlay', 'Overlay preview'],
  pvHint: ['Kirim tes untuk melihat animasi alert', 'Send a test to see the alert animation'],
  obsHint: [
    'Di OBS: <b>Sources → + → Browser</b>, tempel URL ini, set <b>Width 1920</b> & <b>Height 1080</b>.',
    'In OBS: <b>Sources → + → Browser</b>, paste this URL, set <b>Width 1920</b> & <b>Height 1080</b>.',
  ],
  salin: ['Salin', 'Copy'],

  // Saweria page
  s_nokey: ['Belum ada stream key', 'No stream key yet'],
  s_connecting: ['Menghubungkan ke Saweria…', 'Connecting to Saweria…'],
  s_connected: ['Terhubung ke Saweria ✓', 'Connected to Saweria ✓'],
  s_retry: ['Gagal terhubung, mencoba lagi…', 'Connection failed, retrying…'],
  s_lost: ['Koneksi putus, menyambung ulang…', 'Connection lost, reconnecting…'],
  s_invalid: ['Stream key tidak valid', 'Invalid stream key'],
  hubJudul: ['Hubungkan akun Saweria', 'Connect your Saweria account'],
  tempelLabel: ['Tempel URL widget Saweria atau stream key', 'Paste your Saweria widget URL or stream key'],
  tempelPH: ['https://saweria.co/widgets/alert?streamKey=...', 'https://saweria.co/widgets/alert?streamKey=...'],
  keyDitemukan: ['✓ Stream key ditemukan otomatis dari URL', '✓ Stream key detected from the URL'],
  simpanHub: ['Simpan & hubungkan', 'Save & connect'],
  tempelClip: ['📋 Tempel dari clipboard', '📋 Paste from clipboard'],
  keyKosong: ['Tempel URL widget atau stream key dulu', 'Paste a widget URL or stream key first'],
  keyAman: [
    'Stream key hanya disimpan di komputer ini, tidak dikirim ke server Sorabel.',
    "Your stream key stays on this computer and is never sent to Sorabel's server.",
  ],
  statusKoneksi: ['Status koneksi', 'Connection status'],
  caraAmbil: ['Cara mengambil stream key', 'How to get your stream key'],
  tut1: ['Masuk ke Saweria', 'Sign in to Saweria'],
  tut1p: [
    'Buka saweria.co di browser, lalu masuk ke akun kreator kamu.',
    'Open saweria.co in your browser and sign in to your creator account.',
  ],
  tut2: ['Buka menu Overlay', 'Open the Overlay menu'],
  tut2p: [
    'Di dashboard Saweria, pilih menu Overlay lalu pilih widget Alert (notifikasi donasi).',
    'In the Saweria dashboard, choose Overlay, then the Alert widget (donation notification).',
  ],
  tut3: ['Salin URL widget', 'Copy the widget URL'],
  tut3p: [
    'Salin link widget yang dipakai untuk OBS. Bentuknya kira-kira seperti ini:',
    'Copy the widget link meant for OBS. It looks roughly like this:',
  ],
  tut4: ['Tempel di Sorabel', 'Paste it into Sorabel'],
  tut4p: [
    'Tempel seluruh link di kolom sebelah. Sorabel otomatis mengambil stream key-nya. Lalu klik Simpan & hubungkan.',
    'Paste the whole link into the box. Sorabel extracts the stream key automatically. Then click Save & connect.',
  ],
  tut5: ['Cek status', 'Check the status'],
  tut5p: [
    'Kalau status berubah jadi "Terhubung ke Saweria ✓", kirim donasi tes dari Saweria untuk memastikan alert muncul.',
    'Once the status shows "Connected to Saweria ✓", send a test donation from Saweria to make sure the alert appears.',
  ],
  tutAman: [
    '⚠️ Jangan pernah membagikan link widget atau stream key ke orang lain. Kalau bocor, buat ulang stream key dari pengaturan Saweria.',
    '⚠️ Never share your widget link or stream key. If it leaks, regenerate the stream key in your Saweria settings.',
  ],
  bukaSaweria: ['Buka saweria.co', 'Open saweria.co'],
};

function t(key, vals) {
  const pair = L[key];
  if (!pair) return key;
  const text = lang === 'en' ? pair[1] : pair[0];
  if (!vals) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) =>
    vals[name] === null || vals[name] === undefined ? whole : String(vals[name])
  );
}

function applyLang() {
  document.documentElement.lang = lang;
  $$('[data-t]').forEach((el) => {
    const text = t(el.dataset.t);
    if (el.hasAttribute('data-html')) el.innerHTML = text;
    else el.textContent = text;
  });
  $$('[data-tp]').forEach((el) => {
    el.placeholder = t(el.dataset.tp);
  });
  $$('.lang-btn').forEach((b) => {
    b.textContent = lang === 'id' ? 'EN' : 'ID';
  });
}

function setLang(l) {
  lang = l === 'en' ? 'en' : 'id';
  store.set('lang', lang);
  applyLang();
  if (state.user) {
    renderAll();
    sendSession();
  }
}

$$('.lang-btn').forEach((b) => b.addEventListener('click', () => setLang(lang === 'id' ? 'en' : 'id')));
