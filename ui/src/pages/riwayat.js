// The donation history page: the service's permanent record of real donations.

registerPage('riwayat', {
  loadHistory() {},
  renderHist() {},
});
