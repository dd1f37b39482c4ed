// The OBS alert overlay. One page serves three addresses:
//   <public-url>/o/<key>             the streamer's browser source in OBS
//   /overlay/?k=<key>&mute=1         the home page's live preview
//   /overlay/?static=1&mute=1&k=<key> the theme editor's preview: one sample alert, always shown
// It loads the account's settings, listens to the account's event stream, and plays each
// pushed donation one at a time. Donor text only ever reaches the page as text nodes.
(function () {
  'use strict';

  const F = self.OverlayFormat;
  const C = self.OverlayChroma;
  const L = self.OverlayLive;

  const params = new URLSearchParams(location.search);
  const staticMode = params.get('static') === '1';
  const muted = params.get('mute') === '1';
  const key = L.overlayKey(location.pathname, location.search);
  const svc = L.service(document.currentScript.src);
  const fileUrl = (kind, ver) => svc.api('file.php', { k: key, kind, v: ver });
  const CHIME = svc.url('overlay/chime.wav');

  const SAMPLE = { donator: 'Budi Santoso', amount: 25000, message: 'Semangat terus live-nya bang! 🔥' };
  const LEAVE_MS = 450; // length of the leave animation in overlay.css
  const GAP_MS = 250; // pause between two queued alerts
  const MAX_QUEUE = 200; // past this many waiting alerts the oldest fold into one summary
  const SUMMARY_MS = 3000; // the summary's time on screen, at most (never longer than duration)
  // Donations the app could deliver only after an outage come as "late" events, often in a
  // burst: once none has come for this long, one summary says how many and how much.
  const MISSED_QUIET_MS = 1500;
  const CONFETTI_PIECES = 90;

  const el = {
    body: document.body,
    stage: document.getElementById('stage'),
    alert: document.getElementById('alert'),
    bg: document.querySelector('.al-bg'),
    hero: document.querySelector('.al-hero'),
    media: document.querySelector('.al-hero-media'),
    title: document.querySelector('.al-title'),
    amount: document.querySelector('.al-amount'),
    msg: document.querySelector('.al-msg'),
    confetti: document.getElementById('confetti'),
  };

  let settings = F.readSettings({});
  let heroKey = null; // what the hero element currently shows, to rebuild it only on change
  let chroma = null;
  const queue = [];
  let current = null; // {donation, timer}
  let leaveTimer = 0;

  // ---- Drawing -----------------------------------------------------------------------------

  // Keeps exactly one class with the prefix on the element: the state classes beside it stay.
  function setClass(node, prefix, value) {
    for (const c of [...node.classList]) if (c.startsWith(prefix)) node.classList.remove(c);
    node.classList.add(prefix + value);
  }

  function setVar(name, value) {
    if (value === '' || value === null || value === undefined) el.alert.style.removeProperty(name);
    else el.alert.style.setProperty(name, value);
  }

  // The streamer's text colour covers the name and the message too, which themes tint.
  function setTextColour(c) {
    setVar('--fg', c);
    setVar('--name', c);
    setVar('--muted', c);
  }

  // A chosen font covers the title too, which some themes set in a display face of their own.
  function setFont(stack) {
    setVar('--font', stack);
    setVar('--title-font', stack);
  }

  function applySettings() {
    const s = settings;
    setClass(el.alert, 'theme-', s.theme);
    setClass(el.alert, 'img-', s.imgPos);
    setClass(el.alert, 'align-', s.textAlign);
    setClass(el.stage, 'pos-', s.position);
    el.alert.classList.toggle('shadow', s.textShadow);
    el.alert.classList.toggle('hero-big', s.iconBig);

    setVar('--scale', String(s.fontScale));
    setVar('--title-scale', String(s.titleScale));
    setVar('--amount-scale', String(s.amountScale));
    setVar('--msg-scale', String(s.msgScale));
    setVar('--letter', s.letterSpacing + 'px');
    setVar('--img-x', s.imgX + 'px');
    setVar('--img-y', s.imgY + 'px');
    setVar('--img-scale', String(s.imgScale));
    setVar('--img-rotate', s.imgRotate + 'deg');
    setVar('--img-opacity', String(s.imgOpacity));
    setVar('--img-flip', s.imgFlip ? '-1' : '1');
    setVar('--anim-speed', String(s.imgAnimSpeed));
    setVar('--bg-img-opacity', String(s.bgImgOpacity));
    el.alert.dataset.anim = s.imgAnim;

    if (s.theme === 'kustom') {
      setVar('--box', F.rgba(s.bgColor, s.bgOpacity));
      setTextColour(s.textColor);
      setFont(F.FONTS[s.font]);
      setVar('--radius', s.radius + 'px');
      L.loadWebFont(s.font);
    } else {
      for (const v of ['--box', '--radius']) setVar(v, '');
      setFont('');
      setTextColour('');
    }
    setVar('--accent', s.accent);
    if (s.textOverride) setTextColour(s.textOverride);
    if (s.fontOverride) {
      setFont(F.FONTS[s.fontOverride]);
      L.loadWebFont(s.fontOverride);
    }
    const themeFont = getComputedStyle(el.alert).getPropertyValue('--web-font').trim().replace(/^["']|["']$/g, '');
    if (themeFont) L.loadWebFont(themeFont);

    el.bg.style.backgroundImage = s.customBg && key ? `url("${fileUrl('bg', s.customVer)}")` : '';
    el.alert.classList.toggle('has-bg', Boolean(s.customBg && key));
    drawHero();
  }

  // The hero: the uploaded image or video, or the theme's own emblem (drawn by CSS) when none.
  function drawHero() {
    const s = settings;
    const want = s.customIcon && key ? `${s.customIcon}|${s.customVer}` : '';
    if (want !== heroKey) {
      heroKey = want;
      stopChroma();
      el.media.replaceChildren();
      el.alert.classList.toggle('has-icon', Boolean(want));
      if (want) {
        const src = fileUrl('icon', s.customVer);
        let node;
        if (s.customIcon.startsWith('video')) {
          node = document.createElement('video');
          Object.assign(node, { muted: true, loop: true, playsInline: true, preload: 'auto' });
          node.setAttribute('muted', '');
        } else {
          node = document.createElement('img');
          node.alt = '';
        }
        node.className = 'al-hero-src';
        node.src = src;
        el.media.appendChild(node);
      }
    }
    syncHero();
  }

  // The hero works only while an alert is on screen: a video plays from its start and the
  // chroma key redraws each frame; between alerts both rest, so an idle OBS source costs
  // nothing.
  function syncHero() {
    const src = el.media.querySelector('.al-hero-src');
    const active = Boolean(current);
    if (src && src.tagName === 'VIDEO') {
      if (active && src.paused) src.play().catch(() => {});
      if (!active) src.pause();
    }
    if (src && settings.chromaOn) {
      if (!chroma) {
        const canvas = document.createElement('canvas');
        canvas.className = 'al-hero-keyed';
        el.media.appendChild(canvas);
        chroma = new C.ChromaView(src, canvas, 480, settings.customIcon === 'image/gif');
        el.alert.classList.add('keyed');
        el.alert.dataset.chroma = chroma.mode;
      }
      chroma.setOptions(settings.chromaColor, settings.chromaSim, settings.chromaSmooth);
      if (active) chroma.start();
      else chroma.stop();
    } else {
      stopChroma();
    }
  }

  function stopChroma() {
    if (!chroma) return;
    chroma.stop();
    chroma.canvas.remove();
    chroma = null;
    el.alert.classList.remove('keyed');
    delete el.alert.dataset.chroma;
  }

  function drawText(d) {
    const parts = F.titleParts(settings.title, d.donator, d.amount);
    const nodes = parts.map((p) => {
      if (p.kind === 'text') return document.createTextNode(p.text);
      const span = document.createElement('span');
      span.className = p.kind === 'name' ? 'al-name' : 'al-jumlah';
      span.textContent = p.text;
      return span;
    });
    el.title.replaceChildren(...nodes);
    // The amount has a line of its own, unless the title already names it.
    el.amount.textContent = F.formatRp(d.amount);
    el.alert.classList.toggle('amount-in-title', parts.some((p) => p.kind === 'amount'));
    el.msg.textContent = d.message;
    el.alert.classList.toggle('no-msg', d.message.trim() === '');
  }

  // The alert that stands for the donations a flood pushed out of the queue: how many, and
  // what they gave together. No name, no message, no sound.
  function drawSummary(s) {
    const what = s.missed ? ' sawer masuk saat offline' : ' sawer lagi';
    el.title.replaceChildren(document.createTextNode((s.missed ? '' : '+') + F.formatAmount(s.count) + what));
    el.amount.textContent = s.amount > 0 ? F.formatRp(s.amount) : '';
    el.alert.classList.toggle('amount-in-title', !(s.amount > 0));
    el.msg.textContent = '';
    el.alert.classList.add('no-msg');
  }

  function draw(d) {
    if (d.summary) drawSummary(d);
    else drawText(d);
  }

  function isBig(d) {
    return !d.summary && settings.bigAmount > 0 && d.amount >= settings.bigAmount;
  }

  function confetti() {
    const colours = [settings.accent || '#ff6a00', '#ffd400', '#ff3d7f', '#33d1ff', '#7cff6b', '#ffffff'];
    const frag = document.createDocumentFragment();
    for (let i = 0; i < CONFETTI_PIECES; i++) {
      const p = document.createElement('i');
      p.style.left = (Math.random() * 100).toFixed(2) + 'vw';
      p.style.background = colours[i % colours.length];
      p.style.animationDelay = (Math.random() * 1.2).toFixed(2) + 's';
      p.style.animationDuration = (2.4 + Math.random() * 2).toFixed(2) + 's';
      p.style.setProperty('--drift', (Math.random() * 240 - 120).toFixed(0) + 'px');
      p.style.setProperty('--spin', (Math.random() * 1440 - 720).toFixed(0) + 'deg');
      if (i % 3 === 0) p.classList.add('round');
      frag.appendChild(p);
    }
    el.confetti.replaceChildren(frag);
  }

  let voice = null; // the donation's read-aloud audio while it plays

  // Plays one sound; `onDone` follows its end, `onError` (else `onDone`) a source that fails.
  function playAudio(src, onDone, onError) {
    const audio = new Audio(src);
    audio.volume = settings.volume;
    audio.addEventListener('ended', onDone, { once: true });
    audio.addEventListener('error', onError || onDone, { once: true });
    audio.play().catch(() => {});
    return audio;
  }

  // The alert sound, then, in the "saweria" reading mode, the donation's own read-aloud audio.
  function playSound(d) {
    if (muted) return;
    const tts = settings.ttsMode === 'saweria' ? F.ttsSource(d.tts) : '';
    let spoken = false;
    const speak = () => {
      if (!tts || spoken) return;
      spoken = true;
      voice = playAudio(tts, () => (voice = null));
    };
    if (!settings.sound) {
      speak();
      return;
    }
    const custom = settings.customSound && key ? fileUrl('sound', settings.customVer) : '';
    // A stored sound that will not play still gets the default chime.
    playAudio(custom || CHIME, speak, custom ? () => playAudio(CHIME, speak) : speak);
  }

  function stopVoice() {
    if (voice) voice.pause();
    voice = null;
  }

  // ---- The queue ---------------------------------------------------------------------------

  function enqueue(donation) {
    F.enqueueAlert(queue, F.readDonation(donation), MAX_QUEUE);
    if (!current && !leaveTimer) next();
  }

  // The donations that waited out an outage are not played one by one, long after the fact;
  // they are summed up in one short alert behind whatever is queued.
  const missed = { count: 0, amount: 0, timer: 0 };
  function noteMissed(donation) {
    const d = F.readDonation(donation);
    if (d.test) return;
    missed.count += 1;
    missed.amount += d.amount;
    clearTimeout(missed.timer);
    missed.timer = setTimeout(() => {
      queue.push({ summary: true, missed: true, count: missed.count, amount: missed.amount });
      missed.count = 0;
      missed.amount = 0;
      if (!current && !leaveTimer) next();
    }, MISSED_QUIET_MS);
  }

  function show(d, permanent) {
    draw(d);
    el.alert.classList.toggle('big', isBig(d));
    el.alert.dataset.state = 'showing';
    el.alert.dataset.test = d.test ? '1' : '0';
    el.alert.dataset.summary = d.summary ? '1' : '0';
    // Restart the entry animation even when the previous alert has just left.
    el.alert.classList.remove('enter');
    void el.alert.offsetWidth;
    el.alert.classList.add('enter');
    if (isBig(d)) confetti();
    else el.confetti.replaceChildren();
    const ms = d.summary ? Math.min(SUMMARY_MS, settings.duration * 1000) : settings.duration * 1000;
    current = { donation: d, timer: permanent ? 0 : setTimeout(leave, ms) };
    const video = el.media.querySelector('video');
    if (video) video.currentTime = 0;
    syncHero();
  }

  function next() {
    const d = queue.shift();
    if (!d) return;
    show(d, false);
    if (!d.summary) playSound(d);
  }

  // Ends the alert on screen (its time is up, or the streamer skipped it), then plays the next.
  function leave() {
    if (!current) return;
    clearTimeout(current.timer);
    current = null;
    el.alert.dataset.state = 'leaving';
    leaveTimer = setTimeout(() => {
      el.alert.dataset.state = 'idle';
      el.confetti.replaceChildren();
      syncHero();
      leaveTimer = setTimeout(() => {
        leaveTimer = 0;
        next();
      }, GAP_MS);
    }, LEAVE_MS);
  }

  // ---- Inputs ------------------------------------------------------------------------------

  function replaceSettings(record) {
    settings = F.readSettings(record);
    applySettings();
    if (current) {
      draw(current.donation);
      el.alert.classList.toggle('big', isBig(current.donation));
    }
  }

  function onStreamEvent(type, data) {
    if (type === 'settings') {
      if (F.isPlainObject(data.settings)) replaceSettings(data.settings);
    } else if (type === 'donation') {
      if (!staticMode && F.isPlainObject(data.data)) enqueue(data.data);
    } else if (type === 'late') {
      if (!staticMode && F.isPlainObject(data.data)) noteMissed(data.data);
    } else if (type === 'skip') {
      if (!staticMode) {
        stopVoice();
        leave();
      }
    }
    // "mediaskip" is for the media-share widget; the alert overlay has nothing to stop.
  }

  function setConn(state) {
    el.body.dataset.conn = state;
  }

  async function loadSettings() {
    const body = await L.getJson(svc.api('overlay.php', { k: key }));
    if (body === null) return null;
    replaceSettings(F.isPlainObject(body.settings) ? body.settings : {});
    return true;
  }

  // The editor's preview frame: its parent page posts the settings being edited, before they
  // are stored, so the preview follows every slider step. Only the embedding page is heard.
  window.addEventListener('message', (ev) => {
    if (window.parent === window || ev.source !== window.parent) return;
    if (!F.isPreviewMessage(ev.data)) return;
    replaceSettings(ev.data.settings);
  });

  applySettings();
  if (staticMode) show(F.readDonation(SAMPLE), true);
  if (key) {
    L.follow({
      api: svc.api,
      key,
      kinds: ['donation', 'late', 'skip', 'settings'],
      load: loadSettings,
      onEvent: onStreamEvent,
      onState: setConn,
    });
  } else {
    setConn('no-key');
  }
})();
