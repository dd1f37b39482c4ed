// The bridge through which the host calls into the page, then the boot. Each host call runs
// to completion before the next event; names and messages from outside go in as text.

function fillVoices(list) {
  const sel = $('#voices');
  if (!sel) return;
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

window.SR = {
  onStatus(code) {
    setStatus(code);
  },
  // The home page owns the donation list and the push-failure notice.
  onDonation(d) {
    callHook('addDonation', d);
  },
  onPushFail() {
    callHook('pushFailed');
  },
  onVoices(list) {
    fillVoices(list);
  },
};

boot();
