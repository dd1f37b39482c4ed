// The account page: the account card, the appearance, the developer's contacts; and the
// start-up pop-ups and the update banner, which belong to the same support area.

$('#logout').addEventListener('click', () => logout(false));

registerPage('akun', {
  renderContacts() {},
  renderUpdate() {},
  showPopups() {},
});
