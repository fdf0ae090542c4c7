// The page around the engine: picks the build (threads where the page is
// cross-origin isolated), starts on the first click or key (browsers want a
// gesture before sound), feeds the worklet, opens and drops files into the
// engine's file system (/input) and follows them, and reads the address:
//   ?from=T  ?loop=A:B  ?open=URL   (T, A, B as fx takes them)
//   ?window  the player's status in the title, ?verbose its figures in the console
// window.fxPage is what the tests (scripts/check-web.sh) call.
"use strict";
(() => {
  const canvas = document.getElementById("canvas");
  const prompt = document.getElementById("prompt");
  const messageLine = document.getElementById("message");
  const query = new URLSearchParams(location.search);
  const threads = self.crossOriginIsolated === true && typeof SharedArrayBuffer !== "undefined";
  const flavour = threads ? "mt" : "st";

  let Module = null;
  let audio = null;        // { context, node, report }
  let inputPath = null;    // the opened stream or project text, in /input
  let started = false;     // fx_start has run (a capture is no longer possible)
  let playing = false;
  let postedFrames = 0;    // not shared: ring frames posted to the worklet
  const handles = new Map();  // /input path -> { handle, lastModified, size }
  let handleTimer = null;
  let readyAt = -1, startAt = -1;

  function showMessage(text) {
    messageLine.textContent = text;
    messageLine.style.display = text ? "block" : "none";
  }

  // The canvas's drawing buffer: the window's size in device pixels, read
  // once before start-up as fx reads its window's size.
  function sizeCanvas() {
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(window.innerWidth * dpr));
    canvas.height = Math.max(1, Math.round(window.innerHeight * dpr));
  }

  const ready = new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = `fx-${flavour}.js`;
    script.onload = () => {
      sizeCanvas();
      createFx({
        canvas,
        print: (t) => console.log(t),
        printErr: (t) => console.error(t),
        fxShowMessage: showMessage,
        fxStopped: stopped,
        fxAfterFill: afterFill,
      }).then((m) => { Module = m; readyAt = performance.now(); resolve(m); }, reject);
    };
    script.onerror = () => reject(new Error(`fx-${flavour}.js did not load`));
    document.head.appendChild(script);
  });

  function ring() {
    const l = Module.HEAPU32.subarray(Module._fx_audio_ring() >> 2, (Module._fx_audio_ring() >> 2) + 4);
    return { ring: l[0], ringFrames: l[1], written: l[2], played: l[3] };
  }

  // Not shared: what the engine wrote since the last post goes to the
  // worklet as it is.
  function afterFill() {
    if (threads || !audio) return;
    const r = ring();
    const written = Module.HEAPU32[r.written >> 2];
    while (postedFrames !== written) {
      const at = postedFrames % r.ringFrames;
      const n = Math.min((written - postedFrames) >>> 0, r.ringFrames - at);
      const samples = Module.HEAP16.slice((r.ring >> 1) + 2 * at, (r.ring >> 1) + 2 * (at + n));
      audio.node.port.postMessage({ type: "chunk", samples }, [samples.buffer]);
      postedFrames = (postedFrames + n) >>> 0;
    }
  }

  async function startAudio() {
    if (audio) {
      if (audio.context.state !== "running") await audio.context.resume();
      return;
    }
    const context = new AudioContext({ sampleRate: 44100, latencyHint: "interactive" });
    await context.audioWorklet.addModule("fx-worklet.js");
    const node = new AudioWorkletNode(context, "fx-ring-player", { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(context.destination);
    const r = ring();
    let pending = null;
    node.port.onmessage = (e) => {
      const m = e.data;
      if (m.type === "played") Module.HEAPU32[r.played >> 2] = m.frames >>> 0;
      else if (m.type === "report" && pending) { pending(m); pending = null; }
    };
    if (threads) {
      node.port.postMessage({ type: "shared", buffer: Module.HEAPU8.buffer, ...r });
    } else {
      postedFrames = Module.HEAPU32[r.written >> 2];
      Module.HEAPU32[r.played >> 2] = postedFrames;
    }
    const report = () => new Promise((resolve) => { pending = resolve; node.port.postMessage({ type: "report" }); });
    audio = { context, node, report };
    if (context.state !== "running") await context.resume();
  }

  // fx's arguments from the address and the opened input.
  function startArgs() {
    const args = [];
    if (inputPath) args.push(inputPath, "--watch");
    if (query.has("from")) args.push("--from", query.get("from"));
    if (query.has("loop")) args.push("--loop", query.get("loop"));
    if (query.has("verbose")) args.push("--verbose");
    // As --window: the player's status in the title (the canvas is the window).
    if (query.has("window")) args.push("--window", `${canvas.width}x${canvas.height}`);
    return args;
  }

  // Plays (fx_start stops what plays first): `again` also when it plays.
  async function start(again = false) {
    await ready;
    if (playing && !again) return;
    startAt = performance.now();
    showMessage("");
    prompt.style.display = "none";
    await startAudio();
    started = true;
    const code = Module.ccall("fx_start", "number", ["string"], [startArgs().join("\n")]);
    playing = code === 0;
    prompt.textContent = "click to start";
    prompt.style.display = playing ? "none" : "flex";
    canvas.focus();
  }

  function stopped() {
    playing = false;
    prompt.textContent = "click to play again";
    prompt.style.display = "flex";
  }

  prompt.addEventListener("click", () => start());
  canvas.addEventListener("click", () => { if (!playing) start(); });
  window.addEventListener("keydown", (e) => {
    if (!playing && !e.ctrlKey && !e.altKey && !e.metaKey && e.key !== "Tab" && !e.key.startsWith("F")) start();
  });
  document.getElementById("full-screen").addEventListener("click", () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  });

  // --- files: /input holds what was opened, under the names it came with ---

  function writeInput(path, bytes) {
    const FS = Module.FS;
    const parts = path.split("/").filter((p) => p && p !== "." && p !== "..");
    let dir = "/input";
    for (const p of ["", ...parts.slice(0, -1)]) {
      if (p) dir += "/" + p;
      if (!exists(dir)) FS.mkdir(dir);
    }
    const full = "/input/" + parts.join("/");
    FS.writeFile(full, bytes);
    return full;
  }

  function exists(path) {
    try { Module.FS.stat(path); return true; } catch (e) { return false; }
  }

  // The input among the files: a project text at the top, else the one
  // file that is no shader text.
  function pickInput(paths) {
    const depth = (p) => p.split("/").length;
    const texts = paths.filter((p) => p.endsWith(".fxp")).sort((a, b) => depth(a) - depth(b));
    if (texts.length) return texts[0];
    const others = paths.filter((p) => !/\.hlsli?$/.test(p));
    return others.length === 1 ? others[0] : null;
  }

  // entries: [{ path, bytes, handle? }]. The first open starts the player
  // on the input (after a click); opening the same input again rewrites the
  // files, and the player's watch reloads at the same moment.
  async function openEntries(entries) {
    await ready;
    const paths = [];
    for (const e of entries) {
      const full = writeInput(e.path, e.bytes);
      paths.push(full);
      if (e.handle) handles.set(full, { handle: e.handle, lastModified: e.lastModified, size: e.bytes.length });
    }
    if (handles.size && !handleTimer) handleTimer = setInterval(lookAtHandles, 500);
    const input = pickInput(paths);
    if (!input) {
      showMessage("fx: none of the files is a project text (.fxp) or a stream");
      return;
    }
    if (input === inputPath && playing) return;  // the watch takes it from here
    inputPath = input;
    if (started || navigator.userActivation?.isActive) await start(true);
    else {
      prompt.textContent = `click to play ${input.slice(7)}`;
      prompt.style.display = "flex";
    }
  }

  // Files opened through handles are looked at every 0.5 s; a save is
  // written to /input, where the watch sees it.
  async function lookAtHandles() {
    for (const [full, h] of handles) {
      try {
        const file = await h.handle.getFile();
        if (file.lastModified === h.lastModified && file.size === h.size) continue;
        h.lastModified = file.lastModified;
        h.size = file.size;
        Module.FS.writeFile(full, new Uint8Array(await file.arrayBuffer()));
      } catch (e) { /* gone or not allowed: the last version stays */ }
    }
  }

  async function fileEntry(file, path, handle) {
    return { path, bytes: new Uint8Array(await file.arrayBuffer()), handle, lastModified: file.lastModified };
  }

  document.getElementById("open-files").addEventListener("click", async () => {
    if (window.showOpenFilePicker) {
      try {
        const picked = await window.showOpenFilePicker({ multiple: true });
        const entries = [];
        for (const h of picked) entries.push(await fileEntry(await h.getFile(), h.name, h));
        await openEntries(entries);
      } catch (e) { /* cancelled */ }
    } else {
      document.getElementById("file-input").click();
    }
  });
  document.getElementById("open-folder").addEventListener("click", async () => {
    if (window.showDirectoryPicker) {
      try {
        const dir = await window.showDirectoryPicker();
        const entries = [];
        await walkHandle(dir, "", entries);
        await openEntries(entries);
      } catch (e) { /* cancelled */ }
    } else {
      document.getElementById("folder-input").click();
    }
  });
  for (const id of ["file-input", "folder-input"]) {
    document.getElementById(id).addEventListener("change", async (ev) => {
      const entries = [];
      for (const f of ev.target.files) entries.push(await fileEntry(f, f.webkitRelativePath || f.name));
      ev.target.value = "";
      await openEntries(entries);
    });
  }

  async function walkHandle(dir, prefix, entries) {
    for await (const h of dir.values()) {
      const path = prefix + h.name;
      if (h.kind === "file") entries.push(await fileEntry(await h.getFile(), path, h));
      else await walkHandle(h, path + "/", entries);
    }
  }

  function walkEntry(entry, prefix, entries) {
    return new Promise((resolve) => {
      if (entry.isFile) {
        entry.file(async (f) => { entries.push(await fileEntry(f, prefix + entry.name)); resolve(); }, () => resolve());
      } else {
        const reader = entry.createReader();
        const all = [];
        const more = () => reader.readEntries(async (batch) => {
          if (batch.length) { all.push(...batch); more(); return; }
          for (const e of all) await walkEntry(e, prefix + entry.name + "/", entries);
          resolve();
        }, () => resolve());
        more();
      }
    });
  }

  window.addEventListener("dragover", (e) => { e.preventDefault(); document.body.classList.add("dragging"); });
  window.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
  window.addEventListener("drop", async (e) => {
    e.preventDefault();
    document.body.classList.remove("dragging");
    const items = [...e.dataTransfer.items].filter((i) => i.kind === "file");
    const entries = [];
    // Handles where the browser gives them (the files are then followed);
    // else the files as dropped, folders walked.
    const handleOf = items.map((i) => (i.getAsFileSystemHandle ? i.getAsFileSystemHandle() : null));
    const fsEntries = items.map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
    const files = items.map((i) => i.getAsFile());
    for (let k = 0; k < items.length; ++k) {
      const h = handleOf[k] ? await handleOf[k].catch(() => null) : null;
      if (h && h.kind === "directory") await walkHandle(h, h.name + "/", entries);
      else if (h) entries.push(await fileEntry(await h.getFile(), h.name, h));
      else if (fsEntries[k] && fsEntries[k].isDirectory) await walkEntry(fsEntries[k], "", entries);
      else if (files[k]) entries.push(await fileEntry(files[k], files[k].name));
    }
    await openEntries(entries);
  });

  // ?open=URL: the stream or project text, and every file the text names,
  // fetched beside it.
  async function openUrl(url) {
    await ready;
    const base = new URL(url, location.href);
    const name = base.pathname.split("/").pop() || "input";
    const get = async (u) => {
      const r = await fetch(u);
      if (!r.ok) throw new Error(`${u}: ${r.status} ${r.statusText}`);
      return new Uint8Array(await r.arrayBuffer());
    };
    const entries = [{ path: name, bytes: await get(base) }];
    if (name.endsWith(".fxp")) {
      writeInput(name, entries[0].bytes);
      const have = new Set(["/input/" + name]);
      for (let round = 0; round < 256; ++round) {
        const wanted = Module.ccall("fx_sources", "string", ["string"], ["/input/" + name])
          .split("\n").filter((p) => p && !have.has(p) && p.startsWith("/input/"));
        if (!wanted.length) break;
        for (const p of wanted) {
          have.add(p);
          const rel = p.slice(7);
          try {
            const bytes = await get(new URL(rel, base));
            writeInput(rel, bytes);
            entries.push({ path: rel, bytes });
          } catch (e) { /* missing: the assembler names it */ }
        }
      }
    }
    await openEntries(entries);
  }

  const opened = query.has("open")
    ? openUrl(query.get("open")).catch((e) => { showMessage(`fx: ${e.message}`); console.error(e); })
    : Promise.resolve();

  // --- for the tests ---
  window.fxPage = {
    ready: () => ready.then(() => opened).then(() => true),
    flavour,
    threads,
    start,
    playing: () => playing,
    module: () => Module,
    inputPath: () => inputPath,
    open: openEntries,
    key: (vk) => Module._fx_key(vk, 0),
    moment: () => Module._fx_moment(),
    firstMoment: () => Module._fx_first_moment(),
    // performance.now() of: the engine loaded, the last start, its first frame.
    timings: () => ({ ready: readyAt, start: startAt, firstFrame: Module._fx_first_frame_ms() }),
    show: (frame) => Module._fx_show(frame),
    reloads: () => [Module._fx_reloads(), Module._fx_reload_failures()],
    voiceRunning: () => Module._fx_voice_running() === 1,
    lastSeek: () => Module.UTF8ToString(Module._fx_last_seek()),
    device: () => Module.UTF8ToString(Module._fx_device_name()),
    message: () => messageLine.textContent,
    // fxtool audio's render of `path` ("" for the embedded stream): the
    // SHA-256 of the WAV, or an error.
    async captureDigest(path, seconds) {
      await ready;
      const at = Module.ccall("fx_capture", "number", ["string", "number"], [path, Math.ceil(seconds * 60)]);
      if (!at) return { error: Module.UTF8ToString(Module._fx_last_error()) };
      const wav = Module.HEAPU8.slice(at, at + Module._fx_captured_size());
      const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", wav));
      return { sha256: [...hash].map((b) => b.toString(16).padStart(2, "0")).join(""), bytes: wav.length };
    },
    // The live path: stops the engine's writes, lets the worklet play the
    // ring empty, and gives both sides' count and digest.
    async audioCheck() {
      Module._fx_audio_hold(1);
      afterFill();
      const r = ring();
      for (let i = 0; i < 200; ++i) {
        const rep = await audio.report();
        const written = Module.HEAPU32[r.written >> 2];
        if ((rep.frames >>> 0) === written) {
          Module._fx_audio_hold(0);
          return {
            engineChunks: Module._fx_audio_chunks(),
            engineDigest: Module._fx_audio_digest() >>> 0,
            workletFrames: rep.frames,
            workletDigest: rep.digest,
          };
        }
        await new Promise((res) => setTimeout(res, 20));
      }
      Module._fx_audio_hold(0);
      return { error: "the worklet did not drain the ring" };
    },
  };
})();
