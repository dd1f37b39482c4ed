// The donation history page: the service's permanent record of real donations, with the sums
// by period, search, deletion, paging and the CSV export.

addTexts({
  cariPH: ['Cari nama atau pesan…', 'Search name or message…'],
  eksporCsv: ['⬇ Ekspor CSV', '⬇ Export CSV'],
  hapusSemua: ['Hapus semua', 'Delete all'],
  yakinHapus: ['Hapus semua riwayat sawer? Tidak bisa dibatalkan.', 'Delete all donation history? This cannot be undone.'],
  waktu: ['Waktu', 'Time'],
  belumRiwayat: ['Belum ada riwayat sawer.', 'No donations yet.'],
  eksporGagal: [
    'Ekspor gagal: riwayat tidak bisa dimuat, tidak ada file yang disimpan',
    'Export failed: the history could not be loaded, no file was saved',
  ],
});

const SEARCH_PAUSE_MS = 350;
const CSV_NAME = 'riwayat-sawer-sorabel.csv';

// What the page holds of the history: the page shown, and what the last answer said.
// `asked` is the page of the request in flight (0 when none), so a second click on an arrow
// before the answer steps on from there.
const histView = { page: 1, count: 0, per: 50, asked: 0 };
let histRequest = 0; // only the newest request's answer is drawn
let searchTimer = 0;

const historyPath = (page, q) => 'history.php?p=' + page + '&q=' + encodeURIComponent(q);

async function fetchHistoryPath(path) {
  try {
    return await api(path);
  } catch (e) {
    return {};
  }
}

const fetchHistory = (page, q) => fetchHistoryPath(historyPath(page, q));

function histTime(t) {
  const d = new Date(Number(t) * 1000);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleString(lang === 'en' ? 'en-GB' : 'id-ID', {
    day: '2-digit',
    month: 'short',
    hour: '2-digit',
    minute: '2-digit',
  });
}

function histTableRow(r) {
  return (
    '<tr><td>' +
    esc(histTime(r.t)) +
    '</td><td><b>' +
    esc(r.donator) +
    '</b>' +
    (r.media ? ' <span class="tag media">MEDIA</span>' : '') +
    '</td><td>' +
    esc(rp(r.amount)) +
    '</td><td class="msg">' +
    (r.message ? esc(r.message) : '<span class="hint">—</span>') +
    '</td><td><button type="button" class="del" data-del="' +
    esc(r.id) +
    '">✕</button></td></tr>'
  );
}

const pageCount = () => Math.max(1, Math.ceil(histView.count / histView.per));

// Loads and draws one page (the one shown when none is named). The page number changes only
// with an answer, so a failed load leaves the pager where the table still is.
async function loadHistory(page = histView.page) {
  const ticket = ++histRequest;
  histView.asked = page;
  const r = await fetchHistory(page, $('#hCari').value.trim());
  if (ticket !== histRequest) return;
  histView.asked = 0;
  if (!r.ok) return;
  histView.page = page;
  histView.count = Number(r.count) || 0;
  if (Number(r.per) > 0) histView.per = Number(r.per);
  const sum = r.sum && typeof r.sum === 'object' ? r.sum : {};
  $('#sumHari').textContent = rp(sum.hari);
  $('#sumMinggu').textContent = rp(sum.minggu);
  $('#sumBulan').textContent = rp(sum.bulan);
  $('#sumSemua').textContent = rp(sum.semua);
  const rows = Array.isArray(r.rows) ? r.rows : [];
  // The last page emptied by a deletion: show the page that is now the last one.
  if (rows.length === 0 && histView.page > pageCount()) return loadHistory(pageCount());
  $('#hBody').innerHTML = rows.length
    ? rows.map(histTableRow).join('')
    : '<tr><td colspan="5" class="empty">' + esc(t('belumRiwayat')) + '</td></tr>';
  $('#hPage').textContent = histView.page + ' / ' + pageCount();
}

async function historyAction(body) {
  try {
    await api('history.php', body);
  } catch (e) {
    /* the reload shows what the service still holds */
  }
  await loadHistory();
}

$('#hBody').addEventListener('click', (ev) => {
  const btn = ev.target instanceof Element ? ev.target.closest('[data-del]') : null;
  if (btn) historyAction({ act: 'hapus', id: Number(btn.dataset.del) });
});

$('#hHapusSemua').addEventListener('click', () => {
  if (confirm(t('yakinHapus'))) historyAction({ act: 'kosongkan' });
});

$('#hPrev').addEventListener('click', () => {
  const from = histView.asked || histView.page;
  if (from > 1) loadHistory(from - 1);
});

$('#hNext').addEventListener('click', () => {
  const from = histView.asked || histView.page;
  if (from * histView.per < histView.count) loadHistory(from + 1);
});

$('#hCari').addEventListener('input', () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => loadHistory(1), SEARCH_PAUSE_MS);
});

// ---- CSV export ----

// The whole history (without the search), one request after another: the first page, then
// each time the rows after the last one read (the answer's `next`, "" after the last), so a
// donation arriving or a row deleted meanwhile neither repeats a row nor skips one. A service
// from before keyed reads answers no `next`: then by page number, until the count is reached.
// null when any request fails: a file with part of the history would pass for the whole of it.
async function allHistoryRows() {
  const rows = [];
  let page = 1;
  let r = await fetchHistory(page, '');
  for (;;) {
    if (!r.ok || !Array.isArray(r.rows)) return null;
    rows.push(...r.rows);
    if (typeof r.next !== 'string') {
      if (r.rows.length === 0 || rows.length >= (Number(r.count) || 0)) return rows;
      r = await fetchHistory(++page, '');
      continue;
    }
    if (r.next === '') return rows;
    const next = r.next;
    r = await fetchHistoryPath('history.php?after=' + encodeURIComponent(next) + '&q=');
    // A service that ignored the key would answer the same rows for ever.
    if (r.next === next) return null;
  }
}

// A spreadsheet runs a cell that starts with one of these as a formula; names and messages
// come from anyone who donates, so such a text is kept as text with a leading apostrophe.
const FORMULA_START = /^[=+\-@\t\r]/;

function csvField(v, isText) {
  let text = v === null || v === undefined ? '' : String(v);
  if (isText && FORMULA_START.test(text)) text = "'" + text;
  return '"' + text.replace(/"/g, '""') + '"';
}

function csvTime(t) {
  const d = new Date(Number(t) * 1000);
  return t === null || t === undefined || Number.isNaN(d.getTime()) ? '' : d.toISOString();
}

function historyCsv(rows) {
  const lines = ['Waktu,Nama,Jumlah,Pesan'];
  for (const r of rows) {
    lines.push(
      [csvField(csvTime(r.t)), csvField(r.donator, true), csvField(r.amount), csvField(r.message, true)].join(',')
    );
  }
  return lines.join('\n');
}

$('#hCsv').addEventListener('click', async () => {
  const btn = $('#hCsv');
  btn.disabled = true;
  try {
    const rows = await allHistoryRows();
    if (rows) offerDownload('\uFEFF' + historyCsv(rows), CSV_NAME, 'text/csv');
    else toast(t('eksporGagal'));
  } finally {
    btn.disabled = false;
  }
});

registerPage('riwayat', { loadHistory });
