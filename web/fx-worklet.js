// The page's audio output: plays the ring the engine writes (16-bit stereo,
// 44.1 kHz) and keeps a count and an FNV-1a digest of every frame it took,
// posted back on request. Shared: the ring is in the wasm memory (a
// SharedArrayBuffer) and the indices are read and written atomically.
// Otherwise the page posts the chunks as they are written, and this posts
// back how far it has played.
class FxRingPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.frames = 0;      // frames taken from the ring
    this.digest = 0x811c9dc5;
    this.queue = [];      // posted chunks (not shared)
    this.head = 0;        // frames of queue[0] already played
    this.shared = null;
    this.sincePost = 0;
    this.port.onmessage = (e) => this.message(e.data);
  }

  message(m) {
    if (m.type === "shared") {
      this.shared = {
        samples: new Int16Array(m.buffer, m.ring, m.ringFrames * 2),
        index: new Int32Array(m.buffer),
        written: m.written >> 2,
        played: m.played >> 2,
        ringFrames: m.ringFrames,
      };
    } else if (m.type === "chunk") {
      this.queue.push(m.samples);
    } else if (m.type === "report") {
      this.port.postMessage({ type: "report", frames: this.frames, digest: this.digest >>> 0 });
    }
  }

  take(l, r) {
    let d = this.digest;
    d = Math.imul(d ^ (l & 0xff), 16777619);
    d = Math.imul(d ^ ((l >> 8) & 0xff), 16777619);
    d = Math.imul(d ^ (r & 0xff), 16777619);
    d = Math.imul(d ^ ((r >> 8) & 0xff), 16777619);
    this.digest = d;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const n = left.length;
    let i = 0;
    const s = this.shared;
    if (s) {
      const written = Atomics.load(s.index, s.written) >>> 0;
      const played = Atomics.load(s.index, s.played) >>> 0;
      const take = Math.min((written - played) >>> 0, n);
      for (; i < take; ++i) {
        const at = ((played + i) >>> 0) % s.ringFrames;
        const l = s.samples[2 * at], r = s.samples[2 * at + 1];
        this.take(l, r);
        left[i] = l / 32768;
        right[i] = r / 32768;
      }
      Atomics.store(s.index, s.played, (played + take) | 0);
    } else {
      while (i < n && this.queue.length) {
        const c = this.queue[0];
        const l = c[2 * this.head], r = c[2 * this.head + 1];
        this.take(l, r);
        left[i] = l / 32768;
        right[i] = r / 32768;
        ++i;
        if (++this.head * 2 >= c.length) { this.queue.shift(); this.head = 0; }
      }
    }
    this.frames += i;
    for (; i < n; ++i) { left[i] = 0; right[i] = 0; }
    if (!s && (this.sincePost += n) >= 512) {
      this.sincePost = 0;
      this.port.postMessage({ type: "played", frames: this.frames });
    }
    return true;
  }
}
registerProcessor("fx-ring-player", FxRingPlayer);
