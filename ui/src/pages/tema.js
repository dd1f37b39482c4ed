// The themes page: the category chips and the theme cards (the list is in themes.js).

addTexts({
  dipakai: ['dipakai', 'active'],
  c_semua: ['Semua', 'All'],
  c_keren: ['✨ Keren', '✨ Cool'],
  c_horor: ['👻 Horor', '👻 Horror'],
  c_game: ['🎮 Game', '🎮 Gaming'],
  c_imut: ['🧸 Imut', '🧸 Cute'],
  c_kustom: ['🛠️ Kustom', '🛠️ Custom'],
});

const THEME_CATS = ['semua', 'keren', 'horor', 'game', 'imut', 'kustom'];
let themeCat = 'semua';

function renderCats() {
  const list = themeEntries();
  $('#cats').innerHTML = THEME_CATS.map((c) => {
    const n = c === 'semua' ? list.length : list.filter((e) => e.cat === c).length;
    return (
      `<button type="button" class="cat-chip${c === themeCat ? ' on' : ''}" data-cat="${c}">` +
      `${esc(t('c_' + c))} <small>${n}</small></button>`
    );
  }).join('');
}

function renderThemes() {
  const current = state.settings.theme;
  const shown = themeEntries().filter((e) => themeCat === 'semua' || e.cat === themeCat);
  const grid = $('#themes');
  grid.innerHTML = shown
    .map((e) => {
      const on = e.id === current;
      return (
        `<button type="button" class="theme-card${on ? ' on' : ''}" data-theme="${esc(e.id)}">` +
        pictureBox(e.id, themePicture(e.id)) +
        (on ? `<span class="tc-badge">✓ ${esc(t('dipakai'))}</span>` : '') +
        `<span class="tc-name">${esc(themeName(e.id))}</span></button>`
      );
    })
    .join('');
  watchPictures(grid);
}

// Choosing a theme, from a card or the custom theme's button.
function chooseTheme(id) {
  state.settings.theme = id;
  save();
  renderThemes();
  fill();
}

$('#cats').addEventListener('click', (ev) => {
  const chip = ev.target instanceof Element ? ev.target.closest('[data-cat]') : null;
  if (!chip) return;
  themeCat = chip.dataset.cat;
  renderCats();
  renderThemes();
});

$('#themes').addEventListener('click', (ev) => {
  const card = ev.target instanceof Element ? ev.target.closest('[data-theme]') : null;
  if (card) chooseTheme(card.dataset.theme);
});

registerPage('tema', { renderThemes, renderCats, chooseTheme });
