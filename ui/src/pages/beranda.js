// The home page: the overlay preview and its address, and this run's donations.

$('#copyUrl').addEventListener('click', () => {
  const text = $('#url').value;
  if (!text || !navigator.clipboard) return;
  navigator.clipboard.writeText(text).then(
    () => toast(t('disalin')),
    () => {}
  );
});

registerPage('beranda', {
  // The host reports each donation and each push the service refused.
  addDonation() {},
  pushFailed() {},
});
