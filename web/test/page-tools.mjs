// What the page tests share: finding Chromium, reading the page as its own scripts would (no
// user gesture), the game's state, touches and clicks on the game's view, and a run of checks.
import { accessSync, constants } from "node:fs";
import { createServer } from "node:net";
import { delimiter, join } from "node:path";

export const seconds = (n) => new Promise((done) => setTimeout(done, n * 1000));

export class Failure extends Error {}
export function expect(condition, message) {
  if (!condition) throw new Failure(message);
}

// The first of `names` found on PATH (and the system's sbin folders), or null.
export function onPath(names) {
  for (const folder of [...(process.env.PATH || "").split(delimiter), "/usr/sbin", "/sbin"]) {
    for (const name of names) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch {}
    }
  }
  return null;
}

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  const found = onPath(["chromium", "chromium-browser", "google-chrome"]);
  if (!found) throw new Error("no chromium on PATH: install Debian's chromium or set CHROMIUM");
  return found;
}

// A port of 127.0.0.1 nobody listens on.
export function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.on("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

// Checks that build on one another: after a failure the rest are skipped. `summary` prints the
// tally and gives the exit status.
export function checkRun(noun) {
  const checks = [];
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
  function summary() {
    const failed = checks.filter((c) => !c.ok).length;
    console.log(failed === 0 ? `all ${checks.length} ${noun} checks passed`
      : `${failed} of ${checks.length} ${noun} checks failed`);
    return failed === 0 ? 0 : 1;
  }
  return { check, summary, checks };
}

// Runs `what` in the page as a script of its own would, without a user gesture (Playwright's
// page.evaluate and its locators count as one, and would let the page start its sound
// untouched): a function, called with `arg`, or an expression. Awaited.
const sessions = new WeakMap();
export async function read(page, what, arg = null) {
  if (!sessions.has(page)) sessions.set(page, await page.context().newCDPSession(page));
  const expression = typeof what === "function" ? `(${what})(${JSON.stringify(arg)})` : what;
  const { result, exceptionDetails } = await sessions.get(page).send("Runtime.evaluate", {
    expression, awaitPromise: true, returnByValue: true, userGesture: false });
  if (exceptionDetails)
    throw new Failure(`in the page: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
  return result.value;
}

// The running game's figures, as the page reads them from the game, and what the page shows.
export async function gameState(page) {
  return read(page, () => {
    const run = window.dropEleven || {};
    const module = window.Module || {};
    const text = (f) => (run.running && module[f] ? module.UTF8ToString(module[f]()) : null);
    const game = text("_drop_eleven_page_state");
    const audio = module.SDL2 && module.SDL2.audioContext;
    const loading = document.getElementById("loading");
    return { running: !!run.running, exitStatus: run.exitStatus ?? null, persisted: !!run.persisted,
      loadedMs: run.loadedMs ?? null, lines: run.lines || [], errors: run.errors || [],
      game: game && JSON.parse(game), notice: text("_drop_eleven_save_notice"),
      audio: audio ? audio.state : "none", loading: !!loading && !loading.hidden,
      said: document.getElementById("loading-text")?.textContent ?? "",
      retry: !!document.getElementById("retry") && !document.getElementById("retry").hidden };
  });
}

// Waits until `predicate` holds of what `state(page)` reads, at most `timeoutSeconds`. A page
// between two documents has nothing to read for a moment: that is waited through.
export async function waitFor(page, what, predicate, timeoutSeconds, state = gameState) {
  const until = Date.now() + timeoutSeconds * 1000;
  for (;;) {
    let seen;
    try {
      seen = await state(page);
    } catch (error) {
      if (!(error instanceof Failure) && !/context|navigat/i.test(String(error))) throw error;
    }
    if (seen !== undefined && predicate(seen)) return seen;
    if (Date.now() > until)
      throw new Failure(`timed out after ${timeoutSeconds} s waiting for ${what}; the page shows ` +
        JSON.stringify(seen));
    await seconds(0.1);
  }
}

// Headless Chromium keeps every tab visible, whatever is in front, minimised or frozen through
// the protocol, so the page is told it is hidden the way a browser tells it: document.hidden
// and a visibilitychange event.
export function setHidden(page, hidden) {
  return read(page, (value) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
    Object.defineProperty(document, "visibilityState", { configurable: true,
      get: () => (value ? "hidden" : "visible") });
    window.dropEleven.persisted = false;
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
}

// Where an element is on the page.
export function boxOf(page, selector) {
  return read(page, (query) => {
    const { x, y, width, height } = document.querySelector(query).getBoundingClientRect();
    return { x, y, width, height };
  }, selector);
}

// Page coordinates of a point of the game's 1080x1920 view (y down).
export async function viewPoint(page, x, y) {
  const box = await boxOf(page, "#canvas");
  return { x: box.x + (x / 1080) * box.width, y: box.y + (y / 1920) * box.height };
}

// A drop: down at the middle of the container, along the top to `x`, release.
export async function dropByMouse(page, x) {
  const from = await viewPoint(page, 540, 1020);
  const to = await viewPoint(page, x, 1020);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
}

export async function dropByTouch(page, touch, x, y = 1020) {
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

export async function tapByTouch(page, touch, x, y) {
  const at = await viewPoint(page, x, y);
  await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at] });
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

// A touch on the middle of an element of the page.
export async function touchElement(page, touch, selector) {
  const box = await boxOf(page, selector);
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at] });
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

export async function openGame(context, url, query = "") {
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error(`  page error: ${error.message}`));
  await page.goto(url + query);
  return page;
}
