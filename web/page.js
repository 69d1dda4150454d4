"use strict";
// The page around the game: what it is started with, the download of its files with the
// loading bar, what the player is told when that fails, the sound, the end of a run.
(function () {
  const canvas = document.getElementById("canvas");
  const loading = document.getElementById("loading");
  const bar = document.getElementById("loading-bar");
  const fill = document.getElementById("loading-fill");
  const loadingText = document.getElementById("loading-text");
  const retry = document.getElementById("retry");
  const ended = document.getElementById("ended");
  const endedText = document.getElementById("ended-text");

  // The command line comes from the address, e.g. ?args=--headless+--autoplay+--seed+7+--stats;
  // each arg= after it is one argument as it stands, spaces and all (?arg=--player-name&arg=Ada+L).
  const query = new URLSearchParams(location.search);
  const args = (query.get("args") || "").split(/\s+/).filter((word) => word.length > 0)
    .concat(query.getAll("arg"));

  // What the game printed and how it ended, for whoever checks the page (the tests do).
  const run = {
    args, lines: [], errors: [], running: false, exitStatus: null, persisted: false,
    loadedBytes: 0, totalBytes: 0, problem: null, drawn: false,
  };
  window.dropEleven = run;

  window.Module = {
    canvas,
    arguments: args,
    // The build names the large files by their content hash (install.js holds the names).
    locateFile(path, prefix) {
      const files = window.dropElevenFiles || {};
      return prefix + (Object.prototype.hasOwnProperty.call(files, path) ? files[path] : path);
    },
    print(line) {
      run.lines.push(line);
      console.log(line);
    },
    printErr(line) {
      run.errors.push(line);
      if (/^info: /.test(line)) console.info(line);
      else console.warn(line);
    },
    onRuntimeInitialized() {
      // emscripten keeps its own copies.
      delete Module.wasmBinary;
      delete Module.getPreloadedPackage;
      URL.revokeObjectURL(source);
      run.loadedMs = performance.now();
      run.running = true;
      canvas.focus();
    },
    // The game drew its first frame (or, headless, runs): the canvas shows it from now on.
    onFirstFrame() {
      run.drawn = true;
      run.drawnMs = performance.now();
      loading.hidden = true;
    },
    // The saves reached IndexedDB; a run's last write-back comes after its end.
    onSavesPersisted() {
      run.persisted = true;
    },
    onExit(status) {
      run.running = false;
      run.persisted = false;
      run.exitStatus = status;
      const last = run.errors.length > 0 ? run.errors[run.errors.length - 1] : "";
      endedText.textContent = status === 0 ? "Thanks for playing." : last || "The game stopped.";
      loading.hidden = true;
      ended.hidden = false;
    },
    onAbort(what) {
      console.error("drop-eleven: aborted: " + what);
      run.running = false;
      fail(run.drawn ? "stopped" : "start");
    },
  };

  // --- Loading -----------------------------------------------------------------------------

  // What the player reads, by what went wrong; the console keeps the details.
  const problems = {
    offline: "You're offline. Connect to the internet, then try again.",
    network: "The download was cut off. Check your connection, then try again.",
    stalled: "The download stopped. Check your connection, then try again.",
    missing: "The game's files could not be found on this site. Try again later.",
    server: "The site could not send the game just now. Try again in a moment.",
    start: "The game could not start on this device. Try again, or try another browser.",
    slow: "The game is taking too long to start. Try again.",
    stopped: "The game stopped unexpectedly. Try again.",
  };
  // Without a byte for this long, a download has stalled; no download may take longer in all.
  const stallMs = 20000;
  const downloadMs = 10 * 60 * 1000;
  // From the files in hand to the first frame; the saves' own waits are shorter.
  const startMs = 60000;
  // No file of the game is near this; a larger answer is not the game.
  const maxBytes = 64 * 1024 * 1024;

  const located = (name) => (typeof Module.locateFile === "function" ? Module.locateFile(name, "") : name);
  const codeLink = document.getElementById("game-code");
  const files = [
    { name: "drop-eleven.js", url: () => (codeLink && codeLink.getAttribute("href")) || "drop-eleven.js" },
    { name: "drop-eleven.wasm", url: () => located("drop-eleven.wasm") },
    { name: "drop-eleven.data", url: () => located("drop-eleven.data") },
  ];
  // A compressed answer says only its compressed length, and a download counts what it holds:
  // the build may give the files' own sizes (window.dropElevenFileBytes, by plain name), or
  // such a file counts as its compressed length, reached at once when it is all in.
  function sizeOf(file) {
    const sizes = window.dropElevenFileBytes;
    const size = sizes && Object.prototype.hasOwnProperty.call(sizes, file.name) ? sizes[file.name] : 0;
    return Number.isSafeInteger(size) && size > 0 && size <= maxBytes ? size : 0;
  }
  let started = false;
  let source = null;
  let startWatch = null;

  // Each file weighs its size in bytes on the bar (`weight`, 0 while unknown), of which `got`
  // are in.
  function showProgress() {
    const got = files.reduce((sum, file) => sum + (file.got || 0), 0);
    const known = files.every((file) => file.weight > 0);
    const total = files.reduce((sum, file) => sum + Math.max(file.weight || 0, file.got || 0), 0);
    run.loadedBytes = got;
    run.totalBytes = known ? total : 0;
    // Counted once every file has answered; one of no stated size holds the bar short of full.
    const done = files.every((file) => file.done);
    const answered = files.every((file) => file.answered);
    const share = done ? 1 : answered && total > 0 ? Math.min(known ? 1 : 0.95, got / total) : 0;
    const percent = Math.floor(100 * share);
    fill.style.width = percent + "%";
    bar.setAttribute("aria-valuenow", String(percent));
  }

  function fail(kind) {
    if (run.problem) return;
    run.problem = kind;
    clearTimeout(startWatch);
    loadingText.textContent = problems[kind];
    ended.hidden = true;
    loading.hidden = false;
    loading.classList.add("failed");
    retry.hidden = false;
  }

  // One file, counted as it comes; rejects with the kind of problem, never hangs. `attempt`
  // stops it when another file of the same attempt failed.
  async function download(file, attempt) {
    const controller = new AbortController();
    let why = null;
    const stop = (kind) => {
      why = why || kind;
      controller.abort();
    };
    attempt.addEventListener("abort", () => stop("cancelled"));
    let stall = setTimeout(() => stop("stalled"), stallMs);
    const whole = setTimeout(() => stop("stalled"), downloadMs);
    try {
      const response = await fetch(file.url(), { signal: controller.signal });
      if (!response.ok) {
        console.error(`drop-eleven: ${file.url()}: HTTP ${response.status}`);
        throw response.status === 404 || response.status === 410 ? "missing" : "server";
      }
      const stated = Number(response.headers.get("Content-Length"));
      const length = Number.isSafeInteger(stated) && stated > 0 && stated <= maxBytes ? stated : 0;
      // A compressed answer's length is not the length of what it holds.
      const plain = !response.headers.get("Content-Encoding");
      const exact = plain ? length : 0;
      const hinted = exact || sizeOf(file);
      file.weight = hinted || length;
      file.answered = true;
      const reader = response.body.getReader();
      const chunks = [];
      file.loaded = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        file.loaded += value.length;
        if (hinted || !file.weight) file.got = hinted ? Math.min(file.loaded, hinted) : file.loaded;
        if (file.loaded > maxBytes || (exact && file.loaded > exact)) {
          console.error(`drop-eleven: ${file.url()}: more bytes than announced`);
          throw "server";
        }
        chunks.push(value);
        clearTimeout(stall);
        stall = setTimeout(() => stop("stalled"), stallMs);
        showProgress();
      }
      if (exact && file.loaded !== exact) throw "network";
      const bytes = new Uint8Array(file.loaded);
      let at = 0;
      for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.length;
      }
      file.weight = file.weight || file.loaded;
      file.got = file.weight;
      file.buffer = bytes.buffer;
      file.done = true;
      showProgress();
    } catch (error) {
      file.loaded = file.got = 0;
      file.answered = false;
      showProgress();
      if (typeof error === "string") throw error;
      console.error(`drop-eleven: ${file.url()}: ${why || error}`);
      throw why || (navigator.onLine === false ? "offline" : "network");
    } finally {
      clearTimeout(stall);
      clearTimeout(whole);
    }
  }

  // The game's own script, run once its files are all here: emscripten takes the wasm and the
  // packed data from Module instead of fetching them itself (it throws from an event handler
  // on a failed download, and then waits for ever).
  function startGame() {
    started = true;
    const [code, wasm, data] = files.map((file) => file.buffer);
    for (const file of files) file.buffer = null;
    Module.wasmBinary = wasm;
    Module.getPreloadedPackage = () => data;
    const script = document.createElement("script");
    source = URL.createObjectURL(new Blob([code], { type: "text/javascript" }));
    script.src = source;
    script.onerror = () => fail("start");
    startWatch = setTimeout(() => {
      if (!run.drawn && run.exitStatus === null) fail("slow");
    }, startMs);
    document.body.appendChild(script);
  }

  async function load() {
    run.problem = null;
    loading.classList.remove("failed");
    retry.hidden = true;
    loadingText.textContent = "Loading…";
    const attempt = new AbortController();
    try {
      await Promise.all(files.filter((file) => !file.done).map((file) => download(file, attempt.signal)));
    } catch (kind) {
      // The first failure stops the rest; RETRY fetches only what is missing.
      attempt.abort();
      fail(kind);
      return;
    }
    startGame();
  }

  retry.addEventListener("click", () => {
    // A runtime that started once cannot start again in this page.
    if (started) location.reload();
    else load();
  });
  // The game's script failing before its first frame.
  window.addEventListener("error", (event) => {
    if (started && !run.drawn && event.filename === source) {
      console.error("drop-eleven: " + event.message);
      fail("start");
    }
  });
  showProgress();
  load();

  // --- Sound -------------------------------------------------------------------------------

  // Browsers let a page's audio start only in answer to a gesture, and a touch is one only
  // when it ends (emscripten listens for touchstart, once). So every gesture tries again until
  // the sound runs. A hidden page is silent, and sounds again once shown.
  const audio = () => (Module.SDL2 && Module.SDL2.audioContext) || null;
  function resumeAudio() {
    const context = audio();
    if (context && context.state === "suspended" && !document.hidden)
      context.resume().catch(() => {});
  }
  for (const type of ["pointerup", "touchend", "click", "keydown"])
    window.addEventListener(type, resumeAudio, { capture: true, passive: true });
  document.addEventListener("visibilitychange", () => {
    const context = audio();
    if (!context) return;
    if (document.hidden) context.suspend().catch(() => {});
    else resumeAudio();
  });

  // --- Input -------------------------------------------------------------------------------

  document.getElementById("again").addEventListener("click", () => location.reload());
  // Keys reach the game only while it has focus; a tap gives it back.
  canvas.addEventListener("pointerdown", () => canvas.focus());
  // A long press is a held ball, not a menu; nor is a right click anywhere on the page.
  document.addEventListener("contextmenu", (event) => event.preventDefault(), { capture: true });
  document.addEventListener("gesturestart", (event) => event.preventDefault());
})();
