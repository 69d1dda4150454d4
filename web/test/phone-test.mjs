// A phone player's page: node phone-test.mjs BUILD_WEB
// On a phone-sized page by touch: a pinch on the held ball drops nothing; a few drops, then the
// page hidden and reloaded in the middle of the game, and the same game comes back where it
// stopped (the same balls, merges and score), paused, and plays on once resumed. Exits 1 on the
// first failed check, saying which.
import { resolve } from "node:path";
import { chromium } from "playwright-core";
import { serve } from "../serve.mjs";
import { Failure, expect, findChromium, gameState, openGame, read, seconds, setHidden,
  tapByTouch, viewPoint, waitFor } from "./page-tools.mjs";

const [webBuild = "build-web"] = process.argv.slice(2);

// What a game is, as the page shows it: the balls, merges and score of the game under way.
const board = (game) => ({ balls: game.balls, merges: game.merges, score: game.score });

const { server, url } = await serve(resolve(webBuild));
const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  args: ["--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--enable-unsafe-swiftshader"],
});
let failed = false;
try {
  const phone = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  const page = await openGame(phone, url);
  const touch = await phone.newCDPSession(page);
  await waitFor(page, "a game to start", (s) => s.game && s.game.games >= 1, 60);
  await seconds(1);
  await tapByTouch(page, touch, 540, 960);  // the first-run guide
  await seconds(1);

  // Two fingers on the held ball, the first lifted first: a pinch, not a drop.
  const pinchFrom = (await gameState(page)).game;
  const one = await viewPoint(page, 500, 1020);
  const two = await viewPoint(page, 640, 1100);
  await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [one] });
  await seconds(0.1);
  await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [one, two] });
  await seconds(0.1);
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [two] });
  await seconds(0.1);
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await seconds(1);
  const pinched = (await gameState(page)).game;
  expect(pinched.balls === pinchFrom.balls,
    `a pinch dropped ${pinched.balls - pinchFrom.balls} ball(s)`);
  console.log("ok   a pinch on the held ball drops nothing");
  for (let drop = 0; drop < 8; ++drop) {
    await tapByTouch(page, touch, [300, 780, 540, 420][drop % 4], 1020);
    await seconds(0.6);
  }
  // The page is hidden as a phone hides it before a reload or a discard: the game pauses and is
  // kept there, and the kept game reaches IndexedDB.
  await seconds(2);
  await setHidden(page, true);
  const hidden = await waitFor(page, "the game to pause and reach IndexedDB",
    (s) => s.game.time_scale === 0 && s.persisted, 20);
  expect(hidden.game.balls >= 5, `only ${hidden.game.balls} balls dropped`);
  const kept = await read(page, () => {
    try {
      return Module.FS.readFile("/home/web_user/.local/share/drop-eleven/game-in-progress",
        { encoding: "utf8" });
    } catch { return ""; }
  });
  expect(/^frames [1-9]\d*$/m.test(kept), `no game kept: ${JSON.stringify(kept.slice(0, 200))}`);

  await page.reload();
  const back = await waitFor(page, "the game played forward to where it stopped",
    (s) => s.lines.concat(s.errors).some((line) => line.includes("back where it stopped")), 60);
  await seconds(0.5);
  const resumed = (await gameState(page)).game;
  expect(resumed.time_scale === 0, "the game runs by itself after the reload, not paused");
  expect(JSON.stringify(board(resumed)) === JSON.stringify(board(hidden.game)),
    `the reloaded game is ${JSON.stringify(board(resumed))}, the one hidden ` +
    `${JSON.stringify(board(hidden.game))}; the page said ${JSON.stringify(back.errors.slice(-5))}`);

  // RESUME, then a drop goes through.
  await tapByTouch(page, touch, 540, 667);
  await waitFor(page, "the game to run again", (s) => s.game.time_scale === 1, 10);
  await tapByTouch(page, touch, 540, 1020);
  await waitFor(page, "a drop after the resume", (s) => s.game.balls > resumed.balls, 10);
  console.log(`ok   a reload mid-game comes back to the same game, paused, and plays on ` +
    `(${resumed.balls} balls, score ${resumed.score})`);
} catch (error) {
  failed = true;
  console.log(`FAIL a reload mid-game: ${error instanceof Failure ? error.message : error.stack}`);
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
