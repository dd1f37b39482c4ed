// Constants and small utilities shared by every page of the control panel.

// The account service's own default address: the one sorabel-server listens on out of the box,
// the same value the host falls back to. Never a domain we do not control.
const DEFAULT_API = 'http://127.0.0.1:8080';
const ENV = window.SR_ENV && typeof window.SR_ENV === 'object' ? window.SR_ENV : {};
const API = (typeof ENV.api === 'string' && ENV.api !== '' ? ENV.api : DEFAULT_API).replace(/\/+$/, '');
const VERSION = typeof ENV.version === 'string' && ENV.version !== '' ? ENV.version : '2.0.0';

const $ = (sel) => document.querySelector(sel);
const $$ = (sel) => Array.from(document.querySelectorAll(sel));

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/[&<>"']/g, (c) => ESC_MAP[c]);
}

const RP_FORMAT = new Intl.NumberFormat('id-ID', { maximumFractionDigits: 0 });
function rp(n) {
  const v = Math.round(Number(n) || 0);
  return 'Rp' + RP_FORMAT.format(v);
}

// Commands to the host are fire-and-forget: without a host (a plain browser) they are dropped.
function srSend(cmd, data = {}) {
  try {
    window.ipc.postMessage(JSON.stringify(Object.assign({ cmd }, data)));
  } catch (e) {
    /* no host to tell */
  }
}

const store = {
  get(key, def) {
    try {
      const raw = localStorage.getItem('sr_' + key);
      return raw === null ? def : JSON.parse(raw);
    } catch (e) {
      return def;
    }
  },
  set(key, value) {
    try {
      localStorage.setItem('sr_' + key, JSON.stringify(value));
    } catch (e) {
      /* storage unavailable: the preference lives for this run only */
    }
  },
};

function absUrl(u) {
  if (!u) return API;
  if (/^https?:/i.test(u)) return u;
  return API + u;
}

// A colour as the settings record and the service's lists hold it: "#" and six hex digits.
const isHexColour = (v) => typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Offers `text` as a file download named `fileName`: the web view saves it where downloads go.
function offerDownload(text, fileName, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Puts text on the clipboard with the "copied" toast; without a clipboard, or when it is
// refused, nothing is shown.
function copyText(text) {
  if (!text || !navigator.clipboard) return;
  try {
    navigator.clipboard.writeText(text).then(
      () => toast(t('disalin')),
      () => {}
    );
  } catch (e) {
    /* no clipboard: no toast */
  }
}
