// Pure helpers of the overlay page: no DOM, no network, so Node's test runner loads this file
// as it is. Everything that reads a settings record or a pushed donation goes through here,
// because both come from outside and may hold any JSON at all.
(function (root) {
  'use strict';

  // Themes drawn in themes.css, the service's 50. Any other id falls back to FALLBACK_THEME,
  // so a theme the service lists before its style sheet exists still shows a designed alert.
  const THEMES = [
    'neon', 'minimal', 'kaca', 'cyber', 'emas', 'galaksi', 'api', 'es', 'komik', 'kertas',
    'matrix', 'vapor', 'mewah', 'ramadhan', 'merdeka', 'musik', 'horor', 'hantu', 'darah',
    'malam', 'vhs', 'ksatria', 'ninja', 'penyihir', 'robot', 'battle', 'moba', 'shooter', 'bola',
    'balap', 'retro', 'blok', 'rpg', 'arcade', 'esports', 'fantasi', 'rgb', 'kartu', 'hp',
    'kawaii', 'sakura', 'boba', 'awan', 'permen', 'jeli', 'kue', 'panda', 'bintang', 'laut',
    'kustom',
  ];
  const FALLBACK_THEME = 'neon';

  // The families the editor offers, each with local fallbacks: the public web-font service is
  // optional (OBS machines and tests may be offline), so every stack ends in fonts Debian and
  // Windows carry.
  const FONTS = {
    'Poppins': "'Poppins', 'Segoe UI', 'DejaVu Sans', system-ui, sans-serif",
    'Bebas Neue': "'Bebas Neue', Impact, 'DejaVu Sans Condensed', 'Arial Narrow', sans-serif",
    'Orbitron': "'Orbitron', 'Eurostile', 'DejaVu Sans Mono', monospace",
    'Bangers': "'Bangers', Impact, 'Comic Sans MS', 'DejaVu Sans', sans-serif",
    'Pacifico': "'Pacifico', 'Brush Script MT', 'DejaVu Serif', cursive",
    'Caveat': "'Caveat', 'Segoe Print', 'DejaVu Sans', cursive",
    'Cinzel': "'Cinzel', 'Trajan Pro', 'DejaVu Serif', Georgia, serif",
    'Press Start 2P': "'Press Start 2P', 'Courier New', 'DejaVu Sans Mono', monospace",
    'Creepster': "'Creepster', 'Chiller', 'DejaVu Serif', fantasy",
    'Fredoka': "'Fredoka', 'Comic Sans MS', 'DejaVu Sans', sans-serif",
    'VT323': "'VT323', 'Courier New', 'DejaVu Sans Mono', monospace",
  };
  // Donors write emoji; every stack ends in the colour-emoji fonts of Windows and Linux.
  for (const f of Object.keys(FONTS)) FONTS[f] += ", 'Segoe UI Emoji', 'Noto Color Emoji'";
  const OVERRIDE_FONTS = Object.keys(FONTS);
  const CUSTOM_FONTS = OVERRIDE_FONTS.filter((f) => f !== 'VT323');

  const ANIMS = ['melayang', 'goyang', 'denyut', 'lompat', 'putar', 'getar', 'napas', 'masuk'];
  const POSITIONS = ['atas', 'tengah', 'bawah'];
  const IMG_POS = ['kiri', 'kanan', 'atas', 'sembunyi'];
  const ALIGNS = ['left', 'center', 'right'];

  const DEFAULT_TITLE = '{nama} nyawer!';
  const DEFAULT_DURATION = 8;

  const COLOUR = /^#[0-9a-fA-F]{6}$/;

  function isPlainObject(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  // A finite number from a record value, clamped into [lo, hi]; anything else gives `dflt`.
  // Numbers sent as strings are read too, since a stored record may hold either.
  function num(v, dflt, lo, hi) {
    let n = v;
    if (typeof n === 'string' && n.trim() !== '') n = Number(n);
    if (typeof n !== 'number' || !Number.isFinite(n)) return dflt;
    return Math.min(hi, Math.max(lo, n));
  }

  function colour(v) {
    return typeof v === 'string' && COLOUR.test(v) ? v.toLowerCase() : '';
  }

  function oneOf(v, list, dflt) {
    return typeof v === 'string' && list.includes(v) ? v : dflt;
  }

  // Half to even, like the desktop app writes amounts, so the overlay and the notification
  // never disagree by one rupiah.
  function roundHalfEven(x) {
    const f = Math.floor(x);
    const diff = x - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    return f % 2 === 0 ? f : f + 1;
  }

  // Whole rupiah with "." between groups of three digits: 25000 -> "25.000". A negative, a
  // non-number or a number sent as a string counts as 0, as the desktop app counts it.
  function formatAmount(amount) {
    if (typeof amount !== 'number' || !Number.isFinite(amount) || amount < 0) return '0';
    const digits = BigInt(roundHalfEven(amount)).toString();
    let out = '';
    for (let i = 0; i < digits.length; i++) {
      if (i > 0 && (digits.length - i) % 3 === 0) out += '.';
      out += digits[i];
    }
    return out;
  }

  function formatRp(amount) {
    return 'Rp' + formatAmount(amount);
  }

  // Splits the title template into parts so the page can insert donor text as text nodes:
  // the template is scanned once and donor text is never scanned again, so a name holding
  // "{jumlah}" stays that name. "{jumlah}" stands for the whole "Rp25.000"; a literal "Rp"
  // written right before it is taken into the amount so that "Rp{jumlah}" does not read
  // "RpRp25.000".
  function titleParts(template, name, amount) {
    const tpl = typeof template === 'string' && template.trim() !== '' ? template : DEFAULT_TITLE;
    const parts = [];
    let text = '';
    const flush = () => {
      if (text) parts.push({ kind: 'text', text });
      text = '';
    };
    for (let i = 0; i < tpl.length;) {
      if (tpl.startsWith('{nama}', i)) {
        flush();
        parts.push({ kind: 'name', text: name });
        i += 6;
      } else if (tpl.startsWith('Rp{jumlah}', i) || tpl.startsWith('{jumlah}', i)) {
        flush();
        parts.push({ kind: 'amount', text: formatRp(amount) });
        i += tpl.startsWith('Rp', i) ? 10 : 8;
      } else {
        text += tpl[i];
        i += 1;
      }
    }
    flush();
    return parts;
  }

  // The donation members the overlay draws, each made safe to use whatever was pushed.
  function readDonation(d) {
    const o = isPlainObject(d) ? d : {};
    return {
      donator: typeof o.donator === 'string' ? o.donator : '',
      amount: typeof o.amount === 'number' && Number.isFinite(o.amount) ? o.amount : 0,
      message: typeof o.message === 'string' ? o.message : '',
      tts: typeof o.tts === 'string' ? o.tts : '',
      test: o.test === true,
    };
  }

  // Adds a donation to the queue of waiting alerts, which holds at most `max` donations. Past
  // that the oldest waiting donations are folded into one summary entry at the queue's head,
  // {summary: true, count, amount}, which plays as a short "+N sawer lagi" alert before the
  // donations that came after them: a flood skips alerts, but never without a word.
  function enqueueAlert(queue, d, max) {
    queue.push(d);
    // The flood's own summary, not the one of donations missed while offline.
    const hasSummary = () => queue.length > 0 && queue[0].summary === true && queue[0].missed !== true;
    let donations = queue.length - (hasSummary() ? 1 : 0);
    while (donations > max) {
      if (!hasSummary()) queue.unshift({ summary: true, count: 0, amount: 0 });
      const [dropped] = queue.splice(1, 1);
      queue[0].count += 1;
      queue[0].amount += dropped.amount;
      donations -= 1;
    }
  }

  // Everything the page draws from an AlertSettings record, with the editor's display
  // fallbacks for missing keys and generous clamps for typed values outside the sliders.
  function readSettings(s) {
    const o = isPlainObject(s) ? s : {};
    const theme = oneOf(o.theme, THEMES, FALLBACK_THEME);
    const customVer =
      typeof o.customVer === 'number' || typeof o.customVer === 'string' ? String(o.customVer) : '';
    return {
      theme,
      position: oneOf(o.position, POSITIONS, 'atas'),
      duration: num(o.duration, DEFAULT_DURATION, 1, 600),
      title: typeof o.title === 'string' ? o.title : '',
      accent: colour(o.accent),
      fontScale: num(o.fontScale, 1, 0.3, 3),
      bigAmount: num(o.bigAmount, 0, 0, Number.MAX_VALUE),
      sound: Boolean(o.sound),
      ttsMode: typeof o.ttsMode === 'string' ? o.ttsMode : '',
      volume: num(o.volume, 0.8, 0, 1),
      iconBig: Boolean(o.iconBig),
      imgX: num(o.imgX, 0, -2000, 2000),
      imgY: num(o.imgY, 0, -2000, 2000),
      imgScale: num(o.imgScale, 1, 0.05, 10) || 1,
      imgRotate: num(o.imgRotate, 0, -360, 360),
      imgOpacity: num(o.imgOpacity, 1, 0, 1),
      imgFlip: Boolean(o.imgFlip),
      imgPos: oneOf(o.imgPos, IMG_POS, 'kiri'),
      chromaOn: Boolean(o.chromaOn),
      chromaColor: colour(o.chromaColor) || '#00ff00',
      chromaSim: num(o.chromaSim, 0.4, 0, 1),
      chromaSmooth: num(o.chromaSmooth, 0.1, 0, 1),
      imgAnim: oneOf(o.imgAnim, ANIMS, ''),
      imgAnimSpeed: num(o.imgAnimSpeed, 1, 0.1, 10),
      titleScale: num(o.titleScale, 1, 0.1, 5) || 1,
      amountScale: num(o.amountScale, 1, 0.1, 5) || 1,
      msgScale: num(o.msgScale, 1, 0.1, 5) || 1,
      letterSpacing: num(o.letterSpacing, 0, -5, 40),
      textShadow: Boolean(o.textShadow),
      textAlign: oneOf(o.textAlign, ALIGNS, 'left'),
      bgImgOpacity: num(o.bgImgOpacity, 0.35, 0, 1),
      textOverride: colour(o.textOverride),
      fontOverride: oneOf(o.fontOverride, OVERRIDE_FONTS, ''),
      bgColor: colour(o.bgColor) || '#1a1a2e',
      textColor: colour(o.textColor) || '#ffffff',
      font: oneOf(o.font, CUSTOM_FONTS, 'Poppins'),
      bgOpacity: num(o.bgOpacity, 0.9, 0, 1),
      radius: num(o.radius, 18, 0, 200),
      customIcon: typeof o.customIcon === 'string' ? o.customIcon : '',
      customBg: typeof o.customBg === 'string' ? o.customBg : '',
      customSound: typeof o.customSound === 'string' ? o.customSound : '',
      customVer,
    };
  }

  // The address of a donation's read-aloud audio from its `tts` text: an http(s) address or an
  // audio data URL as it is, bare Base64 as MP3 (how Saweria's voice travels is not fixed, so
  // each form is taken); "" for anything else.
  function ttsSource(tts) {
    const t = typeof tts === 'string' ? tts.trim() : '';
    if (/^https?:\/\/\S+$/i.test(t) || /^data:audio\/[a-z0-9.+-]+;base64,[A-Za-z0-9+/=]+$/i.test(t)) return t;
    if (t.length >= 64 && /^[A-Za-z0-9+/]+={0,2}$/.test(t)) return 'data:audio/mpeg;base64,' + t;
    return '';
  }

  // "#rrggbb" and an opacity to "rgba(r, g, b, a)", for the custom theme's box colour.
  function rgba(hex, alpha) {
    const c = colour(hex) || '#000000';
    const r = parseInt(c.slice(1, 3), 16);
    const g = parseInt(c.slice(3, 5), 16);
    const b = parseInt(c.slice(5, 7), 16);
    return `rgba(${r}, ${g}, ${b}, ${alpha})`;
  }

  // The live-preview message of the control panel's editor: {type: "sr-preview", settings: {…}}.
  // Anything else posted to the page is ignored.
  function isPreviewMessage(data) {
    return isPlainObject(data) && data.type === 'sr-preview' && isPlainObject(data.settings);
  }

  const api = {
    THEMES,
    FALLBACK_THEME,
    FONTS,
    DEFAULT_TITLE,
    formatAmount,
    formatRp,
    titleParts,
    readDonation,
    enqueueAlert,
    readSettings,
    ttsSource,
    rgba,
    isPlainObject,
    isPreviewMessage,
    num,
    colour,
    oneOf,
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.OverlayFormat = api;
})(typeof self !== 'undefined' ? self : this);
