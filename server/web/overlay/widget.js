// The five OBS widgets on one page. Addresses:
//   <public-url>/w/<key>/<kind>                          the browser source in OBS
//   /overlay/widget.html?static=1&w=<kind>&k=<key>&style=… the control panel's preview
//   (…&demo=1 for the media kind: a sample player instead of a silent empty page)
// A widget draws the stored history and queue (widget.php) and follows the account's live
// events: a real donation reloads the totals, a queue event redraws the queue, a donor's
// video plays in the media widget. Donor text only ever reaches the page as text nodes.
(function () {
  'use strict';

  const F = self.OverlayFormat;
  const W = self.WidgetFormat;
  const L = self.OverlayLive;

  const params = new URLSearchParams(location.search);
  const staticMode = params.get('static') === '1';
  const demo = params.get('demo') === '1';
  const kind = W.widgetKind(location.pathname, location.search);
  const key = L.overlayKey(location.pathname, location.search);
  const styleParam = params.get('style');
  const svc = L.service(document.currentScript.src);

  const REFRESH_MS = 300; // merges a burst of donations into one reload of the totals
  const MEDIA_GAP_MS = 400;
  const MEDIA_LOAD_GRACE_S = 15; // a video that never starts still ends
  const MAX_MEDIA_QUEUE = 100;
  const FALLBACK_STYLE = { c1: '#1a1a2e', c2: '#ff6a00' };
  const YOUTUBE_ORIGIN = 'https://www.youtube-nocookie.com';

  const SAMPLE = {
    top: [
      { name: 'Budi Santoso', amount: 150000 },
      { name: 'Sari', amount: 100000 },
      { name: 'Raka', amount: 75000 },
      { name: 'Dewi', amount: 50000 },
      { name: 'Andi', amount: 25000 },
    ],
    queue: [
      { id: 1, name: 'Budi Santoso', amount: 25000, msg: 'ID 51234567' },
      { id: 2, name: 'Sari', amount: 10000, msg: 'ID 99887766' },
      { id: 3, name: 'Raka', amount: 0, msg: '' },
    ],
    latest: [{ name: 'Budi Santoso', amount: 25000 }],
  };

  const root = document.getElementById('widget');
  let ws = W.readWidgetSettings({});
  let data = { top: [], goal: { sum: 0 }, latest: [], queue: [] };
  let styles = null;
  let refreshTimer = 0;

  // ---- Drawing -----------------------------------------------------------------------------

  // An element with a class and, optionally, its text (always as text, never as markup).
  function h(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function applyStyle() {
    const id = styleParam && /^[a-z0-9_-]{1,40}$/i.test(styleParam) ? styleParam : ws.styles[kind];
    const st = (styles && (styles[id] || styles.neon)) || FALLBACK_STYLE;
    root.style.setProperty('--c1', st.c1);
    root.style.setProperty('--c2', st.c2);
    const fg = W.textOn(st.c1);
    root.style.setProperty('--fg', fg);
    root.style.setProperty('--on-c2', W.textOn(st.c2));
    root.dataset.tone = fg === '#ffffff' ? 'dark' : 'light';
    root.dataset.style = id;
  }

  function header(title, sub) {
    const head = h('div', 'wg-head');
    head.append(h('div', 'wg-title', title));
    if (sub) head.append(h('div', 'wg-sub', sub));
    return head;
  }

  // In the panel's preview an empty list shows sample rows, so the streamer sees the look.
  function listOrSample(list, sample) {
    if (list.length || !staticMode) return { list, sample: false };
    return { list: sample, sample: true };
  }

  function drawTop() {
    const { list, sample } = listOrSample(data.top, SAMPLE.top.slice(0, ws.topCount));
    const card = h('div', 'wg-card wg-top');
    card.dataset.sample = sample ? '1' : '0';
    card.append(header(ws.topTitle, W.PERIOD_LABEL[ws.topPeriod]));
    const rows = h('ol', 'wg-rows');
    list.forEach((d, i) => {
      const row = h('li', 'wg-row' + (i < 3 ? ' wg-rank' + (i + 1) : ''));
      row.append(h('span', 'wg-pos', String(i + 1)), h('span', 'wg-name', d.name), h('span', 'wg-amt', F.formatRp(d.amount)));
      rows.append(row);
    });
    if (!list.length) rows.append(h('li', 'wg-empty', 'Belum ada sawer.'));
    card.append(rows);
    return card;
  }

  function drawGoal() {
    const p = W.goalProgress(Number(data.goal.sum), ws.goalExtra, ws.goalTarget);
    const card = h('div', 'wg-card wg-goal');
    const top = h('div', 'wg-goal-top');
    top.append(h('div', 'wg-title', ws.goalTitle), h('div', 'wg-pct', p.percent + '%'));
    const bar = h('div', 'wg-bar');
    const fill = h('div', 'wg-fill');
    fill.style.width = (p.fraction * 100).toFixed(2) + '%';
    bar.append(fill);
    const nums = h('div', 'wg-goal-nums');
    nums.append(h('span', 'wg-goal-sum', F.formatRp(p.total)), h('span', 'wg-goal-target', F.formatRp(ws.goalTarget)));
    card.append(top, bar, nums);
    card.classList.toggle('wg-done', p.fraction >= 1);
    return card;
  }

  function drawQueue() {
    const { list, sample } = listOrSample(data.queue, SAMPLE.queue);
    const card = h('div', 'wg-card wg-queue');
    card.dataset.sample = sample ? '1' : '0';
    card.append(header(ws.queueTitle, list.length ? list.length + ' pemain' : ''));
    const rows = h('ol', 'wg-rows');
    list.slice(0, ws.queueMax).forEach((e, i) => {
      const row = h('li', 'wg-row' + (i === 0 ? ' wg-now' : ''));
      const who = h('span', 'wg-who');
      who.append(h('span', 'wg-name', e.name), h('span', 'wg-msg', e.msg || '—'));
      row.append(h('span', 'wg-pos', i === 0 ? '▶' : String(i + 1)), who);
      if (e.amount > 0) row.append(h('span', 'wg-amt', F.formatRp(e.amount)));
      rows.append(row);
    });
    if (!list.length) rows.append(h('li', 'wg-empty', 'Antrian masih kosong.'));
    card.append(rows);
    if (list.length > ws.queueMax) card.append(h('div', 'wg-more', '+' + (list.length - ws.queueMax) + ' lagi'));
    return card;
  }

  function drawTicker() {
    const latest = staticMode && !data.latest.length ? SAMPLE.latest : data.latest;
    let items = W.tickerItems(ws.tickerText, latest, ws.tickerLatest);
    if (!items.length) items = ['Terima kasih sudah nyawer!'];
    const bar = h('div', 'wg-card wg-ticker');
    bar.style.setProperty('--tk-font', `'${ws.tickerFont}', 'Poppins', 'DejaVu Sans', sans-serif, 'Noto Color Emoji'`);
    bar.style.setProperty('--tk-size', ws.tickerSize + 'px');
    L.loadWebFont(ws.tickerFont);
    if (ws.tickerLabel.trim()) bar.append(h('div', 'tk-label', ws.tickerLabel));
    const view = h('div', 'tk-view');
    const track = h('div', 'tk-track');
    const run = h('div', 'tk-run');
    for (const item of items) run.append(h('span', 'tk-item', item));
    track.append(run);
    view.append(track);
    bar.append(view);
    return { node: bar, fit: () => fitTicker(view, track, run) };
  }

  // The running text loops without a seam: one run is repeated until it is wider than the
  // view, then the track holds it twice and slides by one run's width. The motion is a CSS
  // transform animation, which the compositor plays without the page's script.
  function fitTicker(view, track, run) {
    const items = [...run.children];
    for (let i = 0; i < 30 && run.offsetWidth < view.offsetWidth; i++) {
      for (const item of items) run.append(item.cloneNode(true));
    }
    track.append(run.cloneNode(true));
    const pxPerSecond = ws.tickerSpeed * 2;
    track.style.setProperty('--tk-time', (run.offsetWidth / pxPerSecond).toFixed(2) + 's');
    track.classList.add('tk-on');
  }

  function drawMediaDemo() {
    const card = h('div', 'wg-card wg-media wg-demo');
    const screen = h('div', 'md-screen');
    screen.append(h('div', 'md-play', '▶'));
    card.append(screen, caption(F.readDonation({ donator: 'Budi Santoso', amount: 50000, message: 'Putar lagu ini ya bang!' })));
    return card;
  }

  function caption(d) {
    const cap = h('div', 'md-caption');
    const line = h('div', 'md-line');
    line.append(h('span', 'wg-name', d.donator), h('span', 'wg-amt', F.formatRp(d.amount)));
    cap.append(line);
    if (d.message.trim()) cap.append(h('div', 'wg-msg', d.message));
    return cap;
  }

  function render() {
    applyStyle();
    if (kind === 'media') {
      // The player is built per video; between videos the widget draws nothing.
      if (demo && !media.current) root.replaceChildren(drawMediaDemo());
      return;
    }
    if (kind === 'ticker') {
      const t = drawTicker();
      root.replaceChildren(t.node);
      t.fit();
      return;
    }
    const draw = { top: drawTop, goal: drawGoal, queue: drawQueue }[kind];
    if (draw) root.replaceChildren(draw());
  }

  // ---- The media player --------------------------------------------------------------------

  const media = { waiting: [], current: null, gap: 0 };

  function enqueueMedia(raw) {
    if (!ws.mediaOn || !F.isPlainObject(raw)) return;
    const d = F.readDonation(raw);
    const m = W.readMedia(raw.media, location.href);
    if (!m || d.amount < ws.mediaMin) return;
    media.waiting.push({ m, d });
    while (media.waiting.length > MAX_MEDIA_QUEUE) media.waiting.shift();
    if (!media.current && !media.gap) playNext();
  }

  function playNext() {
    const item = media.waiting.shift();
    if (!item) return;
    const { m, d } = item;
    const card = h('div', 'wg-card wg-media');
    const screen = h('div', 'md-screen');
    let player;
    const limit = ws.mediaMaxSec;
    if (m.kind === 'youtube') {
      player = h('iframe', 'md-player');
      player.allow = 'autoplay; encrypted-media';
      const q = new URLSearchParams({
        autoplay: '1', controls: '0', playsinline: '1', enablejsapi: '1', rel: '0',
        start: String(m.start), end: String(m.start + Math.ceil(limit)),
      });
      player.src = `${YOUTUBE_ORIGIN}/embed/${m.id}?${q}`;
      player.addEventListener('load', () => youtubeCommand(player, 'setVolume', [Math.round(ws.mediaVolume * 100)]));
    } else {
      player = h('video', 'md-player');
      Object.assign(player, { autoplay: true, playsInline: true, volume: ws.mediaVolume });
      player.src = m.start ? `${m.src}#t=${m.start}` : m.src;
      player.addEventListener('timeupdate', () => {
        if (player.currentTime >= m.start + limit) endMedia();
      });
      player.addEventListener('ended', endMedia);
      player.addEventListener('error', endMedia);
    }
    screen.append(player);
    card.append(screen, caption(d));
    root.replaceChildren(card);
    root.dataset.state = 'playing';
    root.dataset.media = m.kind === 'youtube' ? m.id : m.src;
    // A YouTube frame cannot be watched from here beyond its messages: its time limit is the
    // end parameter, and this timer, which also ends a file that never starts.
    const ms = (limit + (m.kind === 'youtube' ? 1.5 : MEDIA_LOAD_GRACE_S)) * 1000;
    media.current = { player, timer: setTimeout(endMedia, ms) };
  }

  function youtubeCommand(frame, func, args) {
    try {
      frame.contentWindow.postMessage(JSON.stringify({ event: 'listening', id: 1 }), YOUTUBE_ORIGIN);
      frame.contentWindow.postMessage(JSON.stringify({ event: 'command', func, args }), YOUTUBE_ORIGIN);
    } catch (e) {
      // The frame went away meanwhile.
    }
  }

  // The player's own report that the video ended (state 0).
  window.addEventListener('message', (ev) => {
    const cur = media.current;
    if (!cur || ev.origin !== YOUTUBE_ORIGIN || ev.source !== cur.player.contentWindow) return;
    const msg = L.parseEventData(typeof ev.data === 'string' ? ev.data : '');
    if (msg && msg.event === 'onStateChange' && msg.info === 0) endMedia();
  });

  function endMedia() {
    const cur = media.current;
    if (!cur) return;
    media.current = null;
    clearTimeout(cur.timer);
    if (cur.player.tagName === 'VIDEO') {
      cur.player.pause();
      cur.player.removeAttribute('src');
      cur.player.load();
    }
    root.replaceChildren();
    root.dataset.state = 'idle';
    delete root.dataset.media;
    media.gap = setTimeout(() => {
      media.gap = 0;
      playNext();
    }, MEDIA_GAP_MS);
  }

  // ---- Inputs ------------------------------------------------------------------------------

  function takeSettings(record) {
    ws = W.readWidgetSettings(record);
  }

  function take(answer) {
    if (F.isPlainObject(answer.settings)) takeSettings(answer.settings);
    data = {
      top: readList(answer.top, (d) => typeof d.name === 'string'),
      goal: F.isPlainObject(answer.goal) ? answer.goal : { sum: 0 },
      latest: readList(answer.latest, (d) => typeof d.name === 'string'),
      queue: readQueue(answer.queue),
    };
  }

  function readList(v, ok) {
    return Array.isArray(v) ? v.filter((d) => F.isPlainObject(d) && ok(d)) : [];
  }

  function readQueue(v) {
    return readList(v, (e) => typeof e.name === 'string').map((e) => ({
      id: e.id,
      name: e.name,
      amount: typeof e.amount === 'number' ? e.amount : 0,
      msg: typeof e.msg === 'string' ? e.msg : '',
    }));
  }

  async function loadStyles() {
    if (styles) return;
    try {
      const res = await fetch(svc.api('data.php', { f: 'widget-styles' }), { cache: 'no-store' });
      const list = await res.json();
      if (!Array.isArray(list) || !list.length) return;
      const table = {};
      for (const s of list) {
        if (F.isPlainObject(s) && typeof s.id === 'string' && F.colour(s.c1) && F.colour(s.c2)) {
          table[s.id] = { c1: F.colour(s.c1), c2: F.colour(s.c2) };
        }
      }
      if (Object.keys(table).length) styles = table;
    } catch (e) {
      // The fallback style stays.
    }
  }

  async function load() {
    const [answer] = await Promise.all([L.getJson(svc.api('widget.php', { k: key })), loadStyles()]);
    if (answer === null) return null;
    take(answer);
    render();
    return true;
  }

  // Reloads the totals once after a burst of events; the service stored a real donation
  // before it announced it.
  function scheduleRefresh() {
    if (refreshTimer) return;
    refreshTimer = setTimeout(async () => {
      refreshTimer = 0;
      try {
        const answer = await L.getJson(svc.api('widget.php', { k: key }));
        if (answer) {
          take(answer);
          render();
        }
      } catch (e) {
        // The next event or reconnect tries again.
      }
    }, REFRESH_MS);
  }

  function onEvent(type, ev) {
    if (type === 'settings') {
      if (!F.isPlainObject(ev.settings)) return;
      takeSettings(ev.settings);
      render();
      if (kind !== 'media') scheduleRefresh(); // a new period or start changes the totals
    } else if (type === 'queue') {
      if (kind !== 'queue' || !Array.isArray(ev.queue)) return;
      data.queue = readQueue(ev.queue);
      render();
    } else if (type === 'donation') {
      if (!F.isPlainObject(ev.data)) return;
      if (kind === 'media') enqueueMedia(ev.data);
      else if (kind !== 'queue' && ev.data.test !== true) scheduleRefresh();
    } else if (type === 'late') {
      // A donation that waited out an outage: in the totals, but its video is not played now.
      if (kind !== 'media' && kind !== 'queue') scheduleRefresh();
    } else if (type === 'mediaskip') {
      if (kind === 'media') endMedia();
    }
  }

  let wasLive = false;
  function setConn(state) {
    // A stream that comes back replays the events it missed; the totals are reloaded too, in
    // case the replay window did not reach back far enough.
    if (state === 'live') {
      if (wasLive && kind !== 'media') scheduleRefresh();
      wasLive = true;
    }
    document.body.dataset.conn = state;
  }

  document.body.dataset.kind = kind;
  if (!kind) {
    setConn('unknown-kind');
  } else if (staticMode) {
    // The panel's preview: drawn once from what is stored (it reloads the frame after a save).
    (key ? load().catch(() => false) : Promise.resolve(false)).then((found) => {
      if (!found) loadStyles().then(render);
      setConn(found === null ? 'unknown-key' : 'static');
    });
  } else if (!key) {
    setConn('no-key');
  } else {
    L.follow({
      api: svc.api,
      key,
      kinds: ['donation', 'late', 'mediaskip', 'settings', 'queue'],
      load,
      onEvent,
      onState: setConn,
    });
  }
})();
