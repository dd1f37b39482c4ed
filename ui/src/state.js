// The page's shared state, owned here: the account, the settings record, this run's donations,
// the connection status, the language, the mode, the accent and the theme list. Pages read and
// change these names directly and keep no copy of their own, so a language switch or a new
// settings record is seen by every page at once.

let lang = store.get('lang', 'id') === 'en' ? 'en' : 'id';
let mode = store.get('mode', 'dark') === 'light' ? 'light' : 'dark';
// The accent palette's name; a name the palette no longer has paints the default.
const storedAccent = store.get('accent', 'oranye');
let accent = typeof storedAccent === 'string' ? storedAccent : 'oranye';

const storedToken = store.get('token', '');
const state = {
  token: typeof storedToken === 'string' ? storedToken : '',
  user: null,
  settings: {}, // the alert settings record, as the service stores it
  appInfo: {},
  hist: [], // donations received in this run, newest first
  total: 0, // rupiah of this run's real donations
  donors: new Set(), // the names of this run's real donors, also of those the list let go
  status: 'nokey',
};

// The theme list: the built-in one until the service's list replaces it at boot.
let THEMES = [];

// The signed-in account's overlay key, the part of the overlay and widget addresses that
// names it; "" when signed out.
function overlayKey() {
  const k = state.user && state.user.overlayKey;
  return typeof k === 'string' || typeof k === 'number' ? String(k) : '';
}
