// The reference client for the stream benchmark: Node's `ws` with the same decode, censor
// and encode as the host, ending in the same "SR.onDonation(...)" text per donation.
// Usage: node node_client.js URL COUNT     Prints one JSON line of figures.
'use strict';
const WebSocket = require('ws');

const [url, countText] = process.argv.slice(2);
const count = Number(countText);
const badWords = 'anjing, bodoh'.split(',').map((w) => w.trim().toLowerCase()).filter(Boolean);

function censor(text) {
  if (typeof text !== 'string') text = '';
  return text.split(' ').map((piece) => {
    const lower = piece.toLowerCase();
    return badWords.some((w) => lower.includes(w)) ? '*'.repeat(Math.min(6, [...piece].length))
                                                   : piece;
  }).join(' ');
}

function writeJson(v) {
  if (v === null || v === undefined) return 'null';
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (typeof v === 'number') {
    if (!Number.isFinite(v)) return 'null';
    return Number.isInteger(v) && Math.abs(v) < 1e16 ? `${v}.0` : String(v);
  }
  if (typeof v === 'string') return JSON.stringify(v);
  if (Array.isArray(v)) return `[${v.map(writeJson).join(',')}]`;
  const keys = Object.keys(v).sort();
  return `{${keys.map((k) => `${JSON.stringify(k)}:${writeJson(v[k])}`).join(',')}}`;
}

function readNumber(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(v)) return Number(v);
  return 0;
}

function decode(text) {
  let m;
  try { m = JSON.parse(text); } catch { return []; }
  if (!m || typeof m !== 'object' || m.type !== 'donation' || !Array.isArray(m.data)) return [];
  return m.data.map((item) => {
    const o = item && typeof item === 'object' && !Array.isArray(item) ? item : {};
    const str = (k, d) => (typeof o[k] === 'string' ? o[k] : d);
    const media = o.media && typeof o.media === 'object' && !Array.isArray(o.media)
      ? o.media : !('tts' in o);
    return { donator: str('donator', 'Seseorang'), amount: readNumber(o.amount),
             message: str('message', ''), tts: str('tts', ''), media, test: false };
  });
}

const latencies = new Float64Array(count);
let seen = 0;
let first = 0n;
const ws = new WebSocket(url, { origin: 'https://saweria.co' });
ws.on('message', (data, isBinary) => {
  if (isBinary) return;
  for (const d of decode(data.toString())) {
    d.donator = censor(d.donator);
    d.message = censor(d.message);
    const script = `SR.onDonation(${writeJson(d)})`;
    const now = process.hrtime.bigint();
    const m = / (\d+) (\d+) /.exec(script);
    const sent = BigInt(m[2]);
    if (seen === 0) first = sent;
    latencies[seen++] = Number(now - sent) / 1000;
    if (seen === count) finish(now);
  }
});

function finish(now) {
  const sorted = Array.from(latencies).sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(count - 1, Math.floor(q * count))];
  const seconds = Number(now - first) / 1e9;
  process.stdout.write(JSON.stringify({
    p50_us: pick(0.5), p99_us: pick(0.99), fps: count / seconds,
    rss_kb: Math.round(process.memoryUsage().rss / 1024),
  }) + '\n');
  process.exit(0);
}
