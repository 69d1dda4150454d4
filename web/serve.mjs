// Serves the browser build on 127.0.0.1 only: node serve.mjs [folder] [port]. Port 0 takes
// any free one. Prints the page's address once it listens. Also imported by the tests.
//
// It sends what docs/hosting.md asks of any host: a file's precompressed .br or .gz copy when
// the browser takes that encoding (with Content-Encoding and Vary), the right types (wasm as
// application/wasm), a strong ETag per encoding and 304 for a copy the browser has, a year's
// cache life for the names that carry a content hash, and revalidation for every other name.
import { createHash } from "node:crypto";
import { createReadStream, promises as fs } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".png": "image/png",
};
// drop-eleven.<16 hex digits>.js/.wasm/.data: a new build gives a new name.
export const hashedName = /(^|\/)drop-eleven\.[0-9a-f]{16}\.(js|wasm|data)$/;
export const cacheForever = "public, max-age=31536000, immutable";
export const revalidate = "no-cache";

// Which encodings a request takes, by Accept-Encoding (q=0 refuses one).
function accepted(header) {
  const taken = new Set();
  for (const part of String(header || "").split(",")) {
    const [name, ...params] = part.trim().toLowerCase().split(";");
    const q = params.map((p) => /^\s*q=([\d.]+)\s*$/.exec(p)).find(Boolean);
    if (name && !(q && Number(q[1]) === 0)) taken.add(name);
  }
  return taken;
}

// A file's ETag from its bytes, computed once per size and modification time.
const tags = new Map();
async function etagOf(file, stat) {
  const key = `${file}:${stat.size}:${stat.mtimeMs}`;
  if (!tags.has(key)) {
    const hash = createHash("sha256");
    for await (const chunk of createReadStream(file)) hash.update(chunk);
    tags.set(key, `"${hash.digest("hex").slice(0, 32)}"`);
  }
  return tags.get(key);
}

async function regularFile(file) {
  try {
    const stat = await fs.stat(file);
    return stat.isFile() ? stat : null;
  } catch (error) {
    if (error.code === "ENOENT" || error.code === "ENOTDIR") return null;
    throw error;
  }
}

function matches(ifNoneMatch, etag) {
  if (!ifNoneMatch) return false;
  return ifNoneMatch.trim() === "*" ||
    ifNoneMatch.split(",").some((tag) => tag.trim().replace(/^W\//, "") === etag);
}

export function serve(folder, port = 0) {
  const root = resolve(folder);
  const server = createServer(async (request, response) => {
    try {
      if (request.method !== "GET" && request.method !== "HEAD") {
        response.writeHead(405, { Allow: "GET, HEAD", "Content-Type": "text/plain" });
        return response.end("method not allowed\n");
      }
      const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
      // Only files inside the folder, never a path that climbs out of it.
      const file = normalize(join(root, path === "/" ? "index.html" : path));
      if (file !== root && !file.startsWith(root + sep)) throw Object.assign(new Error(), { code: "ENOENT" });
      const plain = await regularFile(file);
      if (!plain) throw Object.assign(new Error(), { code: "ENOENT" });
      const headers = {
        "Content-Type": types[extname(file)] || "application/octet-stream",
        "Cache-Control": hashedName.test(file) ? cacheForever : revalidate,
        "X-Content-Type-Options": "nosniff",
      };
      // The precompressed copy the browser takes, best first.
      let sent = file;
      let stat = plain;
      const taken = accepted(request.headers["accept-encoding"]);
      for (const [encoding, ext] of [["br", ".br"], ["gzip", ".gz"]]) {
        const copy = await regularFile(file + ext);
        // A copy older than its file is from an earlier build.
        if (!copy || copy.mtimeMs < plain.mtimeMs) continue;
        // The answer depends on the request's encodings once a copy exists.
        headers.Vary = "Accept-Encoding";
        if (taken.has(encoding) && sent === file) {
          sent = file + ext;
          stat = copy;
          headers["Content-Encoding"] = encoding;
        }
      }
      headers.ETag = await etagOf(sent, stat);
      if (matches(request.headers["if-none-match"], headers.ETag)) {
        response.writeHead(304, headers);
        return response.end();
      }
      headers["Content-Length"] = stat.size;
      response.writeHead(200, headers);
      if (request.method === "HEAD") return response.end();
      createReadStream(sent).pipe(response);
    } catch (error) {
      response.writeHead(error.code === "ENOENT" ? 404 : 400, { "Content-Type": "text/plain" });
      response.end(error.code === "ENOENT" ? "not found\n" : "bad request\n");
    }
  });
  return new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(port, "127.0.0.1", () => done({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const folder = process.argv[2] || "build-web";
  const port = Number(process.argv[3] ?? 8080);
  try {
    await fs.access(join(folder, "index.html"));
    const { url } = await serve(folder, port);
    console.log(`Drop Eleven is served at ${url} (Ctrl+C stops)`);
  } catch (error) {
    console.error(`web-serve: ${error.code === "EADDRINUSE" ? `port ${port} is taken; pick another with WEB_PORT=` : error.message}`);
    process.exit(1);
  }
}
