// The theme list and what every page needs to show a theme: its display name, its picture
// and the swatch drawn while the picture is missing. The list itself lives in state.js
// (`THEMES`); it starts as the built-in one below.

// The built-in list as [id, display name, category] triples, in display order. The boot
// replaces it with the service's list of {id, nm, cat} objects when that answers.
const BUILTIN_THEMES = [
  ['neon', 'Neon', 'keren'],
  ['minimal', 'Minimal', 'keren'],
  ['kaca', 'Kaca', 'keren'],
  ['cyber', 'Cyber', 'keren'],
  ['emas', 'Sultan Emas', 'keren'],
  ['galaksi', 'Galaksi', 'keren'],
  ['api', 'Api', 'keren'],
  ['es', 'Es', 'keren'],
  ['komik', 'Komik', 'keren'],
  ['kertas', 'Kertas', 'keren'],
  ['matrix', 'Matrix', 'keren'],
  ['vapor', 'Retro Window', 'keren'],
  ['mewah', 'Marmer Mewah', 'keren'],
  ['ramadhan', 'Ramadhan', 'keren'],
  ['merdeka', 'Merah Putih', 'keren'],
  ['musik', 'Musik', 'keren'],
  ['horor', 'Horor', 'horor'],
  ['hantu', 'Hantu', 'horor'],
  ['darah', 'Darah', 'horor'],
  ['malam', 'Malam Jumat', 'horor'],
  ['vhs', 'Rekaman VHS', 'horor'],
  ['ksatria', 'Hero Ksatria', 'game'],
  ['ninja', 'Hero Ninja', 'game'],
  ['penyihir', 'Hero Penyihir', 'game'],
  ['robot', 'Hero Robot', 'game'],
  ['battle', 'Battle Royale', 'game'],
  ['moba', 'MOBA Arena', 'game'],
  ['shooter', 'Shooter', 'game'],
  ['bola', 'Sepak Bola', 'game'],
  ['balap', 'Balap', 'game'],
  ['retro', 'Retro 8-bit', 'game'],
  ['blok', 'Blok Piksel', 'game'],
  ['rpg', 'RPG Dialog', 'game'],
  ['arcade', 'Arcade', 'game'],
  ['esports', 'Esports', 'game'],
  ['fantasi', 'Fantasi', 'game'],
  ['rgb', 'RGB Gamer', 'game'],
  ['kartu', 'Kartu Holo', 'game'],
  ['hp', 'Level Up XP', 'game'],
  ['kawaii', 'Kawaii Kucing', 'imut'],
  ['sakura', 'Sakura', 'imut'],
  ['boba', 'Boba', 'imut'],
  ['awan', 'Awan Pelangi', 'imut'],
  ['permen', 'Permen', 'imut'],
  ['jeli', 'Jeli', 'imut'],
  ['kue', 'Kue Stroberi', 'imut'],
  ['panda', 'Panda', 'imut'],
  ['bintang', 'Bintang', 'imut'],
  ['laut', 'Laut', 'imut'],
  ['kustom', 'Kustom', 'kustom'],
];
THEMES = BUILTIN_THEMES;

// The colours a card draws while its picture is missing or still loading: two background
// stops and the accent of the theme's alert box.
const THEME_SWATCH = {
  neon: ['#121222', '#2a1040', '#ff6a00'],
  minimal: ['#f4f5f8', '#ffffff', '#ff6a00'],
  kaca: ['#5b3a8c', '#2b1850', '#ffe066'],
  cyber: ['#061426', '#0b2f4a', '#00e5ff'],
  emas: ['#2a1c05', '#5a3d0a', '#ffc940'],
  galaksi: ['#12052e', '#3b1a7a', '#c084fc'],
  api: ['#2a0700', '#7a1c00', '#ff5a00'],
  es: ['#d8f1ff', '#8fd3ff', '#1479c4'],
  komik: ['#fff3b0', '#ffd23f', '#e63946'],
  kertas: ['#f3ead7', '#e3d5b5', '#7a5230'],
  matrix: ['#000a02', '#002a0c', '#00ff66'],
  vapor: ['#c0c0c0', '#ece9d8', '#000080'],
  mewah: ['#f5f2ee', '#d8d2ca', '#b08d57'],
  ramadhan: ['#062a1e', '#0d4a34', '#f5c542'],
  merdeka: ['#d90f1f', '#ffffff', '#d90f1f'],
  musik: ['#1b0b2e', '#3a1458', '#ff3ea5'],
  horor: ['#0a0505', '#2a0505', '#ff2020'],
  hantu: ['#0e1418', '#2a3a40', '#bfe9ff'],
  darah: ['#1a0000', '#4a0000', '#ff1a1a'],
  malam: ['#05060f', '#1a1030', '#9d7bff'],
  vhs: ['#101010', '#2b2b2b', '#ff3b3b'],
  ksatria: ['#1a1d2e', '#3a4060', '#d4af37'],
  ninja: ['#0c0f0c', '#1f2a1f', '#22c55e'],
  penyihir: ['#1a0b33', '#3d1c6b', '#a855f7'],
  robot: ['#0d1520', '#24384f', '#38bdf8'],
  battle: ['#2a2410', '#5a4a1a', '#ffb020'],
  moba: ['#0b1a33', '#1c3a6b', '#4fc3ff'],
  shooter: ['#141414', '#2e2e2e', '#ff4d2e'],
  bola: ['#0b4a1e', '#16782f', '#ffffff'],
  balap: ['#111111', '#333333', '#ffd000'],
  retro: ['#1d1a4a', '#2e2a5c', '#ffcc00'],
  blok: ['#3a7a2a', '#6b4a2a', '#7ee05a'],
  rpg: ['#0a1450', '#1a2a8a', '#ffffff'],
  arcade: ['#1a0033', '#33005c', '#ff00cc'],
  esports: ['#141414', '#1f1f1f', '#e10600'],
  fantasi: ['#0f2a2a', '#1d4a4a', '#7fffd4'],
  rgb: ['#15151f', '#22122e', '#ff00cc'],
  kartu: ['#1a1f3a', '#3a2a6b', '#7dd3fc'],
  hp: ['#0f1a0f', '#1f3a1f', '#84ff5a'],
  kawaii: ['#ffe4f2', '#ffc2e0', '#ff5fae'],
  sakura: ['#ffeef5', '#ffd6e8', '#ff5fa2'],
  boba: ['#f5e6d3', '#d9b99b', '#6b3f1f'],
  awan: ['#dff3ff', '#ffe4f7', '#7c8cff'],
  permen: ['#ffe0f0', '#d9f5ff', '#ff4fa0'],
  jeli: ['#e0fff4', '#b8f5e0', '#10b981'],
  kue: ['#fff0f3', '#ffd1dc', '#e8456b'],
  panda: ['#ffffff', '#e8e8e8', '#222222'],
  bintang: ['#1a1850', '#2e2a80', '#ffe066'],
  laut: ['#0a5c9e', '#3fd0ff', '#ffffff'],
};
const DEFAULT_SWATCH = ['#1c1e2b', '#101118', '#ff6a00'];

// One theme entry of either shape as {id, nm, cat}; null when it has no id.
function themeEntry(t) {
  const [id, nm, cat] = Array.isArray(t) ? t : isRecord(t) ? [t.id, t.nm, t.cat] : [];
  if (typeof id !== 'string' || id === '') return null;
  return { id, nm: typeof nm === 'string' && nm !== '' ? nm : id, cat: typeof cat === 'string' ? cat : '' };
}

function themeEntries() {
  return (Array.isArray(THEMES) ? THEMES : []).map(themeEntry).filter(Boolean);
}

// The display name of a theme id, or the id itself when the list has no such theme.
// The custom theme is the one whose name is a word rather than a name: it is said in the
// panel's language (the service's list calls it "Kustom").
function themeName(id) {
  if (id === 'kustom') return t('temaKustomNama');
  const e = themeEntries().find((x) => x.id === id);
  return e ? e.nm : String(id ?? '');
}

function themePicture(id) {
  return API + '/assets/tema/' + encodeURIComponent(id) + '.webp';
}

// The drawn stand-in of a theme's picture, as inline custom properties of its box. The
// colours come from our own table, never from outside.
function swatchStyle(id) {
  const [c1, c2, c3] = Object.hasOwn(THEME_SWATCH, id) ? THEME_SWATCH[id] : DEFAULT_SWATCH;
  return `--sw1:${c1};--sw2:${c2};--sw3:${c3}`;
}

// The accent a theme draws with when the record names none of its own.
function themeAccent(id) {
  return (Object.hasOwn(THEME_SWATCH, id) ? THEME_SWATCH[id] : DEFAULT_SWATCH)[2];
}

// A picture box: the swatch underneath, the picture over it once it has loaded, so a slow or
// missing picture still shows the theme's colours and never a broken image.
function pictureBox(themeId, src, extraClass = '') {
  return (
    `<span class="pic ${extraClass}" style="${swatchStyle(themeId)}">` +
    '<span class="pic-swatch"><i></i><i></i><i></i></span>' +
    `<img loading="lazy" alt="" src="${esc(src)}"></span>`
  );
}

// Fades each loaded picture in; one that fails to load is dropped, leaving the swatch.
function watchPictures(root) {
  root.querySelectorAll('.pic img').forEach((img) => {
    img.addEventListener('load', () => img.classList.add('loaded'), { once: true });
    img.addEventListener('error', () => img.remove(), { once: true });
  });
}
