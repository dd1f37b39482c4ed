// The header's controls a streamer reaches mid-stream: the speech mute (its hotkey does the
// same). The host owns the state and reports every change through SR.onMuted, so the button
// shows what the host does, whichever way it was switched.

addTexts({
  bisukan: ['Bisukan baca teks', 'Mute speech'],
  dibisukan: ['🔇 Baca teks dibisukan', '🔇 Speech muted'],
  nyalakanSuara: ['Nyalakan lagi baca teks', 'Unmute speech'],
});

let speechMuted = false;

function renderHeaderControls() {
  const b = $('#muteBtn');
  b.classList.toggle('on', speechMuted);
  b.textContent = speechMuted ? t('dibisukan') : '🔊';
  b.title = t(speechMuted ? 'nyalakanSuara' : 'bisukan');
  b.setAttribute('aria-pressed', String(speechMuted));
}

$('#muteBtn').addEventListener('click', () => srSend('mute', { on: !speechMuted }));

addSettingsSteps({ labels: renderHeaderControls });

registerPage('header', {
  mutedChanged(muted) {
    speechMuted = muted === true;
    renderHeaderControls();
  },
});
