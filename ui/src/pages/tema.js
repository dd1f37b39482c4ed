// The themes page: the theme cards and their category chips.

registerPage('tema', {
  renderThemes() {},
  renderCats() {},
});
