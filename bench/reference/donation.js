// Reference for bench/donation: the same work per donation in plain Node.js (JSON.parse,
// toLowerCase, JSON.stringify with sorted keys). Prints "donations/s: N".
'use strict';
const fs = require('fs');
const path = require('path');

const dir = path.join(__dirname, '..', 'donation');
const message = fs.readFileSync(path.join(dir, 'message.json'), 'utf8');
const badWordsText = fs.readFileSync(path.join(dir, 'bad_words.txt'), 'utf8').replace(/\n+$/, '');

const parseBadWords = (text) =>
  text.split(',').map((w) => w.trim().toLowerCase()).filter((w) => w.length > 0);

function censorText(text, words) {
  if (words.length === 0) return text;
  return text
    .split(' ')
    .map((piece) => {
      const lower = piece.toLowerCase();
      if (piece.length > 0 && words.some((w) => lower.includes(w))) {
        return '*'.repeat(Math.min([...piece].length, 6));
      }
      return piece;
    })
    .join(' ');
}

const str = (v, d) => (typeof v === 'string' ? v : d);

function readNumber(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(v)) return Number(v);
  return 0;
}

function decodeDonations(text) {
  let msg;
  try {
    msg = JSON.parse(text);
  } catch {
    return [];
  }
  if (!msg || typeof msg !== 'object' || msg.type !== 'donation' || !Array.isArray(msg.data)) {
    return [];
  }
  return msg.data.map((item) => {
    const it = item && typeof item === 'object' && !Array.isArray(item) ? item : {};
    const amount = readNumber(it.amount);
    const media = it.media && typeof it.media === 'object' && !Array.isArray(it.media)
      ? it.media : !('tts' in it);
    return {
      donator: str(it.donator, 'Seseorang'),
      amount: Number.isFinite(amount) ? amount : null,
      message: str(it.message, ''),
      tts: str(it.tts, ''),
      media,
      test: false,
    };
  });
}

function sortedStringify(value) {
  return JSON.stringify(value, (key, v) => {
    if (v && typeof v === 'object' && !Array.isArray(v)) {
      const out = {};
      for (const k of Object.keys(v).sort()) out[k] = v[k];
      return out;
    }
    return v;
  });
}

const badWords = parseBadWords(badWordsText);
if (badWords.length !== 20) throw new Error('expected a 20-word list');

let sink = 0;
function once() {
  for (const d of decodeDonations(message)) {
    d.donator = censorText(str(d.donator, ''), badWords);
    d.message = censorText(str(d.message, ''), badWords);
    // One serialisation for the script and the push body, as the host does.
    const record = sortedStringify(d);
    const script = 'SR.onDonation(' + record + ')';
    const pushBody = '{"data":' + record + ',"kind":"donation"}';
    sink += script.length + pushBody.length;
  }
}

const seconds = Number(process.argv[2] || 2);
for (let i = 0; i < 20000; i++) once(); // warm-up for the JIT
let count = 0;
const start = process.hrtime.bigint();
const limit = BigInt(Math.round(seconds * 1e9));
let elapsed = 0n;
do {
  for (let i = 0; i < 1000; i++) once();
  count += 1000;
  elapsed = process.hrtime.bigint() - start;
} while (elapsed < limit);
if (sink === 0) throw new Error('no output');
console.log(`donations/s: ${Math.round(count / (Number(elapsed) / 1e9))}`);
