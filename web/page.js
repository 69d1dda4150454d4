"use strict";
// The page around the game: what it is started with, the loading bar, the end of a run. Set up
// before drop-eleven.js loads, which reads window.Module.
(function () {
  const canvas = document.getElementById("canvas");
  const loading = document.getElementById("loading");
  const fill = document.getElementById("loading-fill");
  const loadingText = document.getElementById("loading-text");
  const ended = document.getElementById("ended");
  const endedText = document.getElementById("ended-text");

  // The command line comes from the address, e.g. ?args=--headless+--autoplay+--seed+7+--stats;
  // each arg= after it is one argument as it stands, spaces and all (?arg=--player-name&arg=Ada+L).
  const query = new URLSearchParams(location.search);
  const args = (query.get("args") || "").split(/\s+/).filter((word) => word.length > 0)
    .concat(query.getAll("arg"));

  // What the game printed and how it ended, for whoever checks the page (the tests do).
  const run = { args, lines: [], errors: [], running: false, exitStatus: null, persisted: false };
  window.dropEleven = run;

  window.Module = {
    canvas,
    arguments: args,
    print(line) {
      run.lines.push(line);
      console.log(line);
    },
    printErr(line) {
      run.errors.push(line);
      console.warn(line);
    },
    // emscripten reports the download of the packed assets as "text (done/total)".
    setStatus(status) {
      const progress = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(status || "");
      if (progress) fill.style.width = (100 * progress[1] / progress[2]).toFixed(0) + "%";
    },
    onRuntimeInitialized() {
      run.loadedMs = performance.now();
      fill.style.width = "100%";
      loading.hidden = true;
      run.running = true;
      canvas.focus();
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
      ended.hidden = false;
    },
    onAbort(what) {
      run.running = false;
      loading.hidden = false;
      loadingText.textContent = "The game could not start: " + what;
    },
  };

  document.getElementById("again").addEventListener("click", () => location.reload());
  // Keys reach the game only while it has focus; a tap gives it back.
  canvas.addEventListener("pointerdown", () => canvas.focus());
  // A long press is a held ball, not a menu.
  canvas.addEventListener("contextmenu", (event) => event.preventDefault());
  document.addEventListener("gesturestart", (event) => event.preventDefault());
})();
