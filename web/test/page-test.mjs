// Plays the browser build in a real headless Chromium: node page-test.mjs BUILD_WEB BUILD_NATIVE
// Serves BUILD_WEB on 127.0.0.1, plays the page by touch and by mouse, reloads it, hides it,
// and compares a headless autoplay run in the page with the native executable's. Prints the
// page's figures (load time, frames per second, wasm size) and writes them to
// BUILD_WEB/page-figures.json. Exits 1 on the first failed check, saying which.
import { spawn, spawnSync } from "node:child_process";
import { accessSync, constants, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:net";
import { delimiter, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";
import { serve } from "../serve.mjs";
import { decodePng, distinctColours } from "./png.mjs";

const [webBuild = "build-web", nativeBuild = "build"] = process.argv.slice(2);
const seconds = (n) => new Promise((done) => setTimeout(done, n * 1000));

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch {}
    }
  }
  throw new Error("no chromium on PATH: install Debian's chromium or set CHROMIUM");
}

// A port of 127.0.0.1 nobody listens on.
function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.on("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

class Failure extends Error {}
function expect(condition, message) {
  if (!condition) throw new Failure(message);
}

async function waitFor(page, what, predicate, timeoutSeconds) {
  const until = Date.now() + timeoutSeconds * 1000;
  for (;;) {
    const state = await gameState(page);
    if (predicate(state)) return state;
    if (Date.now() > until)
      throw new Failure(`timed out after ${timeoutSeconds} s waiting for ${what}; the page shows ` +
        JSON.stringify(state));
    await seconds(0.1);
  }
}

// The running game's figures, as the page reads them from the game.
async function gameState(page) {
  return page.evaluate(() => {
    const run = window.dropEleven || {};
    const game = run.running && window.Module && Module._drop_eleven_page_state
      ? JSON.parse(Module.UTF8ToString(Module._drop_eleven_page_state())) : null;
    return { running: !!run.running, exitStatus: run.exitStatus ?? null, persisted: !!run.persisted,
      loadedMs: run.loadedMs ?? null, lines: run.lines || [], errors: run.errors || [], game };
  });
}

// Page coordinates of a point of the game's 1080x1920 view (y down).
async function viewPoint(page, x, y) {
  const box = await page.locator("#canvas").boundingBox();
  return { x: box.x + (x / 1080) * box.width, y: box.y + (y / 1920) * box.height };
}

// A drop: down at the middle of the container, along the top to `x`, release.
async function dropByMouse(page, x) {
  const from = await viewPoint(page, 540, 1020);
  const to = await viewPoint(page, x, 1020);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
}

async function dropByTouch(page, touch, x, y = 1020) {
  const from = await viewPoint(page, 540, y);
  const to = await viewPoint(page, x, y);
  await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [from] });
  for (let step = 1; step <= 6; ++step) {
    const at = { x: from.x + ((to.x - from.x) * step) / 6, y: from.y };
    await touch.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [at] });
    await seconds(0.02);
  }
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

async function tapByTouch(page, touch, x, y) {
  const at = await viewPoint(page, x, y);
  await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at] });
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

async function openGame(context, url, query = "") {
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error(`  page error: ${error.message}`));
  await page.goto(url + query);
  return page;
}

const checks = [];
// Each check builds on the ones before: after a failure the rest are skipped.
async function check(name, body) {
  if (checks.some((c) => !c.ok)) {
    checks.push({ name, ok: false });
    console.log(`skip ${name}`);
    return;
  }
  const started = Date.now();
  try {
    await body();
    checks.push({ name, ok: true });
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    checks.push({ name, ok: false });
    console.log(`FAIL ${name}: ${error instanceof Failure ? error.message : error.stack}`);
  }
}

const figures = {};
const autoplayArgs = "--headless --autoplay --games 1 --seed 7 --no-ads --stats";
const comparedFields = ["frames", "games", "game_overs", "score", "best", "merges", "max_cost", "balls"];

const { server, url } = await serve(resolve(webBuild));
const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  args: ["--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--enable-unsafe-swiftshader"],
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
    const store = await page.evaluate(() =>
      Module.FS.readFile("/home/web_user/.local/share/drop-eleven/preferences.store", { encoding: "utf8" }));
    expect(/GuideShowed/.test(store), `the guide flag is not in the kept store:\n${store}`);
  });

  await check("a player drops balls by touch, they merge and score", async () => {
    expect(page, "needs the page");
    // Browsers start a page's audio only after a gesture (headless Chromium does not wait for
    // one, so only the after is checked): the game's sound plays once tapped.
    const audio = () => page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext
      ? Module.SDL2.audioContext.state : "none");
    const before = (await gameState(page)).game;
    const columns = [540, 200, 880, 540, 360, 720, 200, 880, 540, 300, 780, 540];
    for (let i = 0; i < 24; ++i) {
      await dropByTouch(page, touch, columns[i % columns.length]);
      await seconds(0.7);
    }
    expect(await audio() === "running", `the audio is ${await audio()} after the taps`);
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
    const timing = () => page.evaluate(() => ({ ...Module.dropElevenFrameTiming }));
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

  await check("hiding the page pauses the game and writes its saves back", async () => {
    // Headless Chromium keeps every tab visible, so the page is told it is hidden the way a
    // browser tells it: document.hidden and a visibilitychange event.
    const setHidden = (hidden) => page.evaluate((value) => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
      Object.defineProperty(document, "visibilityState", { configurable: true,
        get: () => (value ? "hidden" : "visible") });
      window.dropEleven.persisted = false;
      document.dispatchEvent(new Event("visibilitychange"));
    }, hidden);
    expect((await gameState(page)).game.time_scale === 1, "the game is not running before");
    await setHidden(true);
    await waitFor(page, "the game to pause and its saves to reach IndexedDB",
      (s) => s.game.time_scale === 0 && s.persisted, 10);
    await setHidden(false);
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

  await check("a second tab plays without saving over the first one's saves", async () => {
    const second = await openGame(phone, url);
    const state = await waitFor(second, "a game to start", (s) => s.game && s.game.games >= 1, 60);
    expect(state.errors.some((line) => line.includes("another tab of the game")),
      `no word of the first tab; the second printed ${JSON.stringify(state.errors)}`);
    await second.close();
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
          const kept = await first.evaluate((file) => {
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
    const box = await game.locator("#canvas").boundingBox();
    expect(Math.abs(box.height - 720) < 2 && Math.abs(box.width - 405) < 2,
      `the view is ${box.width}x${box.height} in a 1280x720 window`);
    expect(await game.evaluate(() => document.documentElement.scrollHeight <= innerHeight &&
      document.documentElement.scrollWidth <= innerWidth), "the page scrolls");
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
  await phone.close();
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
const failed = checks.filter((c) => !c.ok).length;
console.log(failed === 0 ? `all ${checks.length} page checks passed` : `${failed} of ${checks.length} page checks failed`);
process.exit(failed === 0 ? 0 : 1);
