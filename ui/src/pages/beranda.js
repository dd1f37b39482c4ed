// The home page: this run's total and donors, the overlay preview and its address, the test
// alert form, and the list of the donations the host reported in this run.

addTexts({
  totalSesi: ['Total sawer sesi ini', 'Total this session'],
  jmlPenyawer: ['Jumlah penyawer', 'Donors'],
  temaAktif: ['Tema aktif', 'Active theme'],
  tesJudul: ['Kirim alert percobaan', 'Send a test alert'],
  jumlah: ['Jumlah (Rp)', 'Amount (Rp)'],
  pesan: ['Pesan', 'Message'],
  kirimTes: ['▶ Kirim tes', '▶ Send test'],
  lewati: ['⏭ Lewati alert', '⏭ Skip alert'],
  ulangi: ['🔁 Ulangi alert terakhir', '🔁 Replay the last alert'],
  lewatiSemua: ['⏹ Lewati semua', '⏹ Skip all queued'],
  antreanBaca: ['Antrean baca: {n} menunggu', 'Reading queue: {n} waiting'],
  antreanDibuang: [' · {n} terlama dibuang karena antrean penuh', ' · {n} oldest dropped, queue full'],
  riwayat: ['Riwayat sawer', 'Donation history'],
  reset: ['Reset', 'Reset'],
  kosong: ['Belum ada sawer. Semangat live-nya! 🔥', 'No donations yet. Have a great stream! 🔥'],
  tanpaPesan: ['tanpa pesan', 'no message'],
  pushGagal: ['Alert tidak terkirim ke overlay — periksa internet', 'Alert not delivered to overlay — check internet'],
  pushTunggu: [
    '⏳ {n} sawer menunggu dikirim ke overlay — akan terkirim otomatis begitu layanan kembali',
    '⏳ {n} donations waiting for the overlay — they will be sent when the service is back',
  ],
  pushTungguPill: ['{n} menunggu', '{n} waiting'],
  tagTunggu: ['MENUNGGU', 'WAITING'],
});

const SESSION_LIST_MAX = 200;
const HISTORY_RELOAD_MS = 1500; // time for the service to store the donation first

$('#copyUrl').addEventListener('click', () => copyText($('#url').value));

// A test alert travels the whole road of a donation through the host, marked as a test.
$('#kirimTes').addEventListener('click', () => {
  const name = $('#tNama').value;
  const amount = Number($('#tJml').value);
  srSend('test', {
    d: {
      donator: name.trim() ? name : 'Penonton',
      amount: Number.isFinite(amount) && amount !== 0 ? amount : 10000,
      message: $('#tPesan').value,
    },
  });
});

$$('[data-q]').forEach((b) =>
  b.addEventListener('click', () => {
    $('#tJml').value = b.dataset.q;
    $('#kirimTes').click();
  })
);

$('#lewati').addEventListener('click', () => srSend('skip'));
// The newest alert plays in the overlay and is read again, as a test (stored and counted once).
$('#ulangi').addEventListener('click', () => srSend('replay'));
// Stops the text being read and throws away every text still waiting.
$('#lewatiSemua').addEventListener('click', () => srSend('skipAll'));

// What the host last reported of its reading queue.
const speechQueue = { waiting: 0, dropped: 0 };

function renderSpeechQueue() {
  const text = t('antreanBaca', { n: speechQueue.waiting.toLocaleString(lang === 'en' ? 'en-GB' : 'id-ID') });
  const dropped = speechQueue.dropped
    ? t('antreanDibuang', { n: speechQueue.dropped.toLocaleString(lang === 'en' ? 'en-GB' : 'id-ID') })
    : '';
  $('#antrean').textContent = text + dropped;
}

// A count the host sends; anything else counts as 0.
const countOf = (v) => (Number.isSafeInteger(v) && v >= 0 ? v : 0);

function speechQueueChanged(counts) {
  const c = counts !== null && typeof counts === 'object' ? counts : {};
  speechQueue.waiting = countOf(c.waiting);
  speechQueue.dropped = countOf(c.dropped);
  renderSpeechQueue();
}

$('#reset').addEventListener('click', () => {
  state.hist = [];
  state.total = 0;
  state.donors.clear();
  renderHist();
});

// What the host last reported of the donations waiting for the service: how many, and which
// of this run's (a restart's leftovers are counted but have no row).
const pushWait = { count: 0, ids: new Set() };

const countText = () => pushWait.count.toLocaleString(lang === 'en' ? 'en-GB' : 'id-ID');
const waitingText = () => t('pushTunggu', { n: countText() });

function renderPushWait() {
  const none = pushWait.count === 0;
  $('#pushWait').textContent = waitingText();
  $('#pushWait').classList.toggle('hidden', none);
  // The header has little room: the count, with the whole notice as its tooltip.
  $('#pushPillText').textContent = t('pushTungguPill', { n: countText() });
  $('#pushPill').title = waitingText();
  $('#pushPill').classList.toggle('hidden', none);
}

const waitTag = () => '<span class="tag wait">⏳ ' + esc(t('tagTunggu')) + '</span>';

// Marks or unmarks the one row of a donation, if the list still shows it.
function markWaiting(id, waiting) {
  const row = $('#hist .hrow[data-id="' + CSS.escape(id) + '"]');
  if (!row) return;
  const tag = row.querySelector('.tag.wait');
  if (waiting && !tag) row.querySelector('.hmain > div').insertAdjacentHTML('beforeend', ' ' + waitTag());
  if (!waiting && tag) tag.remove();
}

function pushWaiting(count, id, waiting) {
  const before = pushWait.count;
  pushWait.count = countOf(count);
  if (typeof id === 'string' && id !== '') {
    if (waiting === true) pushWait.ids.add(id);
    else pushWait.ids.delete(id);
    markWaiting(id, waiting === true);
  }
  if (pushWait.count === 0 && pushWait.ids.size) {
    for (const gone of pushWait.ids) markWaiting(gone, false);
    pushWait.ids.clear();
  }
  // Once when the service stops answering; the notice and the header stay while any wait.
  if (before === 0 && pushWait.count > 0) toast(waitingText());
  renderPushWait();
}

const isTest = (d) => d.test === true;

function histRow(d) {
  const tags =
    (isTest(d) ? ' <span class="tag">TES</span>' : '') +
    (d.media ? ' <span class="tag media">MEDIA</span>' : '') +
    (pushWait.ids.has(d.id) ? ' ' + waitTag() : '');
  const message = d.message ? esc(d.message) : '<i>' + esc(t('tanpaPesan')) + '</i>';
  const id = typeof d.id === 'string' ? ' data-id="' + esc(d.id) + '"' : '';
  return (
    '<div class="hrow"' +
    id +
    '><div class="hmain"><div><b>' +
    esc(d.donator) +
    '</b>' +
    tags +
    '</div><div class="hmsg">' +
    message +
    '</div></div><div class="hside"><div class="hamt">' +
    esc(rp(d.amount)) +
    '</div><div class="htime">' +
    esc(d.time) +
    '</div></div></div>'
  );
}

// The run's total and donors (every donor of the run, also those the list no longer shows).
function renderStats() {
  $('#total').textContent = rp(state.total);
  $('#count').textContent = String(state.donors.size);
}

// New donations go on top of the list in batches: one at once when the list is quiet, and in
// a flood at most every LIST_BATCH_MS, all that came meanwhile in one insertion. Rebuilding all
// 200 rows for each donation, and even one insertion per donation (a style and layout pass of
// the page for nearly every frame), kept the panel busy for seconds.
const LIST_BATCH_MS = 250;
let unshownRows = 0; // donations at the head of state.hist that the list does not show yet
let listTimer = 0;
let lastListUpdate = -Infinity;

function renderHist() {
  clearTimeout(listTimer);
  listTimer = 0;
  unshownRows = 0;
  renderSpeechQueue();
  renderPushWait();
  renderStats();
  $('#hist').innerHTML = state.hist.length
    ? state.hist.map(histRow).join('')
    : '<div class="empty">' + esc(t('kosong')) + '</div>';
}

function showNewDonation() {
  unshownRows += 1;
  if (listTimer) return;
  const wait = lastListUpdate + LIST_BATCH_MS - performance.now();
  if (wait <= 0) showUnshownRows();
  else listTimer = setTimeout(showUnshownRows, wait);
}

function showUnshownRows() {
  listTimer = 0;
  lastListUpdate = performance.now();
  const list = $('#hist');
  if (!list.querySelector('.hrow') || unshownRows >= SESSION_LIST_MAX) {
    renderHist(); // the empty-list line goes, or every row is new anyway
    return;
  }
  renderStats();
  list.insertAdjacentHTML('afterbegin', state.hist.slice(0, unshownRows).map(histRow).join(''));
  unshownRows = 0;
  while (list.children.length > SESSION_LIST_MAX) list.lastElementChild.remove();
}

// One formatter per language: making one for every donation of a flood is measurable.
const clockFormats = {};
function clockTime(date) {
  const locale = lang === 'en' ? 'en-GB' : 'id-ID';
  clockFormats[locale] ||= new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' });
  return clockFormats[locale].format(date);
}

let historyReload = 0; // the pending reload of the history page, at most one

function addDonation(d) {
  if (d === null || typeof d !== 'object' || Array.isArray(d)) return;
  d.time = clockTime(new Date());
  state.hist.unshift(d);
  if (state.hist.length > SESSION_LIST_MAX) state.hist.length = SESSION_LIST_MAX;
  if (!isTest(d)) {
    state.total += Number(d.amount) || 0;
    state.donors.add(String(d.donator ?? ''));
  }
  // The preview's hint lies under the transparent overlay: once an alert has come (a test
  // included), it has done its job and would only show through the alert playing above it.
  $('#pvBox').classList.add('played');
  showNewDonation();
  // A burst of donations makes one reload, not one each.
  if (!isTest(d) && !historyReload && $('#p-riwayat').classList.contains('on')) {
    historyReload = setTimeout(() => {
      historyReload = 0;
      callHook('loadHistory');
    }, HISTORY_RELOAD_MS);
  }
}

// The active theme's display name, or the raw id when the theme list has no such theme.
addSettingsSteps({
  fill(s) {
    $('#themeName').textContent = s.theme === undefined || s.theme === null || s.theme === '' ? '—' : themeName(s.theme);
  },
});

registerPage('beranda', {
  renderHist,
  addDonation,
  speechQueueChanged,
  pushWaiting,
  pushFailed() {
    toast(t('pushGagal'));
  },
});
