// The theme editor page with its preview, and the templates.

registerPage('edit', {
  refreshKpv() {},
  loadTemplates() {},
});
