// The sound and speech page: the overlay's alert sound, and how donations are read aloud on
// this computer. Every control is bound by its `data-k` key to the settings record; this file
// adds the value labels, the block of this computer's speech options, the voice list the host
// reports, the voice-character chips and the test voice.

addTexts({
  bunyi: ['Bunyi alert', 'Alert sound'],
  bunyiOn: ['Bunyi alert', 'Alert sound'],
  bunyiSub: ['Diputar oleh overlay di OBS', 'Played by the overlay in OBS'],
  bacaTeks: ['Baca teks (TTS)', 'Text-to-speech (TTS)'],
  modeBaca: ['Mode baca', 'Reading mode'],
  // The stored value stays "windows": on every system it means the voices this computer has.
  ttsWin: ['Suara komputer ini (dengar lewat Desktop Audio OBS)', "This computer's voices (heard via OBS Desktop Audio)"],
  ttsSaw: ['Suara dari Saweria (diputar di overlay)', 'Saweria voice (played in the overlay)'],
  mati: ['Mati', 'Off'],
  kalimat: [
    'Kalimat dibaca — <code>{nama}</code> <code>{jumlah}</code> <code>{pesan}</code>',
    'Spoken sentence — <code>{nama}</code> <code>{jumlah}</code> <code>{pesan}</code>',
  ],
  karakterSuara: ['Karakter suara Indonesia', 'Indonesian voice characters'],
  suaraPilih: ['Suara', 'Voice'],
  kecepatan: ['Kecepatan', 'Speed'],
  nada: ['Nada', 'Pitch'],
  minBaca: ['Minimal sawer dibacakan (Rp)', 'Minimum amount to read (Rp)'],
  maksHuruf: ['Maks. huruf pesan', 'Max message length'],
  tesSuara: ['🔈 Tes suara', '🔈 Test voice'],
  outputSuara: ['Output suara baca', 'Speech output'],
  outputBawaan: ['Output bawaan sistem', "The system's default output"],
  outputHint: [
    'Pilih output tersendiri (misalnya sink virtual) agar OBS merekam suara baca di track sendiri, atau agar tidak masuk stream.',
    'Pick an output of its own (a virtual sink, for example) so OBS records speech on its own track, or keeps it off the stream.',
  ],
  outputTakAda: ['{name} (tidak tersedia)', '{name} (not available)'],
  outputTakTerbaca: [
    'Daftar output tidak bisa dibaca: tidak ada server suara PulseAudio/PipeWire. Suara baca memakai output bawaan.',
    'The outputs cannot be listed: no PulseAudio/PipeWire sound server. Speech uses the default output.',
  ],
  outputHilang: [
    'Output suara baca "{name}" tidak ada lagi — suara baca pindah ke output bawaan sistem.',
    'Speech output "{name}" is gone — speech plays on the system\'s default output.',
  ],
  antreanMaks: ['Maks. antrean baca', 'Max. reading queue'],
  antreanAturan: [
    'Kalau lebih banyak sawer menunggu dibacakan, yang paling lama menunggu dibuang; jumlah yang dibuang tampil di Beranda. 0\u00a0=\u00a0tanpa\u00a0batas.',
    'When more donations than this wait to be read, the one that has waited longest is dropped; the number dropped shows on Home. 0\u00a0=\u00a0no\u00a0limit.',
  ],
  ttsHint: [
    'Suara komputer ini berasal dari espeak-ng. Tidak ada suara Indonesia? Pasang paket espeak-ng (misalnya sudo apt install espeak-ng), lalu buka ulang Sorabel.',
    'The voices on this computer come from espeak-ng. No Indonesian voice? Install the espeak-ng package (for example sudo apt install espeak-ng), then reopen Sorabel.',
  ],
});

// Presets of pitch and rate; names and descriptions are Indonesian in both languages.
const VCHAR = [
  ['Normal', 'Natural', 0, 0],
  ['Pembawa Berita', 'Tegas, tenang', -1, -1],
  ['Ceria', 'Riang', 2, 1],
  ['Anak-anak', 'Nada tinggi', 4, 1],
  ['Tupai', 'Lucu & cepat', 5, 4],
  ['Kakek', 'Berat & pelan', -3, -3],
  ['Raksasa', 'Sangat berat', -5, -2],
  ['Robot', 'Datar & cepat', -2, 3],
  ['Horor', 'Dalam & lambat', -5, -4],
  ['Kalem', 'Lembut', -1, -2],
  ['Semangat', 'Energik', 1, 3],
  ['Bisik Cepat', 'Gesit', 3, 5],
].map(([name, desc, pitch, rate]) => ({ name, desc, pitch, rate }));

// "+2" for a raise, "-2" or "0" otherwise.
const signedLabel = (v) => (v > 0 ? '+' + v : String(v));

function renderVchars() {
  const s = state.settings;
  const pitch = settingNumber(s, 'ttsPitch', 0);
  const rate = settingNumber(s, 'ttsRate', 0);
  $('#vchips').innerHTML = VCHAR.map(
    (c, i) =>
      '<button type="button" class="vchip' +
      (c.pitch === pitch && c.rate === rate ? ' on' : '') +
      '" data-vchar="' +
      i +
      '">' +
      esc(c.name) +
      '<small>' +
      esc(c.desc) +
      '</small></button>'
  ).join('');
}

// A character sets pitch and rate, and is heard at once.
$('#vchips').addEventListener('click', (ev) => {
  const chip = ev.target instanceof Element ? ev.target.closest('[data-vchar]') : null;
  if (!chip) return;
  const c = VCHAR[Number(chip.dataset.vchar)];
  state.settings.ttsPitch = c.pitch;
  state.settings.ttsRate = c.rate;
  fill();
  renderVchars();
  save();
  $('#tesSuara').click();
});

$('#tesSuara').addEventListener('click', () => {
  srSend('speak', {
    text: sampleText(state.settings.ttsTemplate, lang === 'en' ? 'keep it up' : 'semangat terus bang'),
  });
});

function showWinOpts() {
  $('#winOpts').classList.toggle('hidden', state.settings.ttsMode !== 'windows');
}

// The host bounds the reading queue at this many waiting texts while the record names none.
const TTS_QUEUE_DEFAULT = 20;

addSettingsSteps({
  fill(s) {
    showWinOpts();
    const queueMax = $('#suTtsQueueMax');
    if (s.ttsQueueMax === undefined || s.ttsQueueMax === null) queueMax.value = String(TTS_QUEUE_DEFAULT);
    renderOutputs();
  },
  labels(s) {
    $('#volv').textContent = percentLabel(settingNumber(s, 'volume', 0.8));
    const rate = settingNumber(s, 'ttsRate', null);
    $('#ratev').textContent = rate === null ? '' : signedLabel(rate);
    $('#v_ttsPitch').textContent = signedLabel(settingNumber(s, 'ttsPitch', 0));
    const volume = settingNumber(s, 'ttsVolume', null);
    $('#tvolv').textContent = volume === null ? '' : volume + '%';
    renderVchars();
  },
  afterChange(key) {
    if (key === 'ttsMode') showWinOpts();
  },
});

// The voices the host lists, each "name|culture": Indonesian ones first. The stored choice is
// selected again; a voice that is gone selects nothing.
function fillVoices(list) {
  const sel = $('#voices');
  const remembered = state.settings && state.settings.ttsVoice != null ? String(state.settings.ttsVoice) : '';
  const entries = Array.isArray(list) ? list : [];
  const indonesian = [];
  const others = [];
  for (const entry of entries) {
    const [name, culture = ''] = String(entry ?? '').split('|');
    (/^id/i.test(culture) ? indonesian : others).push({ name, culture });
  }
  const option = (v) => '<option value="' + esc(v.name) + '">' + esc(v.name) + ' (' + esc(v.culture) + ')</option>';
  const group = (key, voices) =>
    voices.length ? '<optgroup label="' + esc(t(key)) + '">' + voices.map(option).join('') + '</optgroup>' : '';
  sel.innerHTML =
    '<option value="" data-t="otomatisSuara">' +
    esc(t('otomatisSuara')) +
    '</option>' +
    group('idSaja', indonesian) +
    group('lainnya', others);
  if (entries.length > 0 && indonesian.length === 0) toast(t('tidakAdaID'));
  sel.value = remembered;
}

// The audio outputs the host lists ({name, description}), or null when it cannot list them.
// The stored choice stays selected: as it is until the host has answered, then marked as not
// available when the output is gone. Drawn again on every fill, so the labels follow the
// language and a record that changed under the page.
let audioOutputs = [];
let outputsListed; // the host's last answer; undefined before the first one
function fillOutputs(list) {
  outputsListed = list;
  audioOutputs = Array.isArray(list) ? list.filter((o) => isRecord(o) && typeof o.name === 'string' && o.name) : [];
  renderOutputs();
}

function renderOutputs() {
  const sel = $('#suOutput');
  const remembered = state.settings && typeof state.settings.ttsOutput === 'string' ? state.settings.ttsOutput : '';
  const option = (value, label) => '<option value="' + esc(value) + '">' + esc(label) + '</option>';
  let html = option('', t('outputBawaan'));
  for (const o of audioOutputs) html += option(o.name, typeof o.description === 'string' && o.description ? o.description : o.name);
  if (remembered && !audioOutputs.some((o) => o.name === remembered))
    html += option(remembered, outputsListed === undefined ? remembered : t('outputTakAda', { name: remembered }));
  sel.innerHTML = html;
  sel.value = remembered;
  // The hint keeps its key, so a language switch shows the same line in the other language.
  const hint = $('#outputHint');
  hint.dataset.t = outputsListed === null ? 'outputTakTerbaca' : 'outputHint';
  hint.textContent = t(hint.dataset.t);
}

// The chosen output vanished: speech went to the default one, and the streamer hears it once.
function audioOutputMissing(name) {
  const known = audioOutputs.find((o) => o.name === name);
  toast(t('outputHilang', { name: known && known.description ? known.description : String(name ?? '') }));
  srSend('audioOutputs');
}

registerPage('suara', {
  fillVoices,
  fillOutputs,
  audioOutputMissing,
  listOutputs() {
    srSend('audioOutputs');
  },
});
