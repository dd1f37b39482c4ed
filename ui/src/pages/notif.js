// The notifications page: whether the host raises a desktop notification for each donation, and
// its title and body templates. The controls are bound by their `data-k` keys to the settings
// record; this file adds the default templates and the test notification.

addTexts({
  notifJudul: ['Notifikasi desktop saat ada sawer', 'Desktop notification on donations'],
  notifOn: ['Tampilkan notifikasi', 'Show notifications'],
  notifSub: [
    'Muncul di pojok layar setiap ada sawer asli dari Saweria (dan saat tes)',
    'Appears in the corner for every real Saweria donation (and tests)',
  ],
  notifT: [
    'Judul notifikasi — <code>{nama}</code> <code>{jumlah}</code> <code>{pesan}</code>',
    'Notification title — <code>{nama}</code> <code>{jumlah}</code> <code>{pesan}</code>',
  ],
  notifB: ['Isi notifikasi', 'Notification body'],
  tesNotif: ['🔔 Tes notifikasi', '🔔 Test notification'],
  notifBanjir: [
    'Saat banjir sawer, paling banyak 5 notifikasi tiap 10 detik; sisanya dirangkum jadi satu notifikasi "…dan N sawer lainnya".',
    'In a flood of donations, at most 5 notifications every 10 seconds; the rest are summed up in one "…and N more donations" notification.',
  ],
});

const NOTIF_DEFAULTS = { notifTitle: '{nama} nyawer Rp{jumlah}', notifBody: '{pesan}' };

$('#tesNotif').addEventListener('click', () => {
  const s = state.settings;
  srSend('notifTest', {
    title: sampleText(s.notifTitle, 'Semangat!'),
    body: sampleText(s.notifBody, 'Semangat terus live-nya bang! 🔥'),
  });
});

addSettingsSteps({
  // An empty template becomes the default in the record itself, so the host gets it with the
  // next hand-over and the service with the next store.
  fill(s) {
    for (const [key, text] of Object.entries(NOTIF_DEFAULTS)) {
      if (s[key] === undefined || s[key] === null || s[key] === '') s[key] = text;
      const field = $('[data-k="' + key + '"]');
      if (field !== document.activeElement) field.value = String(s[key]);
    }
  },
});
