// The OBS widget page.

registerPage('widget', {
  renderWidget() {},
});
