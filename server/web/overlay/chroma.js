// Chroma key for the hero image or video: pixels near the key colour become transparent.
// The distance is measured in the colour-difference plane (Cb, Cr) so that the shadows and
// highlights of a green screen go as well as its mid tone. `tolerance` is the distance below
// which a pixel vanishes, `softness` the band above it in which it fades back in.
(function (root) {
  'use strict';

  function cbcr(r, g, b) {
    // BT.601 colour differences of 0..255 components, scaled to about -0.5..0.5.
    return [(-0.168736 * r - 0.331264 * g + 0.5 * b) / 255, (0.5 * r - 0.418688 * g - 0.081312 * b) / 255];
  }

  function hexRgb(hex) {
    return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  }

  // Alpha factor 0..1 for one pixel against a key given as [cb, cr].
  function keyAlpha(r, g, b, key, tolerance, softness) {
    const [cb, cr] = cbcr(r, g, b);
    const d = Math.hypot(cb - key[0], cr - key[1]);
    const lo = tolerance * 0.5;
    const band = Math.max(softness * 0.5, 1e-4);
    if (d <= lo) return 0;
    if (d >= lo + band) return 1;
    return (d - lo) / band;
  }

  // Keys an RGBA pixel array in place.
  function keyPixels(data, keyHex, tolerance, softness) {
    const [kr, kg, kb] = hexRgb(keyHex);
    const key = cbcr(kr, kg, kb);
    for (let i = 0; i < data.length; i += 4) {
      const a = keyAlpha(data[i], data[i + 1], data[i + 2], key, tolerance, softness);
      if (a < 1) data[i + 3] = Math.round(data[i + 3] * a);
    }
  }

  // Draws `source` (an <img> or <video>) into `canvas` with the key applied, once per frame
  // while running, so GIFs and videos stay animated. The canvas is capped at `maxSide` pixels
  // on its longer side to bound the per-frame work.
  class ChromaView {
    constructor(source, canvas, maxSide) {
      this.source = source;
      this.canvas = canvas;
      this.maxSide = maxSide || 480;
      this.options = { color: '#00ff00', tolerance: 0.4, softness: 0.1 };
      this.frame = 0;
    }

    setOptions(color, tolerance, softness) {
      this.options = { color, tolerance, softness };
    }

    start() {
      if (this.frame) return;
      const tick = () => {
        this.draw();
        this.frame = root.requestAnimationFrame(tick);
      };
      this.frame = root.requestAnimationFrame(tick);
    }

    stop() {
      if (this.frame) root.cancelAnimationFrame(this.frame);
      this.frame = 0;
    }

    draw() {
      const src = this.source;
      const w = src.videoWidth || src.naturalWidth || 0;
      const h = src.videoHeight || src.naturalHeight || 0;
      if (!w || !h) return;
      const f = Math.min(1, this.maxSide / Math.max(w, h));
      const cw = Math.max(1, Math.round(w * f));
      const ch = Math.max(1, Math.round(h * f));
      if (this.canvas.width !== cw || this.canvas.height !== ch) {
        this.canvas.width = cw;
        this.canvas.height = ch;
      }
      const ctx = this.canvas.getContext('2d', { willReadFrequently: true });
      ctx.clearRect(0, 0, cw, ch);
      try {
        ctx.drawImage(src, 0, 0, cw, ch);
        const img = ctx.getImageData(0, 0, cw, ch);
        keyPixels(img.data, this.options.color, this.options.tolerance, this.options.softness);
        ctx.putImageData(img, 0, 0);
      } catch (e) {
        // A frame that cannot be read (not decoded yet, or a tainted source) is skipped.
      }
    }
  }

  const api = { keyAlpha, keyPixels, cbcr, ChromaView };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.OverlayChroma = api;
})(typeof self !== 'undefined' ? self : this);
