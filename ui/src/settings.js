// The settings record machinery: the record in state.settings drives every control that carries
// its key in `data-k`, anywhere in the panel, through one delegated change handler. Each change
// is handed to the host at once and stored in the service once the changes pause, so dragging a
// slider speaks to the host on every step but to the service only once.
//
// Pages plug their derived displays in with addSettingsSteps({ fill(s), labels(s),
// afterChange(key), afterSave() }), every member optional:
// - fill(s): after the bound controls took the record (fill() only);
// - labels(s): value labels, chips, segmented buttons (fill() and every change);
// - afterChange(key): after a control changed the record's `key`;
// - afterSave(): after the service stored the record.
//
// queueStore(record) is the one way a whole record reaches settings.php (a template's store
// too), and cancelWaitingStore() drops the delayed store of save().

addTexts({ warnaTema: ['Warna tema', 'Theme color'] });

const STORE_DELAY_MS = 500;
const settingsSteps = [];

function addSettingsSteps(steps) {
  for (const [name, fn] of Object.entries(steps)) {
    if (!['fill', 'labels', 'afterChange', 'afterSave'].includes(name) || typeof fn !== 'function') {
      throw new Error(`settings step "${name}" is not one of fill, labels, afterChange, afterSave`);
    }
  }
  settingsSteps.push(steps);
}

function runSettingsSteps(name, ...args) {
  for (const steps of settingsSteps) if (steps[name]) steps[name](...args);
}

// A stored number for a value label: the display fallback when the key is missing, empty or
// not a number.
function settingNumber(s, key, fallback) {
  const v = s[key];
  if (v === undefined || v === null || v === '') return fallback;
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

// 0.85 -> "85%".
function percentLabel(v) {
  return Math.round(v * 100) + '%';
}

// The test voice and the test notification fill a template with a sample donor; only the first
// occurrence of each placeholder is filled.
const SAMPLE_DONOR = 'Budi';
function sampleText(template, message) {
  return String(template ?? '')
    .replace('{nama}', () => SAMPLE_DONOR)
    .replace('{jumlah}', () => '25.000')
    .replace('{pesan}', () => message);
}

// The event a control reports its new value with: choices, checkboxes and colour pickers on
// "change"; text, numbers and sliders on "input", so the record follows every keystroke and
// every slider step.
function changeEventOf(el) {
  if (el.tagName === 'SELECT') return 'change';
  if (el.type === 'checkbox' || el.type === 'radio' || el.type === 'color') return 'change';
  return 'input';
}

function controlValue(el) {
  if (el.type === 'checkbox') return el.checked;
  if (el.type === 'number' || el.type === 'range') {
    if (el.value === '') return 0; // an emptied number field stores 0
    const n = Number(el.value);
    return Number.isFinite(n) ? n : 0;
  }
  return el.value;
}

// Writes the record into every bound control, then the pages' own displays. The control that
// has the keyboard focus keeps what the user is typing.
function fill() {
  const s = state.settings;
  const focused = document.activeElement;
  for (const el of $$('[data-k]')) {
    const v = s[el.dataset.k];
    if (el.type === 'checkbox') el.checked = Boolean(v);
    else if (el !== focused && v !== undefined && v !== null) el.value = String(v);
  }
  runSettingsSteps('fill', s);
  labels();
}

function labels() {
  showThemeColourChoices(state.settings);
  runSettingsSteps('labels', state.settings);
}

// The accent may be left to the theme: "" in the record, and the theme's own colour plays.
// A button with data-theme-colour="key" beside the key's picker clears it; while the key holds
// no colour the button is marked and the picker shows the theme's accent, dimmed. Picking a
// colour sets the key again through the change handler.
function showThemeColourChoices(s) {
  for (const btn of $$('[data-theme-colour]')) {
    const key = btn.dataset.themeColour;
    const themes = !isHexColour(s[key]);
    btn.classList.toggle('on', themes);
    btn.setAttribute('aria-pressed', String(themes));
    for (const picker of $$('input[type=color][data-k="' + key + '"]')) {
      picker.classList.toggle('unset', themes);
      if (themes) picker.value = themeAccent(s.theme);
    }
  }
}

document.addEventListener('click', (ev) => {
  const btn = ev.target instanceof Element ? ev.target.closest('[data-theme-colour]') : null;
  if (!btn) return;
  state.settings[btn.dataset.themeColour] = '';
  labels();
  livePreview();
  save();
});

// The edit page's preview frame applies the record without reloading; no frame, no preview.
function livePreview() {
  try {
    $('#kpv').contentWindow.postMessage({ type: 'sr-preview', settings: { ...state.settings } }, '*');
  } catch (e) {
    /* the preview frame is not there or not loaded */
  }
}

let storeTimer = 0;
// Stores go to the service one after another, in the order they were asked for: an older
// record still on its way can never land after a newer one and undo it.
let storeQueue = Promise.resolve();

// Stores `record` once every store asked for before has been answered. Resolves to the
// service's answer, {} when the request failed, or null when the account signed out (or
// another signed in) while it waited: the record is not theirs to store. Never rejects.
function queueStore(record) {
  const token = state.token;
  const answer = storeQueue.then(() =>
    token && state.token === token ? api('settings.php', record).catch(() => ({})) : null
  );
  storeQueue = answer;
  return answer;
}

// Drops the store still waiting for the changes to pause: the caller stores a record that
// holds those changes already. True when one was waiting.
function cancelWaitingStore() {
  const waiting = storeTimer !== 0;
  clearTimeout(storeTimer);
  storeTimer = 0;
  return waiting;
}

function save() {
  cancelWaitingStore();
  sendSession();
  const token = state.token;
  storeTimer = setTimeout(() => storeSettings(token), STORE_DELAY_MS);
}

async function storeSettings(token) {
  storeTimer = 0;
  // Signed out (or into another account) since the change: the record is not theirs to store.
  if (!token || state.token !== token) return;
  const r = await queueStore(state.settings);
  if (r === null) return;
  if (r.ok) {
    toast(t('tersimpan'));
    runSettingsSteps('afterSave');
  } else {
    toast(typeof r.error === 'string' && r.error ? r.error : t('gagal'));
  }
}

// A key can have a control on two pages (the title and accent are on the alert and edit
// pages): the other one shows the new value at once, so editing it later starts from there.
function showInTwins(el, key) {
  const v = state.settings[key];
  for (const twin of $$('[data-k]')) {
    if (twin === el || twin.dataset.k !== key) continue;
    if (twin.type === 'checkbox') twin.checked = Boolean(v);
    else twin.value = String(v);
  }
}

function onBoundControl(ev) {
  const el = ev.target;
  if (!(el instanceof Element) || !el.hasAttribute('data-k') || ev.type !== changeEventOf(el)) return;
  if (!['INPUT', 'SELECT', 'TEXTAREA'].includes(el.tagName)) return;
  const key = el.dataset.k;
  state.settings[key] = controlValue(el);
  showInTwins(el, key);
  labels();
  runSettingsSteps('afterChange', key);
  livePreview();
  save();
}
document.addEventListener('input', onBoundControl);
document.addEventListener('change', onBoundControl);

registerPage('settings', { fill });
