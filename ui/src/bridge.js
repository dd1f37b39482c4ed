// The bridge through which the host calls into the page, then the boot. Each host call runs
// to completion before the next event; names and messages from outside go in as text.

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
  // How many donations wait for the service; the donation `id` started or stopped waiting.
  onPushWait(count, id, waiting) {
    callHook('pushWaiting', count, id, waiting);
  },
  // Where a download was saved (or that it failed).
  onDownload(r) {
    downloadReport(r);
  },
  // How many texts wait to be read aloud, and how many the queue's bound has dropped.
  onSpeechQueue(counts) {
    callHook('speechQueueChanged', counts);
  },
  // The sound page owns the voice choice.
  onVoices(list) {
    callHook('fillVoices', list);
  },
  // The sound page owns the speech output choice.
  onAudioOutputs(list) {
    callHook('fillOutputs', list);
  },
  onAudioOutputMissing(name) {
    callHook('audioOutputMissing', name);
  },
  // The header's pause switch and the home page's approval list.
  onHeld(report) {
    callHook('heldChanged', report);
  },
  // The header's mute button shows whether speech is muted.
  onMuted(muted) {
    callHook('mutedChanged', muted);
  },
  // The alert page's hotkeys card shows what became of each global hotkey.
  onHotkeys(report) {
    callHook('onHotkeys', report);
  },
};

boot();
