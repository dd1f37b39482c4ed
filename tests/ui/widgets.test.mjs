// The OBS widget page against the real account service: tabs, addresses and hints, the
// preview and its delay, the style list, resets, the queue with its polling rules, the ticker's
// font preview and the media skip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

const suite = h.signedInSuite();
const skip = suite.skip;

async function openWidgets(opts) {
  const p = await suite.open(opts);
  const me = await suite.call('me.php', null, p.token);
  await p.page.click('.nav-btn[data-p="widget"]');
  return { ...p, user: me.body.user };
}

// The queue requests the page makes, as [method, body].
function queueCalls(page) {
  const calls = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/queue.php') calls.push([r.method(), r.postData() ? JSON.parse(r.postData()) : null]);
  });
  return calls;
}

// Moves a slider the way a drag does: a new value and an "input" event.
const setSlider = (page, sel, value) =>
  page.$eval(sel, (e, v) => {
    e.value = v;
    e.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);

const previewSrc = (page) => page.evaluate(() => $('#wpv').getAttribute('src') || '');

test('each tab shows its size hint, its address and, 700 ms later, its preview', { skip }, async () => {
  const { page, context, user } = await openWidgets({ storage: { lang: 'en' } });
  try {
    const sizes = { top: '520×460', goal: '700×170', queue: '520×480', ticker: '1920×80', media: '640×470' };
    for (const [kind, size] of Object.entries(sizes)) {
      await page.click(`#wtabs .wtab[data-w="${kind}"]`);
      assert.equal(await page.textContent('#wObsHint'), `In OBS: add a Browser Source with this URL, size ${size}.`);
      assert.equal(await page.inputValue('#wUrl'), `${suite.service.api}/w/${user.overlayKey}/${kind}`);
      const shown = await page.$$eval('#p-widget .wset', (cards) => cards.filter((c) => !c.classList.contains('hidden')).map((c) => c.dataset.w));
      assert.deepEqual(shown, [kind]);
      assert.equal(await page.getAttribute('#wtabs .wtab.on', 'data-w'), kind);
      const before = await previewSrc(page);
      await page.clock.runFor(650);
      assert.equal(await previewSrc(page), before, 'not reloaded before 700 ms');
      await page.clock.runFor(60);
      const src = new URL(await previewSrc(page));
      assert.equal(src.origin + src.pathname, suite.service.api + '/overlay/widget.html');
      const q = Object.fromEntries(src.searchParams);
      assert.equal(q.static, '1');
      assert.equal(q.w, kind);
      assert.equal(q.k, user.overlayKey);
      assert.equal(q.style, 'neon');
      assert.equal(q.demo, kind === 'media' ? '1' : undefined);
      assert.match(q.t, /^\d+$/);
    }
    // Tab labels follow the language.
    assert.deepEqual(await page.$$eval('#wtabs .wtab', (b) => b.map((x) => x.textContent)), [
      'Top Donors', 'Milestone', 'Play Queue', 'Running Text', 'Mediashare',
    ]);
    // A language switch rewrites the hint the script wrote, and the queue's empty line.
    await page.click('#wtabs .wtab[data-w="queue"]');
    await page.waitForFunction(() => $('#qList').textContent === 'The queue is empty.', null, { polling: 50 });
    await page.click('header .lang-btn');
    assert.equal(await page.textContent('#wObsHint'), 'Di OBS: tambahkan Browser Source dengan URL ini, ukuran 520×480.');
    assert.equal(await page.textContent('#qList'), 'Antrian masih kosong.');
    await page.click('header .lang-btn');
    await page.click('#wtabs .wtab[data-w="media"]');
    await h.screenshot(page, 'widget-media-en-dark');
  } finally {
    await context.close();
  }
});

test("the service's style list replaces the built-in one; a click stores the kind's style", { skip }, async () => {
  const { page, context, token } = await openWidgets();
  try {
    // The real service's list: its twenty styles with their display names.
    const styles = await (await fetch(suite.service.api + '/api/data.php?f=widget-styles')).json();
    const buttons = await page.$$eval('#wStyles .wstyle', (b) => b.map((x) => [x.dataset.style, x.textContent, x.title]));
    assert.deepEqual(buttons, styles.map((s) => [s.id, s.nm || s.id, s.nm || s.id]));
    assert.equal(await page.getAttribute('#wStyles .wstyle.on', 'data-style'), 'neon');

    await page.click('#wtabs .wtab[data-w="goal"]');
    await page.click(`#wStyles .wstyle[data-style="${styles[3].id}"]`);
    assert.equal(await page.getAttribute('#wStyles .wstyle.on', 'data-style'), styles[3].id);
    const sessions = await h.sent(page, 'session');
    assert.equal(sessions.at(-1).cfg.goalStyle, styles[3].id);
    await h.advanceUntil(page, () => $('#toast').classList.contains('on'), { step: 50, limit: 1500 });
    const me = await suite.call('me.php', null, token);
    assert.equal(me.body.settings.goalStyle, styles[3].id);
    assert.equal(me.body.settings.topStyle, 'neon', 'other kinds keep theirs');
    await page.clock.runFor(800);
    assert.equal(new URL(await previewSrc(page)).searchParams.get('style'), styles[3].id);
  } finally {
    await context.close();
  }
});

test('style names follow the language; the pale styles get dark labels', { skip }, async () => {
  const { page, context } = await openWidgets();
  try {
    const labels = () => page.$$eval('#wStyles .wstyle', (b) => b.map((x) => [x.dataset.style, x.textContent, x.classList.contains('pale')]));
    const pick = (list, ids) => list.filter(([id]) => ids.includes(id));
    const ids = ['gelap', 'terang', 'sakura', 'es', 'kawaii', 'synth'];
    assert.deepEqual(pick(await labels(), ids), [
      ['gelap', 'Gelap', false],
      ['terang', 'Terang', true],
      ['sakura', 'Sakura', true],
      ['es', 'Es', true],
      ['kawaii', 'Kawaii', true],
      ['synth', 'Synthwave', false],
    ]);
    await page.click('header .lang-btn');
    assert.deepEqual(pick(await labels(), ids).map(([id, name]) => [id, name]), [
      ['gelap', 'Dark'],
      ['terang', 'Light'],
      ['sakura', 'Sakura'],
      ['es', 'Ice'],
      ['kawaii', 'Kawaii'],
      ['synth', 'Synthwave'],
    ]);
    // A pale label is dark text: at least 4.5:1 against the style's own first colour.
    const colour = await page.$eval('#wStyles .wstyle[data-style="terang"]', (b) => getComputedStyle(b).color);
    assert.equal(colour, 'rgb(23, 25, 35)');
  } finally {
    await context.close();
  }
});

test('a three-entry style list from the service replaces all twenty; a broken one keeps them', { skip }, async () => {
  // Colours other than "#rrggbb" would reach a style rule: such an entry is left out.
  const injected = '#000000 45%, #fff), url(http://127.0.0.1:9/leak.png';
  for (const [answer, expected] of [
    [[{ id: 'a', c1: '#000000', c2: '#ffffff', nm: 'Satu' }, { id: 'b', c1: '#111111', c2: '#eeeeee' }, { id: 'c', c1: '#222222', c2: '#dddddd', nm: 'Tiga' }], ['Satu', 'b', 'Tiga']],
    [[{ id: 'a', c1: '#000000', c2: '#ffffff', nm: 'Satu' }, { id: 'x', c1: injected, c2: '#ffffff' }, { id: 'y', c1: '#000', c2: '#fff' }, { id: 'z', c1: '#123456', c2: 'red' }], ['Satu']],
    [[{ id: 'x', c1: injected, c2: '#ffffff' }], null],
    [{ not: 'an array' }, null],
    [[], null],
  ]) {
    const p = await suite.open();
    try {
      await p.page.route('**/api/data.php?f=widget-styles', (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify(answer), headers: { 'Access-Control-Allow-Origin': '*' } }));
      await p.page.reload();
      await h.advanceUntil(p.page, h.visible('#main'));
      await p.page.clock.runFor(600);
      await p.page.click('.nav-btn[data-p="widget"]');
      const names = await p.page.$$eval('#wStyles .wstyle', (b) => b.map((x) => x.textContent));
      if (expected) assert.deepEqual(names, expected);
      else assert.equal(names.length, 20, JSON.stringify(answer));
      if (expected) {
        const bg = await p.page.$eval('#wStyles .wstyle', (b) => b.style.background);
        assert.match(bg, /linear-gradient\(135deg, rgb\(0, 0, 0\) 45%, rgb\(255, 255, 255\)\)/);
      }
    } finally {
      await p.context.close();
    }
  }
});

test('the queue: rows, the four actions, add with a blank-name guard, clear with confirmation', { skip }, async () => {
  const { page, context, token } = await openWidgets();
  try {
    const calls = queueCalls(page);
    await page.click('#wtabs .wtab[data-w="queue"]');
    await page.waitForFunction(() => $('#qList').textContent !== '', null, { polling: 50 });
    assert.equal(await page.textContent('#qList'), 'Antrian masih kosong.');

    for (const blank of ['', '   ']) {
      await page.fill('#qName', blank);
      await page.click('#qAdd');
    }
    assert.deepEqual(calls.filter(([m]) => m === 'POST'), [], 'a blank name sends nothing');

    const add = async (name, msg) => {
      const n = calls.length;
      // Counted before the click: the answer may redraw the list before a later count.
      const want = (await page.$$('#qList .qrow')).length + 1;
      await page.fill('#qName', name);
      await page.fill('#qMsg', msg);
      await page.click('#qAdd');
      await page.waitForFunction((w) => $$('#qList .qrow').length === w, want, { polling: 50 });
      return calls.slice(n);
    };
    assert.deepEqual(await add(' Raka ', 'ML-123'), [['POST', { act: 'tambah', name: ' Raka ', msg: 'ML-123' }]]);
    assert.deepEqual(await Promise.all(['#qName', '#qMsg'].map((s) => page.inputValue(s))), ['', ''], 'both fields cleared');
    await add('<img src=x onerror=alert(1)>', '');
    await add('Nadia', 'note');
    const rows = () => page.$$eval('#qList .qrow', (r) => r.map((x) => [x.querySelector('.qpos').textContent, x.querySelector('.qtext').textContent]));
    assert.deepEqual(await rows(), [
      ['▶', 'RakaML-123'],
      ['2', '<img src=x onerror=alert(1)>—'],
      ['3', 'Nadianote'],
    ]);
    assert.equal(await page.$$eval('#qList img', (x) => x.length), 0, 'names are text');
    assert.ok(await page.$eval('#qList .qrow', (r) => r.classList.contains('first')));

    const act = (row, name) => page.click(`#qList .qrow:nth-child(${row}) button[data-act="${name}"]`);
    await act(3, 'naik');
    await page.waitForFunction(() => $$('#qList .qrow b')[1].textContent === 'Nadia', null, { polling: 50 });
    await act(1, 'turun');
    await page.waitForFunction(() => $$('#qList .qrow b')[0].textContent === 'Nadia', null, { polling: 50 });
    await act(1, 'selesai');
    await page.waitForFunction(() => $$('#qList .qrow').length === 2, null, { polling: 50 });
    await act(2, 'hapus');
    await page.waitForFunction(() => $$('#qList .qrow').length === 1, null, { polling: 50 });
    const posts = calls.filter(([m]) => m === 'POST').map(([, b]) => b.act);
    assert.deepEqual(posts.slice(-4), ['naik', 'turun', 'selesai', 'hapus']);
    assert.ok(calls.filter(([m]) => m === 'POST').slice(-4).every(([, b]) => typeof b.id === 'number'));

    // With queueOn stored, a donation pushed the way the host does joins with its amount, and
    // the next poll shows it.
    await page.click('#wQueueOn');
    await h.advanceUntil(page, () => $('#toast').classList.contains('on'), { step: 50, limit: 1500 });
    const push = await fetch(suite.service.api + '/api/push.php', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
      body: JSON.stringify({ kind: 'donation', data: { donator: 'Budi', amount: 25000, message: 'id 77', test: false } }),
    });
    assert.equal(push.status, 200);
    await h.advanceUntil(page, () => $$('#qList .qrow').length === 2, { step: 500, limit: 6000 });
    const budi = await page.$$eval('#qList .qtext', (x) => x.map((e) => e.textContent));
    assert.ok(budi.some((t) => /^Budi · Rp25\.000/.test(t)), budi.join('|'));

    // Clear asks first; "no" sends nothing.
    let answer = false;
    const dialogs = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      answer ? d.accept() : d.dismiss();
    });
    const before = calls.length;
    await page.click('#qClear');
    await page.waitForFunction(() => true);
    assert.deepEqual(dialogs, ['Kosongkan?']);
    assert.equal(calls.slice(before).filter(([m]) => m === 'POST').length, 0);
    answer = true;
    await page.click('#qClear');
    await page.waitForFunction(() => $('#qList').textContent === 'Antrian masih kosong.', null, { polling: 50 });
    assert.deepEqual(calls.at(-1), ['POST', { act: 'kosongkan' }]);
    const q = await suite.call('queue.php', null, token);
    assert.deepEqual(q.body.queue, []);
  } finally {
    await context.close();
  }
});

test('queue polling: every 5 s on the queue tab only, stopped by another tab, idle on another page', { skip }, async () => {
  const { page, context } = await openWidgets();
  try {
    const calls = queueCalls(page);
    const gets = () => calls.filter(([m]) => m === 'GET').length;
    await page.click('#wtabs .wtab[data-w="queue"]');
    await h.advanceUntil(page, () => true);
    assert.equal(gets(), 1, 'loaded at once');
    await page.clock.runFor(5000);
    await h.advanceUntil(page, () => true);
    await page.clock.runFor(5000);
    await h.advanceUntil(page, () => true);
    assert.equal(gets(), 3);
    // Back to the queue tab again: still one timer.
    await page.click('#wtabs .wtab[data-w="queue"]');
    await h.advanceUntil(page, () => true);
    await page.clock.runFor(5000);
    await h.advanceUntil(page, () => true);
    assert.equal(gets(), 5);

    await page.click('#wtabs .wtab[data-w="top"]');
    await page.clock.runFor(15000);
    await h.advanceUntil(page, () => true);
    assert.equal(gets(), 5, 'no polling on the top tab');

    await page.click('#wtabs .wtab[data-w="queue"]');
    await h.advanceUntil(page, () => true);
    assert.equal(gets(), 6);
    await page.click('.nav-btn[data-p="beranda"]');
    await page.clock.runFor(15000);
    await h.advanceUntil(page, () => true);
    assert.equal(gets(), 6, 'ticks do nothing while another page is current');
    await page.click('.nav-btn[data-p="widget"]');
    await h.advanceUntil(page, () => true);
    assert.equal(gets(), 7, 'the page opens on the queue tab again and loads it');
  } finally {
    await context.close();
  }
});

test('resets, the ticker font preview with its 32 px cap, labels and the media skip', { skip }, async () => {
  const { page, context, token } = await openWidgets();
  try {
    const now = await page.evaluate(() => Math.floor(Date.now() / 1000));
    await page.fill('#wTopCount', '7');
    await page.click('#topReset');
    await page.click('#wtabs .wtab[data-w="goal"]');
    await page.fill('#wGoalExtra', '5000');
    await page.click('#goalReset');
    assert.equal(await page.inputValue('#wGoalExtra'), '0');
    await h.advanceUntil(page, () => $('#toast').classList.contains('on'), { step: 50, limit: 1500 });
    const s = (await suite.call('me.php', null, token)).body.settings;
    assert.equal(s.topPeriod, 'sejak');
    assert.equal(s.topCount, 7);
    assert.ok(Math.abs(s.topSince - now) <= 2, `${s.topSince} vs ${now}`);
    assert.ok(Math.abs(s.goalStart - now) <= 2);
    assert.equal(s.goalExtra, 0);

    await page.click('#wtabs .wtab[data-w="ticker"]');
    assert.equal(await page.textContent('#v_tickerSpeed'), String(s.tickerSpeed));
    assert.equal(await page.textContent('#v_tickerSize'), s.tickerSize + 'px');
    assert.equal(await page.$$eval('#wTickerFont option', (o) => o.length), 35);
    await page.selectOption('#wTickerFont', 'Bebas Neue');
    await page.selectOption('#wTickerFont', 'Orbitron');
    await page.selectOption('#wTickerFont', 'Bebas Neue');
    const links = await page.$$eval('link[id^="pvfont-"]', (l) => l.map((x) => [x.id, x.getAttribute('href')]));
    assert.deepEqual(links, [
      ['pvfont-BebasNeue', 'https://fonts.googleapis.com/css2?family=Bebas%20Neue&display=swap'],
      ['pvfont-Orbitron', 'https://fonts.googleapis.com/css2?family=Orbitron&display=swap'],
    ]);
    assert.match(await page.$eval('#fontPv', (e) => e.style.fontFamily), /^"Bebas Neue", Poppins, sans-serif$/);
    for (const [size, shown] of [['48', '32px'], ['30', '30px']]) {
      await setSlider(page, '#wTickerSize', size);
      assert.equal(await page.textContent('#v_tickerSize'), size + 'px');
      assert.equal(await page.$eval('#fontPv', (e) => e.style.fontSize), shown);
    }

    await page.click('#wtabs .wtab[data-w="media"]');
    assert.equal(await page.textContent('#v_mediaVolume'), Math.round(s.mediaVolume * 100) + '%');
    await setSlider(page, '#wMediaVolume', '0.35');
    assert.equal(await page.textContent('#v_mediaVolume'), '35%');
    await page.click('#mSkip');
    assert.deepEqual(await h.sent(page, 'mediaskip'), [{ cmd: 'mediaskip' }]);
    await h.screenshot(page, 'widget-media-id-dark');
  } finally {
    await context.close();
  }
});

test('copy: the address goes to the clipboard and a toast follows; refused, no toast', { skip }, async () => {
  const { page, context, user } = await openWidgets();
  try {
    await page.click('#wtabs .wtab[data-w="ticker"]');
    await page.evaluate(() => {
      window.__copied = [];
      navigator.clipboard.writeText = (t) => (window.__copied.push(t), Promise.resolve());
    });
    await page.click('#wCopy');
    await page.waitForFunction(() => $('#toast').classList.contains('on'), null, { polling: 50 });
    assert.equal(await page.textContent('#toast'), 'Disalin ✓');
    assert.deepEqual(await page.evaluate(() => window.__copied), [`${suite.service.api}/w/${user.overlayKey}/ticker`]);
    await page.clock.runFor(3000);
    await page.evaluate(() => (navigator.clipboard.writeText = () => Promise.reject(new Error('denied'))));
    await page.click('#wCopy');
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => $('#toast').classList.contains('on')), false);
  } finally {
    await context.close();
  }
});

test('the preview is laid out at the OBS size and scaled into its 360 px box', { skip }, async () => {
  const { page, context } = await openWidgets();
  try {
    for (const kind of ['ticker', 'top']) {
      await page.click(`#wtabs .wtab[data-w="${kind}"]`);
      const r = await page.evaluate(() => {
        const f = $('#wpv').getBoundingClientRect();
        const b = $('#wpv').parentElement.getBoundingClientRect();
        return { fw: f.width, fh: f.height, bw: b.width, bh: b.height, w: $('#wpv').offsetWidth, h: $('#wpv').offsetHeight };
      });
      assert.deepEqual([r.w, r.h], kind === 'ticker' ? [1920, 80] : [520, 460]);
      assert.equal(r.bh, 360);
      assert.ok(r.fw <= r.bw + 0.5 && r.fh <= r.bh + 0.5, JSON.stringify(r));
      assert.ok(Math.abs(r.fw / r.fh - r.w / r.h) < 0.01, 'proportions kept');
    }
  } finally {
    await context.close();
  }
});

// The colour of one screen pixel, read back through the page's own canvas.
async function pixelAt(page, x, y) {
  const shot = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = c.height = 1;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return Array.from(g.getImageData(0, 0, 1, 1).data.slice(0, 3));
  }, shot.toString('base64'));
}

test('in dark mode the preview frames stay see-through: no white backdrop behind the overlay', { skip }, async () => {
  const { page, context } = await openWidgets();
  try {
    const frameLoaded = async (part) => {
      await h.advanceUntil(page, () => true);
      const frame = page.frames().find((f) => f.url().includes(part));
      assert.ok(frame, part);
      await frame.waitForLoadState('load');
    };
    await page.click('#wtabs .wtab[data-w="ticker"]');
    await page.clock.runFor(800);
    await frameLoaded('/overlay/widget.html');
    await page.waitForTimeout(300);
    // Above the 1920×80 strip the box's own dark checkerboard shows through.
    const wbox = await page.$eval('.wpv-box', (b) => b.getBoundingClientRect().toJSON());
    const above = await pixelAt(page, wbox.x + 20, wbox.y + 20);
    assert.ok(Math.max(...above) < 100, `widget preview backdrop ${above}`);

    await page.click('.nav-btn[data-p="beranda"]');
    await frameLoaded('/o/');
    await page.waitForTimeout(300);
    const pbox = await page.$eval('#pvBox', (b) => b.getBoundingClientRect().toJSON());
    const corner = await pixelAt(page, pbox.x + 20, pbox.y + 20);
    assert.ok(Math.max(...corner) < 100, `home preview backdrop ${corner}`);
  } finally {
    await context.close();
  }
});
