// Serves the browser build on 127.0.0.1 only: node serve.mjs [folder] [port]. Port 0 takes
// any free one. Prints the page's address once it listens. Also imported by the tests.
import { createReadStream, promises as fs } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".png": "image/png",
};

export function serve(folder, port = 0) {
  const root = resolve(folder);
  const server = createServer(async (request, response) => {
    try {
      const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
      // Only files inside the folder, never a path that climbs out of it.
      const file = normalize(join(root, path === "/" ? "index.html" : path));
      if (file !== root && !file.startsWith(root + sep)) throw Object.assign(new Error(), { code: "ENOENT" });
      const stat = await fs.stat(file);
      if (!stat.isFile()) throw Object.assign(new Error(), { code: "ENOENT" });
      response.writeHead(200, {
        "Content-Type": types[extname(file)] || "application/octet-stream",
        "Content-Length": stat.size,
        "Cache-Control": "no-cache",
      });
      if (request.method === "HEAD") return response.end();
      createReadStream(file).pipe(response);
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
