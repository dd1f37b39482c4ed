// Alerts held back: the header's pause switch (its hotkey does the same), with the number of
// donations it holds, and the home page's list of donations waiting for approval. The host
// owns both and reports every change through SR.onHeld({ approval, paused, waiting }); a
// held donation was already listed and notified when it came.

addTexts({
  tahanAlert: ['⏸ Tahan alert', '⏸ Hold alerts'],
  tahanAlertJudul: [
    'Tahan alert dan suara baca; sawer tetap diterima, dicatat dan dinotifikasi',
    'Hold alerts and speech; donations are still received, kept and notified',
  ],
  lanjutkanAlert: ['▶ Lanjutkan alert · {n} menunggu', '▶ Resume alerts · {n} waiting'],
  tahanSetuju: ['Tahan untuk persetujuan', 'Hold for approval'],
  tahanSetujuSub: [
    'Sawer berpesan (dan media) menunggu di Beranda sampai kamu setujui; yang ditolak hanya masuk riwayat.',
    'Donations with a message (and media) wait on the home page until you approve them; rejected ones only go to the history.',
  ],
  menungguSetuju: ['Menunggu persetujuan', 'Waiting for approval'],
  menungguSetujuSub: [
    'Baca dulu pesannya: "Tampilkan" memutar alert dan membacanya, "Tolak" hanya menyimpannya di riwayat.',
    'Read the message first: "Show" plays the alert and reads it aloud, "Reject" only keeps it in the history.',
  ],
  tidakAdaMenunggu: ['Tidak ada sawer yang menunggu.', 'No donation is waiting.'],
  setujui: ['✓ Tampilkan', '✓ Show'],
  tolak: ['✕ Tolak', '✕ Reject'],
});

// The host's newest report.
const held = { approval: [], paused: false, waiting: 0 };

function renderHeld() {
  const b = $('#pauseBtn');
  const n = Number.isSafeInteger(held.waiting) && held.waiting > 0 ? held.waiting : 0;
  b.classList.toggle('on', held.paused);
  b.textContent = held.paused ? t('lanjutkanAlert', { n: n.toLocaleString(lang === 'en' ? 'en-GB' : 'id-ID') }) : t('tahanAlert');
  b.title = t('tahanAlertJudul');
  b.setAttribute('aria-pressed', String(held.paused));

  const waiting = held.approval;
  const mode = Boolean(state.settings && state.settings.holdApproval);
  $('#approvalCard').classList.toggle('hidden', !mode && waiting.length === 0);
  $('#approvalCount').textContent = waiting.length ? String(waiting.length) : '';
  $('#approvalList').innerHTML = waiting.length
    ? waiting
        .map(
          (d) =>
            '<div class="hrow apr-row" data-apr="' +
            esc(d.id) +
            '"><div class="hmain"><div><b>' +
            esc(d.donator) +
            '</b> <span class="hamt">' +
            esc(rp(d.amount)) +
            '</span></div><div class="hmsg">' +
            (d.message ? esc(d.message) : '<i>' + esc(t('tanpaPesan')) + '</i>') +
            '</div></div><div class="apr-acts"><button type="button" class="btn small primary" data-approve="' +
            esc(d.id) +
            '">' +
            esc(t('setujui')) +
            '</button><button type="button" class="btn small danger" data-reject="' +
            esc(d.id) +
            '">' +
            esc(t('tolak')) +
            '</button></div></div>'
        )
        .join('')
    : '<div class="empty">' + esc(t('tidakAdaMenunggu')) + '</div>';
}

$('#pauseBtn').addEventListener('click', () => srSend('pause', { on: !held.paused }));

$('#approvalList').addEventListener('click', (ev) => {
  const el = ev.target instanceof Element ? ev.target.closest('[data-approve],[data-reject]') : null;
  if (!el) return;
  const approve = el.hasAttribute('data-approve');
  const id = approve ? el.dataset.approve : el.dataset.reject;
  // The row goes at once; the host's report follows once the donation was handed on.
  held.approval = held.approval.filter((d) => d.id !== id);
  renderHeld();
  srSend(approve ? 'approve' : 'reject', { id });
});

addSettingsSteps({ labels: renderHeld });

registerPage('hold', {
  heldChanged(report) {
    const r = report !== null && typeof report === 'object' ? report : {};
    held.paused = r.paused === true;
    held.waiting = Number.isSafeInteger(r.waiting) && r.waiting >= 0 ? r.waiting : 0;
    held.approval = Array.isArray(r.approval)
      ? r.approval.filter((d) => d && typeof d.id === 'string').map((d) => ({
          id: d.id,
          donator: String(d.donator ?? ''),
          amount: Number(d.amount) || 0,
          message: String(d.message ?? ''),
        }))
      : [];
    renderHeld();
  },
});
