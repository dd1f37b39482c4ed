// The alert settings page.

registerPage('alert', {
  // Puts the settings record into every bound control of the settings pages.
  fill() {},
});
