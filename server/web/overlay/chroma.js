// Chroma key for the hero image or video: pixels near the key colour become transparent, on the
// GPU through a WebGL shader, or on the CPU where WebGL is missing.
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

  const VERTEX = `
    attribute vec2 pos;
    varying vec2 uv;
    void main() {
      uv = vec2(pos.x * 0.5 + 0.5, 0.5 - pos.y * 0.5);
      gl_Position = vec4(pos, 0.0, 1.0);
    }`;
  // The same key as keyAlpha, per pixel on the GPU; the output is premultiplied, as the page
  // composites a WebGL canvas.
  const FRAGMENT = `
    precision mediump float;
    uniform sampler2D tex;
    uniform vec2 key;
    uniform float lo;
    uniform float band;
    varying vec2 uv;
    void main() {
      vec4 c = texture2D(tex, uv);
      float cb = -0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
      float cr = 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
      float a = c.a * clamp((distance(vec2(cb, cr), key) - lo) / band, 0.0, 1.0);
      gl_FragColor = vec4(c.rgb * a, a);
    }`;

  // The shader program over a quad covering the canvas; null where WebGL is missing or fails.
  function webglKeyer(canvas) {
    let gl = null;
    try {
      gl = canvas.getContext('webgl', { alpha: true, premultipliedAlpha: true, antialias: false });
    } catch (e) {
      gl = null;
    }
    if (!gl) return null;
    const shader = (type, text) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      return gl.getShaderParameter(s, gl.COMPILE_STATUS) ? s : null;
    };
    const vs = shader(gl.VERTEX_SHADER, VERTEX);
    const fs = shader(gl.FRAGMENT_SHADER, FRAGMENT);
    if (!vs || !fs) return null;
    const program = gl.createProgram();
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const pos = gl.getAttribLocation(program, 'pos');
    gl.enableVertexAttribArray(pos);
    gl.vertexAttribPointer(pos, 2, gl.FLOAT, false, 0, 0);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    for (const [p, v] of [[gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE],
      [gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR]]) gl.texParameteri(gl.TEXTURE_2D, p, v);
    const at = (name) => gl.getUniformLocation(program, name);
    const u = { key: at('key'), lo: at('lo'), band: at('band') };
    return {
      draw(source, w, h, keyCbCr, tolerance, softness) {
        gl.viewport(0, 0, w, h);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
        gl.uniform2f(u.key, keyCbCr[0], keyCbCr[1]);
        gl.uniform1f(u.lo, tolerance * 0.5);
        gl.uniform1f(u.band, Math.max(softness * 0.5, 1e-4));
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      },
    };
  }

  // Draws `source` (an <img> or <video>) into `canvas` with the key applied: on the GPU through
  // WebGL, else through a 2D canvas and the CPU (at most `maxSide` pixels on the longer side
  // then, to bound the work). A video is redrawn for each new frame and an animated image
  // every display frame, both only while running; a still image is drawn once.
  class ChromaView {
    constructor(source, canvas, maxSide, animated) {
      this.source = source;
      this.canvas = canvas;
      this.maxSide = maxSide || 480;
      this.animated = Boolean(animated);
      this.options = { color: '#00ff00', tolerance: 0.4, softness: 0.1 };
      this.gl = webglKeyer(canvas);
      this.mode = this.gl ? 'webgl' : '2d';
      this.running = false;
      this.frame = 0;
      this.videoFrame = 0;
      // A still image is drawn as soon as it has loaded, shown or not.
      if (source.tagName === 'IMG' && !source.complete) source.addEventListener('load', () => this.draw(), { once: true });
    }

    setOptions(color, tolerance, softness) {
      this.options = { color, tolerance, softness };
      this.draw();
    }

    start() {
      if (this.running) return;
      this.running = true;
      const src = this.source;
      if (src.tagName === 'VIDEO' && typeof src.requestVideoFrameCallback === 'function') {
        const onFrame = () => {
          this.draw();
          if (this.running) this.videoFrame = src.requestVideoFrameCallback(onFrame);
        };
        this.videoFrame = src.requestVideoFrameCallback(onFrame);
      } else if (src.tagName === 'VIDEO' || this.animated) {
        const tick = () => {
          this.draw();
          this.frame = root.requestAnimationFrame(tick);
        };
        this.frame = root.requestAnimationFrame(tick);
      }
      this.draw();
    }

    stop() {
      this.running = false;
      if (this.frame) root.cancelAnimationFrame(this.frame);
      if (this.videoFrame && this.source.cancelVideoFrameCallback) this.source.cancelVideoFrameCallback(this.videoFrame);
      this.frame = 0;
      this.videoFrame = 0;
    }

    draw() {
      const src = this.source;
      const w = src.videoWidth || src.naturalWidth || 0;
      const h = src.videoHeight || src.naturalHeight || 0;
      if (!w || !h || (src.tagName === 'VIDEO' && src.readyState < 2)) return;
      const f = this.gl ? 1 : Math.min(1, this.maxSide / Math.max(w, h));
      const cw = Math.max(1, Math.round(w * f));
      const ch = Math.max(1, Math.round(h * f));
      if (this.canvas.width !== cw || this.canvas.height !== ch) {
        this.canvas.width = cw;
        this.canvas.height = ch;
      }
      const { color, tolerance, softness } = this.options;
      try {
        if (this.gl) {
          const [kr, kg, kb] = hexRgb(color);
          this.gl.draw(src, cw, ch, cbcr(kr, kg, kb), tolerance, softness);
          return;
        }
        const ctx = this.canvas.getContext('2d', { willReadFrequently: true });
        ctx.clearRect(0, 0, cw, ch);
        ctx.drawImage(src, 0, 0, cw, ch);
        const img = ctx.getImageData(0, 0, cw, ch);
        keyPixels(img.data, color, tolerance, softness);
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
