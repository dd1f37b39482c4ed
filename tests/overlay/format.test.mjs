// The overlay page's pure helpers, loaded in Node as the browser loads them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const F = require('../../server/web/overlay/format.js');
const C = require('../../server/web/overlay/chroma.js');
const L = require('../../server/web/overlay/live.js');

test('amounts are whole rupiah with dots, as the desktop app writes them', () => {
  const cases = [
    [25000, '25.000'],
    [25000.0, '25.000'],
    [999, '999'],
    [1000, '1.000'],
    [1000000, '1.000.000'],
    [2500.5, '2.500'], // ties go to the even neighbour
    [2501.5, '2.502'],
    [0.4, '0'],
    [-5000, '0'],
    ['25000', '0'],
    [NaN, '0'],
    [undefined, '0'],
    [1e21, '1' + '.000'.repeat(7)],
  ];
  for (const [amount, want] of cases) assert.equal(F.formatAmount(amount), want, `amount ${amount}`);
  assert.equal(F.formatRp(25000), 'Rp25.000');
});

test('the title template splits into text, name and amount parts', () => {
  const joined = (tpl, name, amount) => F.titleParts(tpl, name, amount).map((p) => `${p.kind}:${p.text}`);
  assert.deepEqual(joined('{nama} nyawer {jumlah}!', 'Budi', 25000), [
    'name:Budi',
    'text: nyawer ',
    'amount:Rp25.000',
    'text:!',
  ]);
  // A literal "Rp" before the placeholder is not doubled.
  assert.deepEqual(joined('Rp{jumlah} dari {nama}', 'Ani', 5000), ['amount:Rp5.000', 'text: dari ', 'name:Ani']);
  // Donor text is never scanned for placeholders.
  assert.deepEqual(joined('{nama}', '{jumlah}<b>', 1), ['name:{jumlah}<b>']);
  // Every occurrence is filled; other braces and other cases stay as written.
  assert.deepEqual(joined('{nama}{nama} {Nama} {x}', 'A', 0), ['name:A', 'name:A', 'text: {Nama} {x}']);
  // A missing or blank title falls back to the default one.
  for (const blank of [undefined, '', '   ', 42]) {
    assert.deepEqual(joined(blank, 'B', 1000), ['name:B', 'text: nyawer!']);
  }
});

test('pushed donations of any shape become safe values', () => {
  assert.deepEqual(F.readDonation({ donator: 'Budi', amount: 25000, message: 'hai', test: true, tts: 'x', media: false }), {
    donator: 'Budi',
    amount: 25000,
    message: 'hai',
    tts: 'x',
    test: true,
  });
  for (const bad of [null, [], 'x', 7, { donator: 5, amount: '25000', message: {}, test: 'yes', tts: 3 }]) {
    assert.deepEqual(F.readDonation(bad), { donator: '', amount: 0, message: '', tts: '', test: false });
  }
});

test('past the queue\'s bound the oldest waiting donations fold into one summary at its head', () => {
  const queue = [];
  const d = (i) => ({ donator: 'D' + i, amount: 1000 + i });
  for (let i = 0; i < 200; i++) F.enqueueAlert(queue, d(i), 200);
  assert.equal(queue.length, 200);
  assert.ok(!queue.some((e) => e.summary), 'no summary within the bound');
  for (let i = 200; i < 500; i++) F.enqueueAlert(queue, d(i), 200);
  assert.equal(queue.length, 201);
  const dropped = Array.from({ length: 300 }, (_, i) => 1000 + i).reduce((a, b) => a + b, 0);
  assert.deepEqual(queue[0], { summary: true, count: 300, amount: dropped });
  assert.deepEqual(queue.slice(1).map((e) => e.donator), Array.from({ length: 200 }, (_, i) => 'D' + (300 + i)));
  // Once the summary has been taken off to play, later drops start a new one.
  queue.shift();
  F.enqueueAlert(queue, d(500), 200);
  F.enqueueAlert(queue, d(501), 200);
  assert.deepEqual(queue[0], { summary: true, count: 2, amount: 1300 + 1301 });
  assert.equal(queue[1].donator, 'D302');
  assert.equal(queue.length, 201);
});

test('settings take their display fallbacks and stay within safe bounds', () => {
  const empty = F.readSettings(undefined);
  assert.equal(empty.theme, 'neon');
  assert.equal(empty.position, 'atas');
  assert.equal(empty.duration, 8);
  assert.equal(empty.fontScale, 1);
  assert.equal(empty.volume, 0.8);
  assert.equal(empty.imgPos, 'kiri');
  assert.equal(empty.bgOpacity, 0.9);
  assert.equal(empty.radius, 18);
  assert.equal(empty.sound, false);

  const s = F.readSettings({
    theme: 'belum-ada', // a theme without a style sheet yet
    position: 'samping',
    duration: '5',
    accent: 'red; background: url(x)',
    textOverride: '#ABCDEF',
    volume: 7,
    fontScale: -1,
    imgScale: 0,
    imgAnim: 'terbang',
    fontOverride: 'Comic Sans',
    font: 'VT323', // offered for the override only, not for the custom theme
    customVer: 17,
  });
  assert.equal(s.theme, F.FALLBACK_THEME);
  assert.equal(s.position, 'atas');
  assert.equal(s.duration, 5);
  assert.equal(s.accent, '');
  assert.equal(s.textOverride, '#abcdef');
  assert.equal(s.volume, 1);
  assert.equal(s.fontScale, 0.3);
  assert.equal(s.imgScale, 0.05);
  assert.equal(s.imgAnim, '');
  assert.equal(s.fontOverride, '');
  assert.equal(s.font, 'Poppins');
  assert.equal(s.customVer, '17');
  assert.equal(F.readSettings({ theme: 'kustom' }).theme, 'kustom');
  assert.equal(F.rgba('#ff8000', 0.5), 'rgba(255, 128, 0, 0.5)');
});

test('only well-formed live-preview messages are taken', () => {
  const cases = [
    [{ type: 'sr-preview', settings: { theme: 'retro' } }, true],
    [{ type: 'sr-preview', settings: {} }, true],
    [{ type: 'sr-preview', settings: null }, false],
    [{ type: 'sr-preview', settings: [] }, false],
    [{ type: 'sr-preview', settings: 'theme=retro' }, false],
    [{ type: 'sr-preview' }, false],
    [{ type: 'other', settings: {} }, false],
    ['{"type":"sr-preview","settings":{}}', false],
    [null, false],
  ];
  for (const [msg, want] of cases) assert.equal(F.isPreviewMessage(msg), want, JSON.stringify(msg));
});

test('the overlay key comes from /o/<key>, /w/<key>/<kind> or from k in the query', () => {
  const cases = [
    ['/o/abc123', '', 'abc123'],
    ['/o/abc123/', '?k=other', 'abc123'],
    ['/prefix/o/a%2Fb', '', 'a/b'],
    ['/o/%E0%A4%A', '', ''], // not decodable
    ['/overlay/', '?static=1&mute=1&k=key9', 'key9'],
    ['/overlay/index.html', '', ''],
    ['/w/abc123/top', '?k=other', 'abc123'],
    ['/prefix/w/a%20b/media', '', 'a b'],
    ['/overlay/widget.html', '?static=1&w=goal&k=key7', 'key7'],
  ];
  for (const [path, search, want] of cases) assert.equal(L.overlayKey(path, search), want, path + search);
});

test('event data that is not a JSON object is refused', () => {
  assert.deepEqual(L.parseEventData('{"kind":"skip"}'), { kind: 'skip' });
  for (const bad of ['', 'not json', '[1]', 'null', '"x"']) assert.equal(L.parseEventData(bad), null, bad);
});

test('the chroma key clears the key colour and keeps other colours', () => {
  const green = C.cbcr(0, 255, 0);
  assert.equal(C.keyAlpha(0, 255, 0, green, 0.4, 0.1), 0);
  assert.equal(C.keyAlpha(20, 200, 30, green, 0.4, 0.1), 0); // a darker green screen goes too
  assert.equal(C.keyAlpha(255, 0, 0, green, 0.4, 0.1), 1);
  assert.equal(C.keyAlpha(255, 255, 255, green, 0.4, 0.1), 1);
  // Inside the softness band a pixel is partly kept.
  const key = C.cbcr(0, 0, 0);
  const mid = C.keyAlpha(128, 100, 40, key, 0.1, 0.5);
  assert.ok(mid > 0 && mid < 1, `partial alpha, got ${mid}`);

  const px = new Uint8ClampedArray([0, 255, 0, 255, 255, 0, 0, 255]);
  C.keyPixels(px, '#00ff00', 0.4, 0.1);
  assert.deepEqual([...px], [0, 255, 0, 0, 255, 0, 0, 255]);
});

const W = require('../../server/web/overlay/widget-format.js');

test('a donor\'s media is read into a YouTube id or a video address, or nothing', () => {
  const base = 'http://127.0.0.1:8080/w/key/media';
  const cases = [
    [{ src: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42' }, { kind: 'youtube', id: 'dQw4w9WgXcQ', start: 42 }],
    [{ url: 'https://youtu.be/dQw4w9WgXcQ', start: 15 }, { kind: 'youtube', id: 'dQw4w9WgXcQ', start: 15 }],
    [{ link: 'https://m.youtube.com/shorts/abcDEF12345' }, { kind: 'youtube', id: 'abcDEF12345', start: 0 }],
    [{ src: 'https://youtube.com/watch?v=dQw4w9WgXcQ&t=1m30s' }, { kind: 'youtube', id: 'dQw4w9WgXcQ', start: 90 }],
    [{ src: '/api/file.php?k=a&kind=icon', startTime: '3' }, { kind: 'video', src: 'http://127.0.0.1:8080/api/file.php?k=a&kind=icon', start: 3 }],
    [{ src: 'javascript:alert(1)' }, null],
    [{ src: 'https://www.youtube.com/watch?v=bad"id' }, null], // not an id, and not the service's own file
    [{ src: 'https://files.example.com/clip.mp4' }, null],
    [{ src: 'http://127.0.0.1:8080/api/file.php?k=a&kind=icon' }, { kind: 'video', src: 'http://127.0.0.1:8080/api/file.php?k=a&kind=icon', start: 0 }],
    [{ src: '   ' }, null],
    [{}, null],
    [true, null],
    ['https://youtu.be/dQw4w9WgXcQ', null],
  ];
  for (const [media, want] of cases) assert.deepEqual(W.readMedia(media, base), want, JSON.stringify(media));
});

test('the milestone, the running text and the widget kind', () => {
  assert.deepEqual(W.goalProgress(70000, 10000, 100000), { total: 80000, fraction: 0.8, percent: 80 });
  assert.deepEqual(W.goalProgress(150000, 0, 100000), { total: 150000, fraction: 1, percent: 150 });
  assert.deepEqual(W.goalProgress(0, -5000, 100000), { total: 0, fraction: 0, percent: 0 });
  assert.deepEqual(W.goalProgress(5000, 0, 0), { total: 5000, fraction: 1, percent: 100 });
  assert.deepEqual(W.tickerItems(' Halo \n\n\r\nFollow ya', [{ name: 'Budi', amount: 25000 }, { amount: 1 }], true),
    ['Halo', 'Follow ya', 'Terima kasih Budi (Rp25.000)!']);
  assert.deepEqual(W.tickerItems('Halo', [{ name: 'Budi', amount: 25000 }], false), ['Halo']);
  const kinds = [['/w/k/top', '', 'top'], ['/w/k/lain', '', ''], ['/overlay/widget.html', '?w=media', 'media'], ['/overlay/widget.html', '', '']];
  for (const [p, q, want] of kinds) assert.equal(W.widgetKind(p, q), want, p + q);
  const s = W.readWidgetSettings({ topCount: 99, tickerFont: "x'; }", mediaVolume: '0.4', goalStyle: 'emas', topStyle: '<b>' });
  assert.deepEqual([s.topCount, s.tickerFont, s.mediaVolume, s.styles.goal, s.styles.top], [20, 'Poppins', 0.4, 'emas', 'neon']);
});

test('a donation\'s read-aloud audio is taken as an address, a data URL or bare Base64', () => {
  const b64 = 'SUQzBAAAAAAAI1RTU0UAAAAPAAADTGF2ZjU4Ljc2LjEwMAAAAAAAAAAAAAAA//tQxAADB8AhSmxhIIEVCSiJrDCQBTcu3UrAIwUdkRgQbFAZC1CQEwTJ9mjRvBA4UOLD8nKVOWfh+UlK3z/177OXrfOdKl7pyn3Xf//WreyTRUoAWgBgkOAGbZHBgG1OF6zM82DWbZaUmMBptgQhGjsyYqc9ae9XFz280948NMBWInljyzsNRFLPWdnZGWrddDsjK1unuSrVN9jJsK8KuQtQCtMBjCEtImISdNKJOopIpBFpNSMbIHCSRpRR5iakjTiyzLhchUUBwCgyKiweBv/7UsQbg8isVNoMPMjAAAA0gAAABEVFGmgqK////9bP/6XCykxBTUUzLjEwMKqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq';
  const cases = [
    ['https://tts.example.com/a.mp3?x=1', 'https://tts.example.com/a.mp3?x=1'],
    ['  https://tts.example.com/a.mp3  ', 'https://tts.example.com/a.mp3'],
    ['data:audio/mpeg;base64,SUQz', 'data:audio/mpeg;base64,SUQz'],
    [b64, 'data:audio/mpeg;base64,' + b64],
    ['javascript:alert(1)', ''],
    ['data:text/html;base64,PHNjcmlwdD4=', ''],
    ['https://a.example/x y.mp3', ''],
    ['halo', ''],
    ['', ''],
    [null, ''],
  ];
  for (const [tts, want] of cases) assert.equal(F.ttsSource(tts), want, String(tts).slice(0, 40));
});
