// What every OBS page shares (the alert overlay and the five widgets): the service's
// addresses, the account's live events with catch-up after any reconnect, and web fonts.
// While nothing arrives it keeps no timer of its own: EventSource waits on the stream and its
// heartbeat.
(function (root) {
  'use strict';

  const RETRY_MS = 5000;
  const SEEN_IDS = 500;

  // The service root, found from the calling script's own address so the pages also work
  // under a path prefix of a reverse proxy.
  function service(scriptSrc) {
    const base = new URL('../', scriptSrc);
    const url = (path, query) => {
      const u = new URL(path, base);
      for (const [k, v] of Object.entries(query || {})) u.searchParams.set(k, v);
      return u.href;
    };
    return { url, api: (name, query) => url('api/' + name, query) };
  }

  // GET of a JSON API answer {"ok":true,…}: the body, null for a 404 (an unknown key), and a
  // thrown error for anything else, so callers can tell "gone for good" from "try again".
  async function getJson(address) {
    const res = await fetch(address, { cache: 'no-store' });
    if (res.status === 404) return null;
    if (!res.ok) throw new Error('HTTP ' + res.status);
    const body = await res.json();
    if (body === null || typeof body !== 'object' || body.ok !== true) throw new Error('bad answer');
    return body;
  }

  // Parses one server-sent event's data; null when it is not a JSON object.
  function parseEventData(text) {
    try {
      const v = JSON.parse(text);
      return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : null;
    } catch (e) {
      return null;
    }
  }

  // Loads the page's state with `load()` (retried every 5 s while the service is away; null
  // means the key is unknown and stops everything), then follows the account's events.
  // `onEvent(kind, data)` gets each event once, replays after a reconnect included; `onState`
  // gets "live", "retry" or "unknown-key". `load` runs again after the stream was lost for
  // good, since whatever it reads may have changed meanwhile.
  function follow({ api, key, kinds, load, onEvent, onState }) {
    const seen = new Set();
    let lastId = '';

    function deliver(kind, ev) {
      if (ev.lastEventId) {
        if (seen.has(ev.lastEventId)) return;
        seen.add(ev.lastEventId);
        if (seen.size > SEEN_IDS) seen.delete(seen.values().next().value);
        lastId = ev.lastEventId;
      }
      const data = parseEventData(ev.data);
      if (data) onEvent(kind, data);
    }

    function connect() {
      // A stream opened afresh after EventSource gave up names the last event it saw, so the
      // service replays what was published in between.
      const query = lastId ? { k: key, lastEventId: lastId } : { k: key };
      const source = new EventSource(api('events.php', query));
      source.addEventListener('open', () => onState('live'));
      for (const kind of kinds) source.addEventListener(kind, (ev) => deliver(kind, ev));
      source.addEventListener('error', () => {
        onState('retry');
        // EventSource retries by itself after a dropped connection. It gives up only on an
        // answer that is not an event stream (a proxy error page, a restart in progress).
        if (source.readyState === EventSource.CLOSED) setTimeout(start, RETRY_MS);
      });
    }

    async function start() {
      let result;
      try {
        result = await load();
      } catch (e) {
        onState('retry');
        setTimeout(start, RETRY_MS);
        return;
      }
      if (result === null) {
        onState('unknown-key');
        return;
      }
      connect();
    }

    start();
  }

  // The overlay key from the page address: the path "/o/<key>" or "/w/<key>/<kind>", else the
  // query key "k" of the preview addresses. "" when there is none.
  function overlayKey(pathname, search) {
    const m = /\/(?:o\/([^/]+)\/?|w\/([^/]+)\/[^/]+)$/.exec(pathname || '');
    if (m) {
      try {
        return decodeURIComponent(m[1] || m[2]);
      } catch (e) {
        return '';
      }
    }
    return new URLSearchParams(search || '').get('k') || '';
  }

  const requestedFonts = new Set();
  // Asks the public web-font service for a family once; the local fallbacks of the page's font
  // stacks show meanwhile, and for good when the service cannot be reached.
  function loadWebFont(family) {
    if (!family || requestedFonts.has(family) || typeof document === 'undefined') return;
    requestedFonts.add(family);
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href =
      'https://fonts.googleapis.com/css2?family=' + encodeURIComponent(family).replace(/%20/g, '+') + '&display=swap';
    document.head.appendChild(link);
  }

  const api = { service, getJson, follow, parseEventData, overlayKey, loadWebFont, RETRY_MS };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.OverlayLive = api;
})(typeof self !== 'undefined' ? self : this);
