// The page as an installed, offline, fullscreen app, and what it costs to load, in a real
// headless Chromium: node install-test.mjs BUILD_WEB
//
// Serves a copy of BUILD_WEB's page (web/serve.mjs, and nginx with docs/hosting.md's block),
// checks the headers any host must send, Chromium's installability, a reload with the server
// gone that plays a whole game, a new version that waits for the old one's pages to close, the
// fullscreen button, and measures the bytes of a first and a second visit and the time to the
// first game over a 1.6 Mbit/s, 60 ms link. Writes the figures to BUILD_WEB/install-figures.json.
// Exits 1 on the first failed check, saying which.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync,
  symlinkSync, writeFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serve } from "../serve.mjs";
import { checkRun, expect, freePort, onPath, read, seconds, waitFor as waitForState }
  from "./page-tools.mjs";
import { decodePng } from "./png.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "..", "..");
const [webBuild = "build-web"] = process.argv.slice(2);
const build = resolve(webBuild);
const { check, summary } = checkRun("install");

// --- The page's files ----------------------------------------------------------------------

const release = JSON.parse(readFileSync(join(build, "page-release.json"), "utf8"));
const published = (info) => [...info.files.map((f) => f.name), "sw.js", ...info.compressed.map((f) => f.name)];

// A folder holding one version as a host would: the published files only.
function publish(from, info, to) {
  mkdirSync(to, { recursive: true });
  for (const name of published(info)) copyFileSync(join(from, name), join(to, name));
}

// Another version of the page, made by the build's own tool from the same game with one
// stylesheet rule more, which the page shows as --release-mark.
function buildVersionB(work) {
  const web = join(work, "web-b");
  const out = join(work, "build-b");
  mkdirSync(web, { recursive: true });
  mkdirSync(join(out, "icons", "128x128"), { recursive: true });
  for (const name of ["index.html", "page.js", "install.js", "sw.js", "manifest.webmanifest"])
    copyFileSync(join(repo, "web", name), join(web, name));
  writeFileSync(join(web, "page.css"), readFileSync(join(repo, "web", "page.css"), "utf8") +
    '\n:root { --release-mark: "B"; }\n');
  for (const ext of ["js", "wasm", "data"]) copyFileSync(join(build, `drop-eleven.${ext}`), join(out, `drop-eleven.${ext}`));
  copyFileSync(join(build, "icons", "128x128", "drop-eleven.png"), join(out, "icons", "128x128", "drop-eleven.png"));
  execFileSync(process.execPath, [join(repo, "tools", "web", "finish-page.mjs"), "--web", web, "--build", out,
    "--icons", join(build, "page-icons")], { stdio: "inherit" });
  return { folder: out, info: JSON.parse(readFileSync(join(out, "page-release.json"), "utf8")) };
}

// --- Reading the page without a gesture ----------------------------------------------------

// The page's own DevTools session, for what the protocol alone can say.
const sessions = new WeakMap();
async function cdp(page) {
  if (!sessions.has(page)) sessions.set(page, await page.context().newCDPSession(page));
  return sessions.get(page);
}

const stateExpression = `(() => {
  const run = window.dropEleven || {};
  const game = run.running && window.Module && Module._drop_eleven_page_state
    ? JSON.parse(Module.UTF8ToString(Module._drop_eleven_page_state())) : null;
  return { running: !!run.running, exitStatus: run.exitStatus ?? null, problem: run.problem ?? null,
    lines: run.lines || [], errors: run.errors || [], game,
    mark: getComputedStyle(document.documentElement).getPropertyValue("--release-mark").trim().replace(/"/g, "") };
})()`;

const waitFor = (page, what, predicate, timeoutSeconds, expression = stateExpression) =>
  waitForState(page, what, predicate, timeoutSeconds, (tab) => read(tab, expression));
const gameStarted = (s) => s.game && s.game.games >= 1;

// The service worker's registration as the page sees it, bounded.
const workerExpression = `(async () => {
  const registration = await Promise.race([navigator.serviceWorker.getRegistration(),
    new Promise((done) => setTimeout(done, 2000))]);
  return { active: !!(registration && registration.active), waiting: !!(registration && registration.waiting),
    installing: !!(registration && registration.installing),
    controlled: !!navigator.serviceWorker.controller, caches: await caches.keys() };
})()`;

// --- Headers every host must send ----------------------------------------------------------

function head(url, headers) {
  return new Promise((done, fail) => {
    const req = httpRequest(url, { method: "GET", headers, timeout: 10000 }, (response) => {
      let bytes = 0;
      response.on("data", (chunk) => (bytes += chunk.length));
      response.on("end", () => done({ status: response.statusCode, headers: response.headers, bytes }));
    });
    req.on("timeout", () => req.destroy(new Error(`${url}: no answer in 10 s`)));
    req.on("error", fail);
    req.end();
  });
}

async function checkHeaders(base, info) {
  const wasm = info.hashed["drop-eleven.wasm"];
  const data = info.hashed["drop-eleven.data"];
  const size = (name) => info.files.find((f) => f.name === name).bytes;
  const cases = [
    { path: "", accept: "gzip, deflate, br", type: /^text\/html/, encoding: "br", cache: "no-cache" },
    { path: "sw.js", accept: "br", type: /^text\/javascript/, encoding: "br", cache: "no-cache" },
    { path: "install.js", accept: "gzip", type: /^text\/javascript/, encoding: "gzip", cache: "no-cache" },
    { path: "manifest.webmanifest", accept: "br", type: /^application\/manifest\+json/, encoding: "br", cache: "no-cache" },
    { path: wasm, accept: "gzip, br", type: /^application\/wasm$/, encoding: "br", cache: "immutable" },
    { path: data, accept: "gzip", type: /^application\/octet-stream$/, encoding: "gzip", cache: "immutable" },
    { path: wasm, accept: "", type: /^application\/wasm$/, encoding: undefined, cache: "immutable", bytes: size(wasm) },
    { path: wasm, accept: "br;q=0, gzip", type: /^application\/wasm$/, encoding: "gzip", cache: "immutable" },
    { path: "icon-512.png", accept: "br", type: /^image\/png$/, encoding: undefined, cache: "no-cache", bytes: size("icon-512.png") },
  ];
  for (const c of cases) {
    const answer = await head(base + c.path, c.accept ? { "Accept-Encoding": c.accept } : {});
    const h = answer.headers;
    const where = `${c.path || "/"} (Accept-Encoding: ${c.accept || "none"})`;
    expect(answer.status === 200, `${where}: status ${answer.status}`);
    expect(c.type.test(h["content-type"] || ""), `${where}: Content-Type ${h["content-type"]}`);
    expect(h["content-encoding"] === c.encoding, `${where}: Content-Encoding ${h["content-encoding"]}, not ${c.encoding}`);
    expect((h["cache-control"] || "").includes(c.cache), `${where}: Cache-Control ${h["cache-control"]}`);
    if (c.cache === "immutable") expect(/max-age=31536000/.test(h["cache-control"]), `${where}: ${h["cache-control"]}`);
    if (c.encoding || c.path.endsWith(".wasm")) expect(/accept-encoding/i.test(h.vary || ""), `${where}: Vary ${h.vary}`);
    if (c.bytes !== undefined) expect(answer.bytes === c.bytes, `${where}: ${answer.bytes} bytes, not ${c.bytes}`);
    expect(h.etag, `${where}: no ETag`);
    const again = await head(base + c.path, { "Accept-Encoding": c.accept, "If-None-Match": h.etag });
    expect(again.status === 304 && again.bytes === 0, `${where}: asked again with its ETag: ${again.status}`);
  }
}

// --- The run -------------------------------------------------------------------------------

const work = mkdtempSync(join(tmpdir(), "drop-eleven-install-"));
chmodSync(work, 0o755);
const site = join(work, "site");
publish(build, release, site);
const executablePath = process.env.CHROMIUM || onPath(["chromium", "chromium-browser", "google-chrome"]);
if (!executablePath) throw new Error("no chromium on PATH: install Debian's chromium or set CHROMIUM");
const launchArgs = ["--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--enable-unsafe-swiftshader"];
const phone = { viewport: { width: 412, height: 915 }, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true };
const autoplay = "?args=" + encodeURIComponent("--headless --autoplay --games 1 --seed 7 --no-ads --stats");

// Our server, counting every byte it sends (headers included) on every connection.
let port = await freePort();
let host = null;
async function startServer() {
  const started = await serve(site, port);
  const sockets = new Set();
  let closedBytes = 0;
  started.server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => {
      closedBytes += socket.bytesWritten;
      sockets.delete(socket);
    });
  });
  host = { ...started, sockets, sent: () => closedBytes + [...sockets].reduce((n, s) => n + s.bytesWritten, 0) };
  return host;
}
async function stopServer() {
  for (const socket of host.sockets) socket.destroy();
  await new Promise((done) => host.server.close(done));
  host = null;
}
await startServer();
const url = host.url;

const figures = {};
const contexts = [];
async function persistentContext(options) {
  const folder = mkdtempSync(join(work, "profile-"));
  const context = await chromium.launchPersistentContext(folder, { executablePath, headless: true, args: launchArgs, ...options });
  contexts.push(context);
  return context;
}
async function open(context, address) {
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error(`  page error: ${error.message}`));
  await page.goto(address);
  return page;
}

try {
  await check("our server sends the types, encodings, cache lives and ETags a host must", async () => {
    await checkHeaders(url, release);
  });

  await check("the icons are the sizes the manifest says; the maskable one is opaque on the page's colour",
    async () => {
      const manifest = JSON.parse(readFileSync(join(site, "manifest.webmanifest"), "utf8"));
      expect(["standalone", "fullscreen"].includes(manifest.display) && manifest.orientation === "portrait" &&
        manifest.theme_color === "#141a2b", `manifest: ${JSON.stringify(manifest)}`);
      for (const icon of manifest.icons) {
        const png = decodePng(readFileSync(join(site, icon.src)));
        const side = Number(icon.sizes.split("x")[0]);
        expect(png.width === side && png.height === side, `${icon.src} is ${png.width}x${png.height}, not ${icon.sizes}`);
        const at = (x, y) => png.pixels.subarray((y * png.width + x) * png.channels, (y * png.width + x + 1) * png.channels);
        const corner = at(0, 0);
        const middle = at(side >> 1, side >> 1);
        if (icon.purpose === "maskable") {
          let opaque = true;
          for (let i = png.channels - 1; png.channels === 4 && i < png.pixels.length; i += 4) opaque &&= png.pixels[i] === 255;
          expect(opaque && corner[0] === 0x14 && corner[1] === 0x1a && corner[2] === 0x2b,
            `${icon.src}: corner ${[...corner]}, every pixel opaque: ${opaque}`);
          // The logo stays inside the safe circle: the colour all round its edge.
          const ring = [at(side >> 1, Math.round(side * 0.06)), at(Math.round(side * 0.94), side >> 1)];
          expect(ring.every((p) => p[0] === 0x14 && p[1] === 0x1a && p[2] === 0x2b),
            `${icon.src}: the logo reaches outside the safe circle`);
        } else {
          expect(png.channels === 4 && corner[3] === 0, `${icon.src}: the corner is not clear`);
        }
        expect(middle.some((v, i) => i < 3 && Math.abs(v - corner[i]) > 40), `${icon.src}: no logo in the middle`);
      }
    });

  // A first visit on a fresh profile: the page loads, the worker installs this version.
  const visitor = await persistentContext(phone);
  let page;
  await check("a first visit plays, installs the worker, and Chromium finds the page installable", async () => {
    const before = host.sent();
    page = await open(visitor, url);
    await waitFor(page, "a game to start", gameStarted, 60);
    const worker = await waitFor(page, "the service worker to be active", (w) => w.active && !w.installing, 60, workerExpression);
    expect(worker.caches.length === 1 && worker.caches[0] === `drop-eleven-${release.version}`,
      `caches ${JSON.stringify(worker.caches)}, version ${release.version}`);
    await seconds(1);
    figures.firstVisitBytes = host.sent() - before;
    expect(figures.firstVisitBytes <= 1.5e6, `a first visit took ${figures.firstVisitBytes} bytes (the page's budget: 1.5 MB)`);
    const { installabilityErrors } = await (await cdp(page)).send("Page.getInstallabilityErrors");
    expect(installabilityErrors.length === 0, `installability: ${JSON.stringify(installabilityErrors)}`);
    const manifest = await (await cdp(page)).send("Page.getAppManifest");
    expect(manifest.errors.length === 0, `manifest errors: ${JSON.stringify(manifest.errors)}`);
    const state = await read(page, stateExpression);
    expect(!state.errors.some((line) => /AudioClip|Font/i.test(line)),
      `the packed sounds or font did not load: ${JSON.stringify(state.errors)}`);
  });

  await check("the packed font has every character the game writes and the scripts of players' names", async () => {
    // The font as the running page has it, compared with the whole font by fontTools.
    const packed = await read(page, `(() => {
      const bytes = Module.FS.readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    })()`);
    const folder = mkdtempSync(join(work, "font-"));
    writeFileSync(join(folder, "packed.ttf"), Buffer.from(packed, "base64"));
    execFileSync(process.execPath, [join(repo, "tools", "web", "font-text.mjs"), join(folder, "game.txt"), join(repo, "src")]);
    const names = "Zoë Łukasz Ægir Đặng Nguyễn Ада Ωμέγα Ğül Şahin – “quoted” € ★";
    // Debian's fonttools is for Debian's own python.
    const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const missing = execFileSync(python, ["-c", `
import sys
from fontTools.ttLib import TTFont
whole = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").getBestCmap()
packed = TTFont(sys.argv[1]).getBestCmap()
wanted = open(sys.argv[2], encoding="utf-8").read().strip() + sys.argv[3]
print("".join(sorted({c for c in wanted if ord(c) in whole and ord(c) not in packed})))
`, join(folder, "packed.ttf"), join(folder, "game.txt"), names], { encoding: "utf8" }).trim();
    expect(missing === "", `the packed font lacks ${JSON.stringify(missing)}`);
  });

  await check("a second visit comes from the worker's copy", async () => {
    await page.close();
    const before = host.sent();
    page = await open(visitor, url);
    await waitFor(page, "a game to start", gameStarted, 60);
    const worker = await read(page, workerExpression);
    expect(worker.controlled, "the page is not served by the worker");
    // The browser's look for a new sw.js comes just after the page.
    await seconds(2);
    figures.secondVisitBytes = host.sent() - before;
    // What the browser's look for a new version costs, later: sw.js, asked as it asks for it.
    const look = await head(url + "sw.js", { "Accept-Encoding": "gzip, deflate, br", "Service-Worker": "script" });
    figures.updateCheckBytes = look.bytes + Object.entries(look.headers).reduce((n, [k, v]) => n + k.length + String(v).length + 4, 17);
    expect(figures.secondVisitBytes <= 50e3, `a second visit took ${figures.secondVisitBytes} bytes (budget: 50 kB)`);
    const state = await read(page, stateExpression);
    expect(!state.errors.some((line) => /AudioClip/.test(line)), `sounds: ${JSON.stringify(state.errors)}`);
  });

  await check("the fullscreen button sits outside the view's buttons and toggles fullscreen", async () => {
    const boxesExpression = `(() => {
      const b = document.getElementById("fullscreen"), c = document.getElementById("canvas");
      if (!b) return null;
      const r = b.getBoundingClientRect(), v = c.getBoundingClientRect();
      return { button: { x: r.x, y: r.y, w: r.width, h: r.height }, view: { x: v.x, y: v.y, w: v.width, h: v.height },
        hidden: b.hidden, full: !!document.fullscreenElement, label: b.getAttribute("aria-label") };
    })()`;
    const boxes = () => read(page, boxesExpression);
    let at = await boxes();
    expect(at && !at.hidden && at.button.w >= 32, `no fullscreen button: ${JSON.stringify(at)}`);
    // Upright phone: the bar above the view holds it.
    expect(at.button.y + at.button.h <= at.view.y, `the button covers the view: ${JSON.stringify(at)}`);
    await page.mouse.click(at.button.x + at.button.w / 2, at.button.y + at.button.h / 2);
    at = await waitFor(page, "fullscreen, and the button saying it leaves it",
      (s) => s && s.full && s.label === "Leave full screen", 5, boxesExpression);
    await page.mouse.click(at.button.x + at.button.w / 2, at.button.y + at.button.h / 2);
    await waitFor(page, "leaving fullscreen", (s) => s && !s.full && s.label === "Full screen", 5, boxesExpression);
    // A window of the view's own shape leaves no bar: the button goes in the view's bottom-left
    // corner, left of a banner ad's strip (x 120 to 960 of 1080, its top 131 above the foot)
    // and below the save notice's band (its foot 136 above the view's), far from the game's
    // buttons at the top.
    for (const size of [{ width: 360, height: 640 }, { width: 720, height: 1280 }]) {
      await page.setViewportSize(size);
      await seconds(0.3);
      at = await boxes();
      const toView = (x, y) => ({ x: (x - at.view.x) / at.view.w * 1080, y: (at.view.y + at.view.h - y) / at.view.h * 1920 });
      const topLeft = toView(at.button.x, at.button.y);
      const bottomRight = toView(at.button.x + at.button.w, at.button.y + at.button.h);
      expect(topLeft.x >= 0 && bottomRight.x <= 120 && topLeft.y <= 131 && bottomRight.y >= 0 && at.button.w >= 24,
        `in a ${size.width}x${size.height} window the button spans ${JSON.stringify([topLeft, bottomRight])} ` +
        "of the view (x right, y up from its foot)");
    }
    await page.setViewportSize(phone.viewport);
  });

  await check("a new version installs in the background and waits until no page of the old one is open",
    async () => {
      const b = buildVersionB(work);
      expect(b.info.version !== release.version, "the second version has the first one's number");
      await page.close();
      // Published over the old one, as a host does: the old version is gone from the server.
      for (const file of release.files) rmSync(join(site, file.name), { force: true });
      publish(b.folder, b.info, site);
      const first = await open(visitor, url);
      await waitFor(first, "a game to start", gameStarted, 60);
      // Chromium looks for a new sw.js about a minute after a page opens.
      const worker = await waitFor(first, "the new version to be installed and waiting", (w) => w.waiting, 150, workerExpression);
      expect(worker.caches.includes(`drop-eleven-${b.info.version}`) && worker.caches.includes(`drop-eleven-${release.version}`),
        `caches ${JSON.stringify(worker.caches)}`);
      const shown = await read(first, stateExpression);
      expect(shown.mark === "", `the page opened before the new version shows its files (${shown.mark})`);
      // A second page while the first is open: still the whole old version.
      const second = await open(visitor, url);
      const old = await waitFor(second, "a game to start", gameStarted, 60);
      expect(old.mark === "" && (await read(second, workerExpression)).waiting,
        `a page opened beside an old one got the new version's files (${old.mark})`);
      await second.close();
      await first.close();
      // No page of the old version open: the next start is the new version, the old copy gone.
      // (The browser lets the old worker go a moment after its last page closed; a page
      // opened within that moment is still the old version, whole.)
      let next;
      let state;
      for (let start = 0; ; ++start) {
        await seconds(1);
        next = await open(visitor, url);
        state = await waitFor(next, "a game to start", gameStarted, 60);
        if (state.mark === "B") break;
        expect(start < 5, `the starts after closing the old pages are not the new version: ` +
          JSON.stringify(await read(next, workerExpression)));
        await next.close();
      }
      const now = await waitFor(next, "the old copy to go", (w) => w.caches.length === 1, 10, workerExpression);
      expect(now.caches[0] === `drop-eleven-${b.info.version}` && now.controlled, `caches ${JSON.stringify(now.caches)}`);
      await next.close();
      // The first version back on the server for what follows.
      for (const name of published(b.info)) rmSync(join(site, name), { force: true });
      publish(build, release, site);
      page = await open(visitor, url);
    });

  await check("with the server gone and the browser offline, a reload plays a whole game", async () => {
    await stopServer();
    await visitor.setOffline(true);
    await page.close();
    page = await open(visitor, url + autoplay);
    const state = await waitFor(page, "the offline game to end", (s) => s.exitStatus !== null || s.problem, 300);
    expect(state.exitStatus === 0, `the offline run ended with ${state.exitStatus} (${state.problem}): ${state.errors.join(" | ")}`);
    const figuresLine = state.lines.find((line) => line.startsWith("{"));
    const played = figuresLine && JSON.parse(figuresLine);
    expect(played && played.game_overs === 1 && played.best > 0, `no whole game offline: ${figuresLine}`);
    await page.close();
    // And as a player opens it: the game starts, its sounds and font from the kept copy.
    page = await open(visitor, url);
    const windowed = await waitFor(page, "a game to start offline", gameStarted, 60);
    expect(!windowed.errors.some((line) => /AudioClip/.test(line)), `sounds offline: ${JSON.stringify(windowed.errors)}`);
    await page.close();
    await visitor.setOffline(false);
    await startServer();
  });

  await check("a first game within reach over a 1.6 Mbit/s, 60 ms link", async () => {
    const slow = await persistentContext(phone);
    const tab = slow.pages()[0] || (await slow.newPage());
    const session = await cdp(tab);
    await session.send("Network.enable");
    await session.send("Network.emulateNetworkConditions", { offline: false, latency: 60,
      downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8 });
    const before = host.sent();
    const started = Date.now();
    await tab.goto(url);
    await waitFor(tab, "a game to start", gameStarted, 120);
    figures.firstGameSeconds = +((Date.now() - started) / 1000).toFixed(1);
    figures.throttledPageBytes = host.sent() - before;
    await slow.close();
  });

  await check("nginx with docs/hosting.md's block sends the same and serves a game that plays", async () => {
    const nginx = onPath(["nginx"]);
    expect(nginx, "no nginx (Debian's nginx package)");
    const doc = readFileSync(join(repo, "docs", "hosting.md"), "utf8");
    const block = /```nginx\n([\s\S]*?)```/.exec(doc);
    expect(block, "docs/hosting.md has no nginx block");
    const prefix = join(work, "nginx");
    mkdirSync(join(prefix, "logs"), { recursive: true });
    // Debian's module lines name modules/ under the prefix, as its own /usr/share/nginx has.
    symlinkSync("/usr/lib/nginx/modules", join(prefix, "modules"));
    const nginxPort = await freePort();
    writeFileSync(join(prefix, "nginx.conf"), `
worker_processes 1;
pid ${prefix}/nginx.pid;
error_log ${prefix}/logs/error.log;
include /etc/nginx/modules-enabled/*.conf;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${prefix}/body;
  proxy_temp_path ${prefix}/proxy;
  fastcgi_temp_path ${prefix}/fastcgi;
  uwsgi_temp_path ${prefix}/uwsgi;
  scgi_temp_path ${prefix}/scgi;
  server {
    listen 127.0.0.1:${nginxPort};
    root ${site};
${block[1]}
  }
}
`);
    const server = spawn(nginx, ["-p", prefix, "-c", join(prefix, "nginx.conf"), "-g", "daemon off;"],
      { stdio: ["ignore", "ignore", "pipe"] });
    let said = "";
    server.stderr.on("data", (chunk) => (said += chunk));
    try {
      const base = `http://127.0.0.1:${nginxPort}/`;
      for (let i = 0; ; ++i) {
        if (await head(base, {}).then(() => true, () => false)) break;
        expect(i < 100 && server.exitCode === null, `nginx did not start: ${said}`);
        await seconds(0.1);
      }
      await checkHeaders(base, release);
      const context = await chromium.launch({ executablePath, headless: true, args: launchArgs })
        .then((browser) => browser.newContext(phone).then((c) => ({ browser, c })));
      try {
        const tab = await open(context.c, base + autoplay);
        const state = await waitFor(tab, "the game served by nginx to end", (s) => s.exitStatus !== null || s.problem, 300);
        expect(state.exitStatus === 0 && state.lines.some((line) => line.includes('"game_overs": 1')),
          `the game from nginx ended with ${state.exitStatus} (${state.problem}): ${JSON.stringify(state.lines.slice(-3))}`);
      } finally {
        await context.browser.close();
      }
    } finally {
      server.kill("SIGQUIT");
      await new Promise((done) => (server.exitCode !== null ? done() : server.once("exit", done)));
    }
  });
} finally {
  for (const context of contexts) await context.close().catch(() => {});
  if (host) await stopServer();
  rmSync(work, { recursive: true, force: true });
}

const wasm = release.compressed.find((f) => f.name === release.hashed["drop-eleven.wasm"] + ".br");
figures.wasmBytes = release.files.find((f) => f.name === release.hashed["drop-eleven.wasm"]).bytes;
figures.wasmBrotliBytes = wasm ? wasm.bytes : null;
figures.dataBytes = release.files.find((f) => f.name === release.hashed["drop-eleven.data"]).bytes;
writeFileSync(join(build, "install-figures.json"), JSON.stringify(figures, null, 2) + "\n");
const kb = (n) => (n === undefined ? "?" : `${(n / 1e3).toFixed(1)} kB`);
console.log(`install figures: first visit ${kb(figures.firstVisitBytes)}, second visit ${kb(figures.secondVisitBytes)} ` +
  `(and ${kb(figures.updateCheckBytes)} for the browser's later look for a new version), ` +
  `first game after ${figures.firstGameSeconds} s at 1.6 Mbit/s and 60 ms (${kb(figures.throttledPageBytes)}), wasm ` +
  `${kb(figures.wasmBytes)} (${kb(figures.wasmBrotliBytes)} brotli), data ${kb(figures.dataBytes)}`);
process.exit(summary());
