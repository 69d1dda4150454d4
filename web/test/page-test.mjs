// Plays the browser build in a real headless Chromium: node page-test.mjs BUILD_WEB BUILD_NATIVE
// Serves BUILD_WEB on 127.0.0.1, plays the page by touch and by mouse, reloads it, hides it,
// and compares a headless autoplay run in the page with the native executable's. Prints the
// page's figures (load time, frames per second, wasm size) and writes them to
// BUILD_WEB/page-figures.json. Exits 1 on the first failed check, saying which.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync,
  writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";
import { serve } from "../serve.mjs";
import { boxOf, checkRun, dropByMouse, dropByTouch, expect, findChromium, freePort,
  gameState, openGame, read, seconds, setHidden, tapByTouch, touchElement, waitFor }
  from "./page-tools.mjs";
import { decodePng, distinctColours } from "./png.mjs";

const [webBuild = "build-web", nativeBuild = "build"] = process.argv.slice(2);
// The page's files from a server of the test's own: `fault(request, response, name, count)` may
// answer a request itself (count: how many requests of that file came before) and return true; every
// answer may be slowed to `bytesPerTick` every 10 ms. `sent` counts the bytes of the files'
// bodies sent so far, by file name; `counts` the requests.
async function faultyServer(folder, { fault = () => false, bytesPerTick = 0 } = {}) {
  const counts = new Map();
  const sent = new Map();
  const server = createHttpServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname).slice(1) || "index.html";
    const count = counts.get(name) || 0;
    counts.set(name, count + 1);
    if (fault(request, response, name, count)) return;
    let body;
    try {
      if (name.includes("/") || name.startsWith(".")) throw new Error("outside");
      body = readFileSync(join(folder, name));
    } catch {
      response.writeHead(404, { "Content-Type": "text/plain" });
      response.end("not found\n");
      return;
    }
    const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
      ".wasm": "application/wasm", ".png": "image/png", ".json": "application/json" };
    response.writeHead(200, { "Content-Type": types[extname(name)] || "application/octet-stream",
      "Content-Length": body.length, "Cache-Control": "no-store" });
    if (!bytesPerTick) {
      sent.set(name, (sent.get(name) || 0) + body.length);
      response.end(body);
      return;
    }
    let at = 0;
    const tick = setInterval(() => {
      const piece = body.subarray(at, at + bytesPerTick);
      at += piece.length;
      sent.set(name, (sent.get(name) || 0) + piece.length);
      if (at >= body.length) {
        clearInterval(tick);
        response.end(piece);
      } else {
        response.write(piece);
      }
    }, 10);
    response.on("close", () => clearInterval(tick));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { server, url: `http://127.0.0.1:${server.address().port}/`, counts, sent };
}

const { check, summary } = checkRun("page");

const figures = {};
const autoplayArgs = "--headless --autoplay --games 1 --seed 7 --no-ads --stats";
const comparedFields = ["frames", "games", "game_overs", "score", "best", "merges", "max_cost", "balls"];

const { server, url } = await serve(resolve(webBuild));
// A page's sound waits for the player's first gesture, as on a phone (headless Chromium would
// start it at once).
const browserArgs = ["--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--enable-unsafe-swiftshader",
  "--autoplay-policy=document-user-activation-required"];
const developerWords = /Aborted|RuntimeError|NetworkError|Error\b|wasm|fetch|undefined|\.js\b|\.data\b/i;
const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  args: browserArgs,
});

try {
  // A phone held upright: touch only, a high pixel ratio.
  const phone = await browser.newContext({
    viewport: { width: 412, height: 915 }, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true,
  });
  let autoplay;

  await check("a headless autoplay run in the page gives the native figures", async () => {
    const page = await openGame(phone, url, "?args=" + encodeURIComponent(autoplayArgs));
    const state = await waitFor(page, "the run to end and its saves to reach IndexedDB",
      (s) => s.exitStatus !== null && s.persisted, 300);
    expect(state.exitStatus === 0, `the run ended with status ${state.exitStatus}: ${state.errors.join(" | ")}`);
    const line = state.lines.find((text) => text.startsWith("{"));
    expect(line, `no figures printed; the page printed ${JSON.stringify(state.lines)}`);
    autoplay = JSON.parse(line);
    const data = mkdtempSync(join(tmpdir(), "drop-eleven-native-"));
    try {
      const native = spawnSync(join(nativeBuild, "drop-eleven"),
        [...autoplayArgs.split(" "), "--data-dir", data], { encoding: "utf8", timeout: 300000 });
      expect(native.status === 0, `the native run failed (${native.status}): ${native.stderr}`);
      const nativeFigures = JSON.parse(native.stdout.trim().split("\n").pop());
      for (const field of comparedFields)
        expect(autoplay[field] === nativeFigures[field],
          `${field}: ${autoplay[field]} in the page, ${nativeFigures[field]} natively`);
      expect(autoplay.game_overs === 1 && autoplay.best > 0, `no whole game: ${line}`);
    } finally {
      rmSync(data, { recursive: true, force: true });
    }
    await page.close();
  });

  let page;
  let touch;
  await check("a reload keeps the best score and the guide flag", async () => {
    expect(autoplay, "needs the autoplay run's best score");
    page = await openGame(phone, url);
    touch = await page.context().newCDPSession(page);
    const state = await waitFor(page, "a game to start", (s) => s.game && s.game.games >= 1, 60);
    figures.loadMs = Math.round(state.loadedMs);
    expect(state.game.best === autoplay.best,
      `best ${state.game.best} after the reload, ${autoplay.best} before`);
    const store = await read(page, () =>
      Module.FS.readFile("/home/web_user/.local/share/drop-eleven/preferences.store", { encoding: "utf8" }));
    expect(/GuideShowed/.test(store), `the guide flag is not in the kept store:\n${store}`);
  });

  await check("the sound starts with the first tap, by touch alone", async () => {
    expect(page, "needs the page");
    // A touch gives the page its gesture only as it ends, and the game takes the touch for
    // itself: no mouse event follows.
    const before = await gameState(page);
    expect(before.audio === "suspended", `the sound is ${before.audio} before any touch`);
    await tapByTouch(page, touch, 540, 1700);
    const after = await waitFor(page, "the sound to run", (s) => s.audio === "running", 5).catch(() => null);
    expect(after, `the sound is ${(await gameState(page)).audio} after a tap`);
  });

  await check("a player drops balls by touch, they merge and score", async () => {
    const before = (await gameState(page)).game;
    const columns = [540, 200, 880, 540, 360, 720, 200, 880, 540, 300, 780, 540];
    for (let i = 0; i < 24; ++i) {
      await dropByTouch(page, touch, columns[i % columns.length]);
      await seconds(0.7);
    }
    expect((await gameState(page)).audio === "running", "the sound stopped during the drops");
    const after = await waitFor(page, "a merge", (s) => s.game.merges > before.merges, 20);
    expect(after.game.balls >= before.balls + 10, `only ${after.game.balls - before.balls} balls dropped by 24 drags`);
    expect(after.game.score > before.score, "no score");
  });

  await check("the screen shows the game, not a blank canvas", async () => {
    const shot = decodePng(await page.locator("#canvas").screenshot());
    const colours = distinctColours(shot);
    writeFileSync(join(webBuild, "page-touch.png"), await page.screenshot());
    expect(colours > 50, `only ${colours} colours on the canvas`);
  });

  await check("frames run at the browser's pace, the main thread idle between them", async () => {
    // Script time (the game's wasm included) against the wall clock: a busy wait for the next
    // frame would keep it near 100 %. The rest of the renderer's time is the browser drawing
    // the canvas, in software here.
    await touch.send("Performance.enable");
    const metrics = async () => Object.fromEntries((await touch.send("Performance.getMetrics"))
      .metrics.map((metric) => [metric.name, metric.value]));
    const timing = () => read(page, () => ({ ...Module.dropElevenFrameTiming }));
    const first = await gameState(page), firstMetrics = await metrics(), firstTiming = await timing();
    const started = Date.now();
    await seconds(3);
    const last = await gameState(page), lastMetrics = await metrics(), lastTiming = await timing();
    const elapsed = (Date.now() - started) / 1000;
    const percent = (name) => Math.round((100 * (lastMetrics[name] - firstMetrics[name])) / elapsed);
    figures.framesPerSecond = Math.round((last.game.frame - first.game.frame) / elapsed);
    figures.scriptBusyPercent = percent("ScriptDuration");
    figures.rendererBusyPercent = percent("TaskDuration");
    figures.frameWorkMs = +((lastTiming.workMs - firstTiming.workMs) /
      (lastTiming.frames - firstTiming.frames)).toFixed(2);
    expect(figures.framesPerSecond >= 20, `${figures.framesPerSecond} frames per second`);
    expect(figures.scriptBusyPercent < 20, `scripts run ${figures.scriptBusyPercent} % of the time`);
  });

  await check("hiding the page pauses the game, silences it and writes its saves back", async () => {
    expect((await gameState(page)).game.time_scale === 1, "the game is not running before");
    await setHidden(page, true);
    await waitFor(page, "the game to pause, its sound to stop and its saves to reach IndexedDB",
      (s) => s.game.time_scale === 0 && s.persisted && s.audio === "suspended", 10);
    await setHidden(page, false);
    await waitFor(page, "the sound once shown again", (s) => s.audio === "running", 5);
    await seconds(0.5);
    const state = await gameState(page);
    expect(state.game.time_scale === 0, "the game runs again by itself once the page is shown");
    // Below the pause popup's panel, so that no button of it is touched.
    await dropByTouch(page, touch, 300, 1700);
    await seconds(0.5);
    expect((await gameState(page)).game.balls === state.game.balls, "a drop went through while paused");
  });

  await check("the game reads the browser's connection (test ads need one)", async () => {
    expect((await gameState(page)).game.reachable === true, "the game reads as offline in an online page");
    await phone.setOffline(true);
    const offline = (await gameState(page)).game.reachable;
    await phone.setOffline(false);
    expect(offline === false, "the game reads as online in an offline page");
  });

  await check("a second tab says it does not save, writes nothing, and takes over once the first closes",
    async () => {
      expect(autoplay, "needs the autoplay run's best score");
      const context = await browser.newContext({
        viewport: { width: 412, height: 915 }, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true,
      });
      try {
        // The first tab holds the saves and plays a whole game, headless, while the second starts.
        const first = await openGame(context, url, "?args=" + encodeURIComponent(autoplayArgs));
        await waitFor(first, "the first tab's game to start", (s) => s.running, 60);
        const second = await openGame(context, url, "?args=--no-ads");
        const logged = [];
        second.on("console", (message) => logged.push({ type: message.type(), text: message.text() }));
        let state = await waitFor(second, "the second tab's game to start", (s) => s.game && s.game.games >= 1, 60);
        expect(state.notice === "Open in another tab: this one doesn't save",
          `the second tab says ${JSON.stringify(state.notice)}`);
        expect(state.game.best === 0, `the second tab loaded best ${state.game.best}, not the fresh 0`);
        await waitFor(first, "the first tab's game to end and reach IndexedDB",
          (s) => s.exitStatus !== null && s.persisted, 300);
        // Hidden, the second tab writes nothing back: it would put what it loaded (no best
        // score) over what the first tab saved since.
        await setHidden(second, true);
        await seconds(1);
        expect(!(await gameState(second)).persisted, "the second tab wrote its saves to IndexedDB");
        await setHidden(second, false);

        await first.close();
        state = await waitFor(second, "the second tab to take over", (s) => s.notice === "", 20);
        expect(state.game.best === autoplay.best,
          `best ${state.game.best} after the take-over; the first tab saved ${autoplay.best}`);
        expect(logged.some((m) => m.type === "info" && m.text.includes("this one saves")),
          `no info line of the take-over: ${JSON.stringify(logged)}`);
        await setHidden(second, true);
        await waitFor(second, "the second tab's saves to reach IndexedDB", (s) => s.persisted, 10);
        // A third tab reads them, and is the one that waits now.
        const third = await openGame(context, url, "?args=--no-ads");
        const thirdState = await waitFor(third, "the third tab's game to start", (s) => s.game && s.game.games >= 1, 60);
        expect(thirdState.notice === "Open in another tab: this one doesn't save" &&
          thirdState.game.best === autoplay.best,
          `the third tab says ${JSON.stringify(thirdState.notice)} with best ${thirdState.game.best}`);
      } finally {
        await context.close();
      }
    });

  // A whole game played by touch at the browser's own pace (about two minutes), its frames as
  // long as the page's animation frames were, on a session the server issued. The server runs
  // with its default time bound and limits. The page on one origin, the server on another: the
  // browser asks the server first (CORS).
  await check("a game played by touch in the page is sent to the leaderboard server, played again and ranked",
    async () => {
      const serverData = mkdtempSync(join(tmpdir(), "drop-eleven-server-"));
      const port = await freePort();
      const base = `http://127.0.0.1:${port}`;
      const leaderboard = spawn(join(nativeBuild, "drop-eleven-server"),
        ["--host", "127.0.0.1", "--port", String(port), "--data-dir", serverData, "--workers", "2"],
        { stdio: ["ignore", "ignore", "inherit"] });
      const context = await browser.newContext({
        viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
      });
      try {
        for (let i = 0; ; ++i) {
          if (await fetch(base + "/v1/leaderboard").then(() => true, () => false)) break;
          expect(i < 100, "the leaderboard server did not start");
          await seconds(0.1);
        }
        // A first visit signs up and keeps sessions for the games to come.
        const sessionsFile = "/home/web_user/.local/share/drop-eleven/online-sessions";
        const first = await openGame(context, url, "?args=" +
          encodeURIComponent(`--no-ads --leaderboard-url ${base}`) +
          "&arg=--player-name&arg=" + encodeURIComponent("Web Zoë"));
        for (let i = 0; ; ++i) {
          const kept = await read(first, (file) => {
            try { return Module.FS.readFile(file, { encoding: "utf8" }); } catch { return ""; }
          }, sessionsFile);
          if (kept.trim().split("\n").length >= 3) break;
          expect(i < 300, `no sessions kept: ${JSON.stringify(kept)}; the page said ` +
            JSON.stringify((await gameState(first)).errors));
          await seconds(0.1);
        }
        await waitFor(first, "the sessions to reach IndexedDB", (s) => s.persisted, 30);
        await first.close();

        const game = await openGame(context, url, "?args=" +
          encodeURIComponent("--games 1 --no-ads --stats"));
        const touch = await game.context().newCDPSession(game);
        await waitFor(game, "a game to start", (s) => s.game && s.game.games >= 1, 60);
        let state = await gameState(game);
        for (let drops = 0; state.exitStatus === null; ++drops) {
          expect(drops < 1500, `no game over after ${drops} drops: ${JSON.stringify(state.game)}`);
          await tapByTouch(game, touch, 540 + ((drops % 3) - 1) * 20, 1020);
          await seconds(0.3);
          state = await gameState(game);
        }
        const said = [...state.lines, ...state.errors];
        expect(state.exitStatus === 0 && said.some((line) => line.includes("run sent, pending")),
          `the run was not sent (status ${state.exitStatus}): ${JSON.stringify(said)}`);
        const played = JSON.parse(state.lines.find((text) => text.startsWith("{")));
        expect(played.game_overs === 1 && played.score > 0, `no whole game: ${JSON.stringify(played)}`);
        // The board as another player reads it.
        const other = await (await fetch(base + "/v1/players", { method: "POST" })).json();
        const auth = { Authorization: `Bearer ${other.player}:${other.secret}` };
        let board;
        for (let i = 0; ; ++i) {
          board = await (await fetch(base + "/v1/leaderboard", { headers: auth })).json();
          if (board.entries && board.entries.length > 0) break;
          expect(i < 600, `the run was never ranked: ${JSON.stringify(board)}; the page ` +
            `said ${JSON.stringify(said.filter((line) => line.includes("online leaderboard")))}`);
          await seconds(0.1);
        }
        const [ranked] = board.entries;
        expect(board.entries.length === 1 && ranked.name === "Web Zoë" && ranked.score === played.score,
          `ranked ${JSON.stringify(board.entries)}, played ${played.score} as "Web Zoë"`);
      } finally {
        await context.close();
        leaderboard.kill();
        rmSync(serverData, { recursive: true, force: true });
      }
    });

  // A desktop browser, wider than tall: the view sits in the middle, played with the mouse.
  await check("a player drops balls with the mouse in a landscape window", async () => {
    const desktop = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const game = await openGame(desktop, url);
    await waitFor(game, "a game to start", (s) => s.game && s.game.games >= 1, 60);
    const box = await boxOf(game, "#canvas");
    expect(Math.abs(box.height - 720) < 2 && Math.abs(box.width - 405) < 2,
      `the view is ${box.width}x${box.height} in a 1280x720 window`);
    expect(await read(game, () => document.documentElement.scrollHeight <= innerHeight &&
      document.documentElement.scrollWidth <= innerWidth), "the page scrolls");
    // A right click on the view or on the bands beside it opens no menu of the browser's.
    await read(game, () => {
      window.menus = [];
      window.addEventListener("contextmenu", (event) => window.menus.push(event.defaultPrevented));
    });
    for (const x of [100, 640, 1180]) await game.mouse.click(x, 360, { button: "right" });
    const menus = await read(game, () => window.menus);
    expect(menus.length === 3 && menus.every((prevented) => prevented),
      `the browser's menu was let open: ${JSON.stringify(menus)}`);
    await seconds(1);
    await game.mouse.click(640, 360);  // the first-run guide
    const before = (await gameState(game)).game;
    for (let i = 0; i < 10; ++i) {
      await dropByMouse(game, [200, 880, 540, 360, 720][i % 5]);
      await seconds(0.7);
    }
    const after = (await gameState(game)).game;
    expect(after.balls >= before.balls + 5, `only ${after.balls - before.balls} balls dropped by 10 mouse drags`);
    writeFileSync(join(webBuild, "page-mouse.png"), await game.screenshot());
    await desktop.close();
  });
  // Found on the phone, which kept its saves: what a failing IndexedDB is asked for below.
  let savesDatabase;
  await check("the saves live in one IndexedDB database", async () => {
    const probe = await openGame(phone, url, "?args=--no-ads");
    await waitFor(probe, "a game to start", (s) => s.game && s.game.games >= 1, 60);
    const names = await read(probe, async () => (await indexedDB.databases()).map((db) => db.name));
    savesDatabase = names.find((name) => name.includes("drop-eleven"));
    expect(savesDatabase, `the databases are ${JSON.stringify(names)}`);
    await probe.close();
  });
  await phone.close();

  // A page whose saves cannot be kept plays all the same, and says so.
  const cannotSave = "Your progress can't be saved in this browser.";
  const playsByTouch = async (game) => {
    const touch = await game.context().newCDPSession(game);
    const state = await waitFor(game, "a game to start", (s) => s.game && s.game.games >= 1, 30);
    for (let i = 0; i < 6; ++i) {
      await dropByTouch(game, touch, [200, 880, 540][i % 3]);
      await seconds(0.7);
    }
    const after = await gameState(game);
    expect(after.game.balls >= state.game.balls + 3, `only ${after.game.balls - state.game.balls} balls dropped`);
    expect(after.notice === cannotSave, `the game says ${JSON.stringify(after.notice)}`);
  };
  const phoneSettings = { viewport: { width: 412, height: 915 }, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true };

  await check("with site data blocked, the game starts, plays and says it cannot save", async () => {
    // The browser's own setting ("block cookies and site data"): IndexedDB and the locks
    // between tabs both refuse the page.
    const profile = mkdtempSync(join(tmpdir(), "drop-eleven-blocked-"));
    mkdirSync(join(profile, "Default"));
    writeFileSync(join(profile, "Default", "Preferences"),
      JSON.stringify({ profile: { default_content_setting_values: { cookies: 2 } } }));
    const blocked = await chromium.launchPersistentContext(profile, {
      executablePath: findChromium(), headless: true, args: browserArgs, ...phoneSettings });
    try {
      const game = await openGame(blocked, url, "?args=--no-ads");
      const refused = await read(game, () => navigator.locks.query().then(() => "", String));
      expect(refused, "the profile does not block site data");
      await playsByTouch(game);
    } finally {
      await blocked.close();
      rmSync(profile, { recursive: true, force: true });
    }
  });

  await check("with IndexedDB failing, the game starts, plays and says it cannot save", async () => {
    expect(savesDatabase, "needs the saves' database name");
    const context = await browser.newContext(phoneSettings);
    try {
      // Another page of the site holds the saves' database at a later version: opening it
      // fails (VersionError), as an upgraded or damaged database does.
      const other = await context.newPage();
      await other.goto(url + "icon.png");
      await read(other, (name) => new Promise((done, fail) => {
        const request = indexedDB.open(name, 1000);
        request.onsuccess = () => { window.held = request.result; done(); };
        request.onerror = () => fail(request.error);
      }), savesDatabase);
      await playsByTouch(await openGame(context, url, "?args=--no-ads"));
    } finally {
      await context.close();
    }
  });

  // Each fault hits every request of its file until the network is back, just before RETRY.
  const downloadFaults = [
    { name: "the wasm cut off mid-way", file: /^drop-eleven.*\.wasm$/, answer(response, body) {
      response.writeHead(200, { "Content-Type": "application/wasm", "Content-Length": body.length });
      response.write(body.subarray(0, body.length >> 1));
      setTimeout(() => response.socket.destroy(), 200);
    } },
    { name: "the data not found", file: /^drop-eleven.*\.data$/, answer(response) {
      response.writeHead(404, { "Content-Type": "text/plain" });
      response.end("not found\n");
    } },
  ];
  for (const fault of downloadFaults) {
    await check(`${fault.name}: the page says why in a player's words, and RETRY loads the game`, async () => {
      let broken = true;
      const files = await faultyServer(resolve(webBuild), {
        fault(request, response, name) {
          if (!broken || !fault.file.test(name)) return false;
          fault.answer(response, readFileSync(join(webBuild, name)));
          return true;
        },
      });
      const context = await browser.newContext(phoneSettings);
      try {
        const game = await openGame(context, files.url);
        const touch = await context.newCDPSession(game);
        const state = await waitFor(game, "the page to say why", (s) => s.retry, 30);
        expect(state.said.length > 0 && !developerWords.test(state.said), `the page says ${JSON.stringify(state.said)}`);
        expect(!state.running, "the game runs");
        broken = false;
        await touchElement(game, touch, "#retry");
        await waitFor(game, "the game after RETRY", (s) => s.game && s.game.games >= 1 && !s.loading && !s.retry, 60);
      } finally {
        await context.close();
        files.server.close();
      }
    });
  }

  await check("the loading bar follows every byte of the game's files, and stays until a frame is drawn",
    async () => {
      // About 1.6 MB/s a file, so that the bar is read many times on the way.
      const files = await faultyServer(resolve(webBuild), { bytesPerTick: 16384 });
      const context = await browser.newContext(phoneSettings);
      try {
        const game = await context.newPage();
        // What the game had drawn when the loading screen went.
        await game.addInitScript(() => document.addEventListener("DOMContentLoaded", () => {
          const cover = document.getElementById("loading");
          new MutationObserver(() => {
            if (!cover.hidden || window.coverGone) return;
            const state = Module._drop_eleven_page_state;
            window.coverGone = { frame: state ? JSON.parse(Module.UTF8ToString(state())).frame : null };
          }).observe(cover, { attributes: true });
        }));
        await game.goto(files.url);
        const gameFile = (name) => /^drop-eleven.*\.(js|wasm|data)$/.test(name);
        const sentSoFar = () => [...files.sent].reduce((sum, [name, bytes]) => sum + (gameFile(name) ? bytes : 0), 0);
        const samples = [];
        for (let i = 0; ; ++i) {
          const sent = sentSoFar();
          const bar = await read(game, () => ({
            percent: Number(document.getElementById("loading-bar").getAttribute("aria-valuenow")),
            total: window.dropEleven.totalBytes, started: !!window.dropEleven.running }));
          samples.push({ sent, ...bar });
          if (bar.started) break;
          expect(i < 600, `no start after 30 s: ${JSON.stringify(samples.slice(-3))}`);
          await seconds(0.05);
        }
        const sizes = [...files.counts.keys()].filter(gameFile)
          .reduce((sum, name) => sum + statSync(join(webBuild, name)).size, 0);
        const last = samples[samples.length - 1];
        expect(last.total === sizes, `the bar counts ${last.total} bytes of ${sizes}`);
        for (const sample of samples) {
          // The bytes sent a moment after the bar was read are on their way to it.
          expect(sample.percent <= Math.ceil((100 * sample.sent) / sizes) + 2,
            `the bar shows ${sample.percent} % when ${sample.sent} of ${sizes} bytes were sent`);
        }
        const between = new Set(samples.map((s) => s.percent).filter((p) => p > 5 && p < 95));
        expect(between.size >= 5, `the bar went ${JSON.stringify(samples.map((s) => s.percent))}`);
        expect(samples.every((s, i) => i === 0 || s.percent >= samples[i - 1].percent), "the bar went back");
        const gone = await waitFor(game, "the loading screen to go", (s) => !s.loading, 30)
          .then(() => read(game, () => window.coverGone));
        expect(gone && gone.frame >= 1, `the loading screen went at ${JSON.stringify(gone)}`);
      } finally {
        await context.close();
        files.server.close();
      }
    });
} finally {
  await browser.close();
  server.close();
}

const wasm = readFileSync(join(webBuild, "drop-eleven.wasm"));
figures.wasmBytes = wasm.length;
figures.wasmGzipBytes = gzipSync(wasm, { level: 9 }).length;
writeFileSync(join(webBuild, "page-figures.json"), JSON.stringify(figures, null, 2) + "\n");
console.log(`page figures: load ${figures.loadMs} ms, ${figures.framesPerSecond} frames/s, ` +
  `${figures.frameWorkMs} ms of game work a frame, scripts ${figures.scriptBusyPercent} % and the ` +
  `renderer ${figures.rendererBusyPercent} % busy, wasm ` +
  `${(figures.wasmBytes / 1e6).toFixed(2)} MB (${(figures.wasmGzipBytes / 1e6).toFixed(2)} MB gzipped)`);
process.exit(summary());
