"use strict";
// The game as an installed app: the names the build gave the large files, the service worker
// that keeps this version for offline play, and a fullscreen button where the browser has one.
// Runs before page.js and drop-eleven.js.
(function () {
  // The large files' names with their content hash, filled in by the build
  // (tools/web/finish-page.mjs); page.js looks them up in Module.locateFile.
  window.dropElevenFiles = /*@FILES*/ {} /*FILES@*/;

  // The worker installs this version in the background once the page has loaded. At each
  // start the browser looks for a newer sw.js by itself (Chromium within about a minute); a
  // newer version installs meanwhile, waits, and takes over at a start with no page of this
  // version open.
  if ("serviceWorker" in navigator && window.isSecureContext) {
    window.addEventListener("load", () => {
      navigator.serviceWorker.register("sw.js", { updateViaCache: "none" }).catch((error) => {
        // A site without the worker, or storage refused: the page plays on, online only.
        console.info("drop-eleven: no offline copy (" + error + ")");
      });
    });
  }

  const root = document.documentElement;
  const canvas = document.getElementById("canvas");
  if (!canvas || !document.fullscreenEnabled || typeof root.requestFullscreen !== "function") return;
  // An app the system already shows full screen needs no button.
  const installedFullscreen = window.matchMedia && window.matchMedia("(display-mode: fullscreen)");

  const button = document.createElement("button");
  button.id = "fullscreen";
  button.type = "button";
  const icon = (d) => '<svg viewBox="0 0 24 24" width="100%" height="100%" aria-hidden="true">' +
    '<path fill="none" stroke="#e8ecf6" stroke-width="2.2" stroke-linecap="round" d="' + d + '"/></svg>';
  const enter = icon("M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5");
  const leave = icon("M9 4v5H4M20 9h-5V4M15 20v-5h5M4 15h5v5");
  const size = 40;
  const margin = 8;
  Object.assign(button.style, {
    position: "fixed", zIndex: "2", boxSizing: "border-box", border: "none", borderRadius: "8px", background: "rgba(20, 26, 43, 0.55)", cursor: "pointer",
    touchAction: "manipulation", lineHeight: "0",
  });

  // Outside the view when the window leaves a bar beside or above it. Otherwise in the view's
  // bottom-left corner, left of where a banner ad shows (it spans x 120 to 960 of the view's
  // 1080) and below the save notice's band (to 136 of 1920 above the foot), smaller if need be.
  const corner = { width: 116, height: 130 };
  function place() {
    const view = canvas.getBoundingClientRect();
    const inBar = view.top >= size + 2 * margin || view.left >= size + 2 * margin;
    const scale = view.width / 1080;
    const room = Math.min(corner.width, corner.height) * scale;
    const gap = inBar ? margin : Math.max(2, Math.min(margin, room * 0.1));
    const side = inBar ? size : Math.max(24, Math.min(size, room - gap));
    button.style.width = button.style.height = side + "px";
    button.style.padding = Math.round(side / 5) + "px";
    button.style.left = (inBar ? margin : view.left + gap) + "px";
    button.style.top = (inBar ? margin : view.bottom - side - gap) + "px";
    const full = document.fullscreenElement != null;
    button.innerHTML = full ? leave : enter;
    button.setAttribute("aria-label", full ? "Leave full screen" : "Full screen");
    button.hidden = !full && !!(installedFullscreen && installedFullscreen.matches);
  }

  button.addEventListener("click", () => {
    const asked = document.fullscreenElement ? document.exitFullscreen()
      : root.requestFullscreen({ navigationUI: "hide" });
    if (asked && asked.catch) asked.catch((error) => console.warn("drop-eleven: " + error));
    canvas.focus();
  });
  document.addEventListener("fullscreenchange", place);
  window.addEventListener("resize", place);
  if (installedFullscreen && installedFullscreen.addEventListener)
    installedFullscreen.addEventListener("change", place);
  document.body.appendChild(button);
  place();
})();
