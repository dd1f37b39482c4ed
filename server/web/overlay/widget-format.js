// Pure helpers of the widget pages (no DOM, no network), loaded by the page and by Node's test
// runner: reading the widget keys of a settings record, the milestone's progress, the running
// text's items and a donor's media. Records and donations come from outside and may hold any
// JSON at all, so every value is checked here.
(function (root) {
  'use strict';

  const F = typeof module === 'object' && module.exports ? require('./format.js') : root.OverlayFormat;

  const KINDS = ['top', 'goal', 'queue', 'ticker', 'media'];
  const PERIODS = ['hari', 'minggu', 'bulan', 'semua', 'sejak'];
  const PERIOD_LABEL = {
    hari: 'Hari ini',
    minggu: 'Minggu ini',
    bulan: 'Bulan ini',
    semua: 'Semua waktu',
    sejak: 'Sejak reset',
  };
  // The running text's 35 font choices; any other name falls back to Poppins.
  const TICKER_FONTS = [
    'Poppins', 'Bebas Neue', 'Orbitron', 'Press Start 2P', 'Bangers', 'Pacifico', 'Caveat', 'Cinzel',
    'Creepster', 'Fredoka', 'VT323', 'Montserrat', 'Oswald', 'Anton', 'Righteous', 'Lobster',
    'Permanent Marker', 'Russo One', 'Audiowide', 'Black Ops One', 'Bungee', 'Kanit', 'Rubik',
    'Nunito', 'Comfortaa', 'Satisfy', 'Dancing Script', 'Monoton', 'Teko', 'Exo 2', 'Rajdhani',
    'Luckiest Guy', 'Silkscreen', 'Chakra Petch', 'Quicksand',
  ];
  const STYLE_ID = /^[a-z0-9_-]{1,40}$/i;

  function text(v, dflt) {
    return typeof v === 'string' ? v : dflt;
  }

  function styleId(v) {
    return typeof v === 'string' && STYLE_ID.test(v) ? v : 'neon';
  }

  // The widget keys of a record, with the service's defaults for missing ones.
  function readWidgetSettings(s) {
    const o = F.isPlainObject(s) ? s : {};
    const styles = {};
    for (const k of KINDS) styles[k] = styleId(o[k + 'Style']);
    return {
      topTitle: text(o.topTitle, 'Top Sawer'),
      topPeriod: F.oneOf(o.topPeriod, PERIODS, 'bulan'),
      topCount: Math.round(F.num(o.topCount, 5, 1, 20)),
      goalTitle: text(o.goalTitle, 'Target Sawer'),
      goalTarget: F.num(o.goalTarget, 1000000, 0, Number.MAX_VALUE),
      goalExtra: F.num(o.goalExtra, 0, -Number.MAX_VALUE, Number.MAX_VALUE),
      queueOn: Boolean(o.queueOn),
      queueMax: Math.round(F.num(o.queueMax, 5, 1, 20)),
      queueTitle: text(o.queueTitle, 'Antrian Mabar'),
      tickerText: text(o.tickerText, ''),
      tickerLabel: text(o.tickerLabel, 'INFO').slice(0, 20),
      tickerSpeed: F.num(o.tickerSpeed, 50, 5, 200),
      tickerFont: F.oneOf(o.tickerFont, TICKER_FONTS, 'Poppins'),
      tickerSize: F.num(o.tickerSize, 20, 8, 72),
      tickerLatest: Boolean(o.tickerLatest),
      mediaOn: Boolean(o.mediaOn),
      mediaMaxSec: F.num(o.mediaMaxSec, 120, 1, 3600),
      mediaMin: F.num(o.mediaMin, 0, 0, Number.MAX_VALUE),
      mediaVolume: F.num(o.mediaVolume, 0.7, 0, 1),
      styles,
    };
  }

  // The milestone: stored real donations since its start plus the manual extra, towards the
  // target. `fraction` is held within 0…1 for the bar; the texts show the true sum.
  function goalProgress(sum, extra, target) {
    const total = Math.max(0, (Number.isFinite(sum) ? sum : 0) + (Number.isFinite(extra) ? extra : 0));
    const fraction = target > 0 ? Math.min(1, total / target) : 1;
    return { total, fraction, percent: target > 0 ? Math.floor((total / target) * 100) : 100 };
  }

  // The running text: one item per non-blank line, then a thank-you per latest donor.
  function tickerItems(lines, latest, withLatest) {
    const items = String(lines || '')
      .split(/\r?\n/)
      .map((l) => l.trim())
      .filter((l) => l !== '');
    if (withLatest && Array.isArray(latest)) {
      for (const d of latest) {
        if (!F.isPlainObject(d) || typeof d.name !== 'string') continue;
        items.push(`Terima kasih ${d.name} (${F.formatRp(d.amount)})!`);
      }
    }
    return items;
  }

  const YOUTUBE_ID = /^[A-Za-z0-9_-]{6,20}$/;

  function youtubeId(u) {
    const host = u.hostname.replace(/^(www|m|music)\./, '');
    let id = '';
    if (host === 'youtu.be') id = u.pathname.slice(1).split('/')[0];
    else if (host === 'youtube.com' || host === 'youtube-nocookie.com') {
      const m = /^\/(?:embed|shorts|live|v)\/([^/]+)/.exec(u.pathname);
      id = m ? m[1] : u.searchParams.get('v') || '';
    }
    return YOUTUBE_ID.test(id) ? id : '';
  }

  // Seconds from a number, a numeric string, or YouTube's "1m30s" / "90s" forms; 0 otherwise.
  function seconds(v) {
    if (typeof v === 'number') return Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
    if (typeof v !== 'string') return 0;
    if (/^\d+$/.test(v)) return Number(v);
    const m = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s)?$/.exec(v);
    return m && v !== '' ? (Number(m[1] || 0) * 60 + Number(m[2] || 0)) * 60 + Number(m[3] || 0) : 0;
  }

  // What a donor's media asks to play: a YouTube video by its id, or a video file of the
  // service itself (the page's own origin), each with a start second; null when there is
  // nothing playable. A file on any other host is not fetched: the address comes from outside
  // and would make every OBS machine showing the widget call that host. Saweria's media object
  // is read generously: the address under any of the usual member names.
  function readMedia(media, base) {
    if (!F.isPlainObject(media)) return null;
    const address = ['src', 'url', 'link', 'video', 'videoUrl', 'video_url', 'youtube']
      .map((k) => media[k])
      .find((v) => typeof v === 'string' && v.trim() !== '');
    if (!address) return null;
    let u;
    try {
      u = new URL(address.trim(), base);
    } catch (e) {
      return null;
    }
    if (u.protocol !== 'https:' && u.protocol !== 'http:') return null;
    let start = seconds(media.start ?? media.startTime ?? media.start_time ?? media.t);
    const id = youtubeId(u);
    if (id) {
      if (!start) start = seconds(u.searchParams.get('t') || u.searchParams.get('start') || '');
      return { kind: 'youtube', id, start };
    }
    if (u.origin !== new URL(base).origin) return null;
    return { kind: 'video', src: u.href, start };
  }

  // The widget kind from the page address: "/w/<key>/<kind>", else the query key "w".
  function widgetKind(pathname, search) {
    const m = /\/w\/[^/]+\/([^/]+)$/.exec(pathname || '');
    const kind = m ? m[1] : new URLSearchParams(search || '').get('w');
    return KINDS.includes(kind) ? kind : '';
  }

  // Readable text on a style's first colour: dark text on light backgrounds.
  function textOn(hex) {
    const c = F.colour(hex);
    if (!c) return '#ffffff';
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16) / 255);
    return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.6 ? '#1d1f27' : '#ffffff';
  }

  const api = {
    KINDS,
    PERIOD_LABEL,
    TICKER_FONTS,
    readWidgetSettings,
    goalProgress,
    tickerItems,
    readMedia,
    widgetKind,
    textOn,
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.WidgetFormat = api;
})(typeof self !== 'undefined' ? self : this);
