// Makes the browser build's page from emscripten's output, at build time:
//
//   node finish-page.mjs --web WEB_SOURCES --build BUILD_WEB --icons ICON_DIR
//                        [--brotli BROTLI] [--gzip GZIP]
//
// drop-eleven.js, .wasm and .data get copies named by their content hash (drop-eleven.<hash>.js),
// which a host may cache for good; index.html names the script's copy, install.js the other
// two, and sw.js lists every file of this version with its size and SHA-256 (the service worker
// keeps exactly these). Each text and binary file gets a .br and a .gz beside it (Debian's
// brotli and gzip), so a server sends it compressed without compressing it each time.
// BUILD_WEB/page-release.json says what was written. Files are written only when they change.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, readFileSync, readdirSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";

function fail(message) {
  console.error(`finish-page: ${message}`);
  process.exit(1);
}

const options = { brotli: "brotli", gzip: "gzip" };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const name = /^--(web|build|icons|brotli|gzip)$/.exec(argv[i]);
  if (!name || i + 1 >= argv.length) fail(`unknown or incomplete argument '${argv[i]}'`);
  options[name[1]] = argv[i + 1];
}
for (const needed of ["web", "build", "icons"]) if (!options[needed]) fail(`--${needed} is missing`);
const { web, build, icons } = options;

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
function writeIfChanged(file, bytes) {
  if (existsSync(file) && readFileSync(file).equals(Buffer.from(bytes))) return;
  writeFileSync(file, bytes);
}
// Replaces the one text between the markers, or stops: a page that no longer has its marker
// would otherwise ship without its file names.
function fill(text, start, end, value, what) {
  const from = text.indexOf(start);
  const to = text.indexOf(end);
  if (from < 0 || to < from || text.indexOf(start, from + 1) >= 0) fail(`${what}: no single ${start} ... ${end}`);
  return text.slice(0, from + start.length) + " " + value + " " + text.slice(to);
}

// The large files under their content hash; older builds' copies go.
const hashedNames = {};
const hashed = /^drop-eleven\.[0-9a-f]{16}\.(js|wasm|data)(\.br|\.gz)?$/;
const outputs = {};
for (const ext of ["wasm", "data", "js"]) {
  const source = join(build, `drop-eleven.${ext}`);
  if (!existsSync(source)) fail(`${source} is missing: link the game first`);
  outputs[ext] = readFileSync(source);
}
// The file packager writes a random id of the data into the script at every link (read only by
// a preload cache the page does not use); one made from the data keeps the script's name the
// same for the same game.
const uuid = sha256(outputs.data).slice(0, 32).replace(/^(.{8})(.{4})(.{4})(.{4})/, "$1-$2-$3-$4-");
const ids = outputs.js.toString("latin1").match(/"package_uuid":"[0-9a-f-]{36}"/g) || [];
if (ids.length > 1) fail("drop-eleven.js names more than one data package");
outputs.js = Buffer.from(outputs.js.toString("latin1").replace(/"package_uuid":"[0-9a-f-]{36}"/,
  `"package_uuid":"${uuid}"`), "latin1");
for (const ext of ["js", "wasm", "data"]) {
  const name = `drop-eleven.${sha256(outputs[ext]).slice(0, 16)}.${ext}`;
  hashedNames[`drop-eleven.${ext}`] = name;
  writeIfChanged(join(build, name), outputs[ext]);
}
const current = new Set(Object.values(hashedNames));
for (const entry of readdirSync(build)) {
  const match = hashed.exec(entry);
  if (match && !current.has(entry.replace(/\.(br|gz)$/, ""))) unlinkSync(join(build, entry));
}

// The page's own files, copied or filled in.
for (const file of ["page.css", "page.js", "manifest.webmanifest"])
  writeIfChanged(join(build, file), readFileSync(join(web, file)));
const iconFiles = {
  "icon.png": join(build, "icons", "128x128", "drop-eleven.png"),
  "icon-192.png": join(icons, "192x192", "drop-eleven.png"),
  "icon-512.png": join(icons, "512x512", "drop-eleven.png"),
  "icon-maskable-512.png": join(icons, "512x512", "drop-eleven-maskable.png"),
};
for (const [name, source] of Object.entries(iconFiles)) writeIfChanged(join(build, name), readFileSync(source));

const index = readFileSync(join(web, "index.html"), "utf8");
// The page names the game's script once, in quotes (where it loads it from).
const script = '"drop-eleven.js"';
if (index.split(script).length !== 2) fail(`index.html must name ${script} once`);
writeIfChanged(join(build, "index.html"), index.replace(script, `"${hashedNames["drop-eleven.js"]}"`));
writeIfChanged(join(build, "install.js"), fill(readFileSync(join(web, "install.js"), "utf8"),
  "/*@FILES*/", "/*FILES@*/", JSON.stringify(hashedNames), "install.js"));

// The version: every file the worker keeps, with what it must be.
const kept = ["index.html", "page.css", "page.js", "install.js", "manifest.webmanifest",
  ...Object.keys(iconFiles), ...Object.values(hashedNames)];
const files = kept.map((name) => {
  const bytes = readFileSync(join(build, name));
  return { name, bytes: bytes.length, sha256: sha256(bytes), immutable: current.has(name) };
});
const version = sha256(JSON.stringify(files)).slice(0, 16);
writeIfChanged(join(build, "sw.js"), fill(readFileSync(join(web, "sw.js"), "utf8"),
  "/*@RELEASE*/", "/*RELEASE@*/", JSON.stringify({ version, files }), "sw.js"));

// Precompressed copies, made again only when their file is newer.
const compressible = [...kept.filter((name) => !name.endsWith(".png")), "sw.js"];
const compressed = [];
for (const name of compressible) {
  const source = join(build, name);
  const made = statSync(source).mtimeMs;
  for (const [ext, make] of [
    [".br", (out) => execFileSync(options.brotli, ["--quality=11", "--force", "--no-copy-stat", "-o", out, source])],
    [".gz", (out) => writeFileSync(out, execFileSync(options.gzip, ["-9", "-n", "-c", source], { maxBuffer: 1 << 28 }))],
  ]) {
    const out = source + ext;
    if (!existsSync(out) || statSync(out).mtimeMs < made) {
      make(out);
      // brotli makes its output private; a web server's own user must read it.
      chmodSync(out, 0o644);
    }
    compressed.push({ name: name + ext, bytes: statSync(out).size });
  }
}

writeFileSync(join(build, "page-release.json"),
  JSON.stringify({ version, files, hashed: hashedNames, compressed }, null, 2) + "\n");
