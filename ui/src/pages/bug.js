// The bug report: a title, a description and an optional screenshot, sent with the app's
// version, the system, the theme and the connection status.

addTexts({
  bugJudul: ['Laporkan bug atau masalah', 'Report a bug or problem'],
  bugT: ['Judul singkat', 'Short title'],
  bugTP: ['Contoh: Alert tidak muncul di OBS', "Example: Alert doesn't show in OBS"],
  bugI: ['Ceritakan masalahnya', 'Describe the problem'],
  bugIP: ['Apa yang terjadi? Langkah apa yang kamu lakukan sebelumnya?', 'What happened? What did you do before it happened?'],
  lampirSS: ['Lampirkan screenshot (opsional)', 'Attach a screenshot (optional)'],
  bugInfo: ['Versi aplikasi & sistem ikut terkirim otomatis.', 'App version & system info are sent automatically.'],
  kirimLaporan: ['Kirim laporan', 'Send report'],
  isiDulu: ['Isi judul dan penjelasan dulu', 'Please fill in the title and description'],
  terkirim: ['Laporan terkirim, terima kasih! 🙏', 'Report sent, thank you! 🙏'],
  ssGagal: ['Gambar ini tidak bisa dibaca; lampiran tidak berubah', "This picture can't be read; the attachment is unchanged"],
});

const SHOT_MAX_WIDTH = 1600;
const SHOT_QUALITY = 0.82;

let bugImg = ''; // the attached screenshot as a JPEG data URL, "" when none
// The picture being scaled, settled once it is attached (or refused); a report sent meanwhile
// waits for it, so it goes with the screenshot the user just chose.
let shotScaling = Promise.resolve();
let shotTicket = 0; // only the last picture chosen is attached

function showShot() {
  const prev = $('#bPrev');
  prev.textContent = '';
  if (!bugImg) {
    prev.textContent = '📷';
    return;
  }
  const img = document.createElement('img');
  img.src = bugImg;
  img.alt = '';
  prev.appendChild(img);
}

// Scales a picture down to at most 1600 px wide (never up) and keeps it as a JPEG.
function screenshotFrom(file) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      const width = Math.min(SHOT_MAX_WIDTH, img.naturalWidth);
      const height = Math.round((img.naturalHeight * width) / img.naturalWidth);
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      canvas.getContext('2d').drawImage(img, 0, 0, width, height);
      const jpeg = canvas.toDataURL('image/jpeg', SHOT_QUALITY);
      // A canvas too large for the browser gives an empty "data:," instead of a picture.
      if (jpeg.startsWith('data:image/jpeg')) resolve(jpeg);
      else reject(new Error('too large to draw'));
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('not a picture'));
    };
    img.src = url;
  });
}

$('#bPick').addEventListener('click', () => $('#bFile').click());
$('#bFile').addEventListener('change', () => {
  const input = $('#bFile');
  const file = input.files && input.files[0];
  input.value = ''; // the same file may be chosen again
  if (!file) return;
  const ticket = ++shotTicket;
  shotScaling = screenshotFrom(file).then(
    (jpeg) => {
      if (ticket !== shotTicket) return;
      bugImg = jpeg;
      showShot();
    },
    () => {
      // A file the web view cannot draw: the screenshot attached before stays.
      if (ticket === shotTicket) toast(t('ssGagal'));
    }
  );
});

// The system line: the Windows version from the web view's user agent; elsewhere the
// distribution and desktop the host names at start, or the platform.
function systemText() {
  const win = /Windows NT [\d.]+/.exec(navigator.userAgent);
  if (win) return win[0];
  const host = window.SR_SYSTEM;
  if (typeof host === 'string' && host.trim()) return host.trim();
  return navigator.platform || '';
}

function reportInfo() {
  return 'Sorabel v' + VERSION + ' · ' + systemText() + ' · tema ' + (state.settings.theme ?? '') + ' · ' + t('s_' + state.status);
}

$('#bKirim').addEventListener('click', async () => {
  const judul = $('#bJudul').value;
  const isi = $('#bIsi').value;
  if (!judul.trim() || !isi.trim()) {
    toast(t('isiDulu'));
    return;
  }
  const btn = $('#bKirim');
  btn.disabled = true;
  await shotScaling;
  let r;
  try {
    r = await api('report.php', { judul, isi, gambar: bugImg, info: reportInfo() });
  } catch (e) {
    r = {};
  }
  btn.disabled = false;
  if (r.ok) {
    toast(t('terkirim'));
    $('#bJudul').value = '';
    $('#bIsi').value = '';
    bugImg = '';
    showShot();
  } else {
    toast(typeof r.error === 'string' && r.error ? r.error : t('gagal'));
  }
});
