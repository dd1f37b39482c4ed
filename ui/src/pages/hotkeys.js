// The global hotkeys card of the alert page: each action's key is recorded from the keyboard
// into the settings record (`hotkeySkip`, `hotkeyMute`, ...), which hands it to the host; the
// host grabs the key for the whole desktop and reports, through SR.onHotkeys, what became of
// each one (working, taken by another program, ...) and whether this desktop offers global
// hotkeys at all.

addTexts({
  pintasJudul: ['Tombol pintas global', 'Global hotkeys'],
  pintasSub: [
    'Berfungsi walau jendela lain (game, OBS) yang aktif. Klik kotaknya, lalu tekan kombinasinya; Esc membatalkan.',
    'They work while another window (a game, OBS) has the focus. Click a box, then press the combination; Esc cancels.',
  ],
  pintasTidakAda: [
    'Desktop ini tidak menyediakan tombol pintas global (Wayland tanpa portal GlobalShortcuts). Pakai tombol di aplikasi ini.',
    'This desktop offers no global hotkeys (Wayland without the GlobalShortcuts portal). Use the buttons in this app.',
  ],
  hkSkip: ['Lewati alert & suara', 'Skip the alert & its speech'],
  hkPause: ['Tahan / lanjutkan alert', 'Hold / resume alerts'],
  hkMute: ['Bisukan / nyalakan baca teks', 'Mute / unmute speech'],
  hkReplay: ['Putar ulang alert terakhir', 'Replay the last alert'],
  hkKosong: ['— belum diatur —', '— not set —'],
  hkTekan: ['Tekan kombinasi…', 'Press a combination…'],
  hkActive: ['✓ aktif', '✓ active'],
  hkTaken: ['Dipakai program lain — pilih kombinasi lain', 'Taken by another program — pick another'],
  hkDuplicate: ['Sudah dipakai aksi lain di atas', 'Already used by another action above'],
  hkInvalid: ['Tidak bisa dipakai: tambahkan Ctrl, Alt atau Super', 'Cannot be used: add Ctrl, Alt or Super'],
  hkUnsupported: ['Tidak tersedia di desktop ini', 'Not available on this desktop'],
});

const HK_STATE_TEXT = {
  active: 'hkActive',
  taken: 'hkTaken',
  duplicate: 'hkDuplicate',
  invalid: 'hkInvalid',
  unsupported: 'hkUnsupported',
};

// The host's newest report: { backend, keys: { skip: { key, state } } }.
let hotkeyReport = null;
let recordingKey = ''; // the settings key being recorded, '' when none

// KeyboardEvent.code -> the key's name in the stored form (the host's X keysym names).
const HK_NAMED = {
  Space: 'Space',
  Enter: 'Return',
  Tab: 'Tab',
  Insert: 'Insert',
  Delete: 'Delete',
  Home: 'Home',
  End: 'End',
  PageUp: 'Page_Up',
  PageDown: 'Page_Down',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  Pause: 'Pause',
  ScrollLock: 'Scroll_Lock',
  PrintScreen: 'Print',
  NumpadAdd: 'KP_Add',
  NumpadSubtract: 'KP_Subtract',
  NumpadMultiply: 'KP_Multiply',
  NumpadDivide: 'KP_Divide',
  NumpadDecimal: 'KP_Decimal',
  NumpadEnter: 'KP_Enter',
};

// "Ctrl+Alt+S" for a key press, or '' while only modifiers are down (or for a key we do not
// offer).
function hotkeyFromEvent(ev) {
  const code = String(ev.code || '');
  let key = '';
  let m;
  if ((m = /^Key([A-Z])$/.exec(code))) key = m[1];
  else if ((m = /^Digit([0-9])$/.exec(code))) key = m[1];
  else if ((m = /^Numpad([0-9])$/.exec(code))) key = 'KP_' + m[1];
  else if ((m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code))) key = 'F' + m[1];
  else if (HK_NAMED[code]) key = HK_NAMED[code];
  if (!key) return '';
  const mods = [];
  if (ev.ctrlKey) mods.push('Ctrl');
  if (ev.altKey) mods.push('Alt');
  if (ev.shiftKey) mods.push('Shift');
  if (ev.metaKey) mods.push('Super');
  return mods.concat(key).join('+');
}

function renderHotkeys() {
  const s = state.settings || {};
  const none = Boolean(hotkeyReport && hotkeyReport.backend === 'none');
  $('#hkNone').classList.toggle('hidden', !none);
  for (const row of $$('.hk-row')) {
    const button = row.querySelector('.hk-key');
    const key = button.dataset.hkKey;
    const text = typeof s[key] === 'string' ? s[key] : '';
    button.classList.toggle('on', recordingKey === key);
    button.classList.toggle('empty', !text && recordingKey !== key);
    button.textContent = recordingKey === key ? t('hkTekan') : text || t('hkKosong');
    row.querySelector('.hk-clear').classList.toggle('hidden', !text);
    const reported = hotkeyReport && hotkeyReport.keys ? hotkeyReport.keys[row.dataset.hk] : null;
    // A report about another key (the new one is still on its way to the host) says nothing.
    const st = reported && text && reported.key === text ? String(reported.state) : '';
    const line = row.querySelector('.hk-state');
    line.textContent = HK_STATE_TEXT[st] ? t(HK_STATE_TEXT[st]) : '';
    line.className = 'hk-state' + (st === 'active' ? ' ok' : st ? ' bad' : '');
  }
}

function setHotkey(key, text) {
  state.settings[key] = text;
  recordingKey = '';
  renderHotkeys();
  save();
}

document.addEventListener('click', (ev) => {
  const el = ev.target instanceof Element ? ev.target : null;
  const keyButton = el && el.closest('[data-hk-key]');
  if (keyButton) {
    recordingKey = recordingKey === keyButton.dataset.hkKey ? '' : keyButton.dataset.hkKey;
    renderHotkeys();
    return;
  }
  const clear = el && el.closest('[data-hk-clear]');
  if (clear) setHotkey(clear.dataset.hkClear, '');
  else if (recordingKey) {
    recordingKey = '';
    renderHotkeys();
  }
});

// While recording, the keyboard belongs to the recording: nothing else on the page sees it.
document.addEventListener(
  'keydown',
  (ev) => {
    if (!recordingKey) return;
    ev.preventDefault();
    ev.stopPropagation();
    if (ev.code === 'Escape') {
      recordingKey = '';
      renderHotkeys();
      return;
    }
    const text = hotkeyFromEvent(ev);
    if (text) setHotkey(recordingKey, text);
  },
  true
);

addSettingsSteps({ labels: renderHotkeys });

registerPage('hotkeys', {
  onHotkeys(report) {
    hotkeyReport = report && typeof report === 'object' ? report : null;
    renderHotkeys();
  },
});
