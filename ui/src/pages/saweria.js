// The Saweria page: the stream key, extracted from a pasted widget address and kept only on
// this computer, and the connection status that the host reports.

function extractKey(v) {
  const text = String(v ?? '').trim();
  const m = /streamKey=([^&#\s]+)/i.exec(text);
  if (m) {
    try {
      return decodeURIComponent(m[1]);
    } catch (e) {
      return m[1]; // a stray "%" is kept as typed rather than losing the key
    }
  }
  return text.replace(/\s+/g, '');
}

function keyHint() {
  $('#keyOk').textContent = /streamKey=/i.test($('#streamKey').value) ? t('keyDitemukan') : '';
}
$('#streamKey').addEventListener('input', keyHint);

// The field shows the signed-in account's own key, put in each time the main screen is shown
// (a sign-in, or another account's); a language switch or a refill leaves a pasted address be.
function showStreamKey() {
  $('#streamKey').value = storedStreamKey();
  keyHint();
}

$('#simpanKey').addEventListener('click', () => {
  const key = extractKey($('#streamKey').value);
  if (!key) {
    toast(t('keyKosong'));
    return;
  }
  $('#streamKey').value = key;
  keyHint();
  saveStreamKey(key);
  sendSession();
  toast(t('tersimpan'));
});

$('#tempelBtn').addEventListener('click', async () => {
  let text;
  try {
    text = await navigator.clipboard.readText();
  } catch (e) {
    return;
  }
  if (typeof text !== 'string') return;
  $('#streamKey').value = text;
  keyHint();
});

const STATUS_DOTS = { connected: 'ok', nokey: 'bad', invalid: 'bad' };

function setStatus(code) {
  const c = String(code);
  state.status = c;
  const text = t('s_' + c);
  const dot = 'dot ' + (Object.hasOwn(STATUS_DOTS, c) ? STATUS_DOTS[c] : 'wait');
  $('#status').textContent = text;
  $('#status2').textContent = text;
  $('#dot').className = dot;
  $('#dot2').className = dot;
}

registerPage('saweria', { showStreamKey });
