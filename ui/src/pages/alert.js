// The alert settings page: where the alert shows, for how long, from which amount, which words
// are hidden, and its title, colour, size and confetti threshold. Every control is bound by its
// `data-k` key to the settings record; this file adds only the texts and the size label.

addTexts({
  tampilan: ['Tampilan', 'Display'],
  posisi: ['Posisi di layar', 'Screen position'],
  atas: ['Atas', 'Top'],
  tengah: ['Tengah', 'Middle'],
  bawah: ['Bawah', 'Bottom'],
  lama: ['Lama tampil (detik)', 'Duration (seconds)'],
  antreanOverlay: [
    'Alert tampil satu per satu. Kalau lebih dari 200 menunggu, yang paling lama diganti satu alert singkat "+N sawer lagi" dengan jumlah totalnya.',
    'Alerts play one at a time. When more than 200 wait, the oldest are replaced by one short "+N sawer lagi" alert with their total.',
  ],
  minAlert: ['Minimal sawer agar alert muncul (Rp)', 'Minimum amount to show alert (Rp)'],
  sensor: ['Sensor kata kasar (pisahkan dengan koma)', 'Bad word filter (comma separated)'],
  gaya: ['Gaya alert', 'Alert style'],
  judulAlert: [
    'Judul alert — pakai <code>{nama}</code> dan <code>{jumlah}</code>',
    'Alert title — use <code>{nama}</code> and <code>{jumlah}</code>',
  ],
  warnaAksen: ['Warna aksen', 'Accent color'],
  ukuran: ['Ukuran alert', 'Alert size'],
  sultan: ['Efek SULTAN (konfeti) mulai dari (Rp)', 'SULTAN effect (confetti) from (Rp)'],
});

addSettingsSteps({
  labels(s) {
    $('#fsv').textContent = percentLabel(settingNumber(s, 'fontScale', 1));
  },
});
