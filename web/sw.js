"use strict";
// Keeps one version of the game for offline play. The build (tools/web/finish-page.mjs) writes
// this version's files here with their SHA-256; a changed file makes a new worker, which the
// browser installs in the background. Installing fetches every file afresh and keeps it only
// when it is the file the list names, so a version is cached whole or not at all. A worker
// serves only its own version and never takes over a page already open (no skipWaiting, no
// claim): a new version waits until no page of the old one is open, so a page never mixes
// files of two versions.
const RELEASE = /*@RELEASE*/ { version: "unbuilt", files: [] } /*RELEASE@*/;
const PREFIX = "drop-eleven-";
const CACHE = PREFIX + RELEASE.version;
// All of a version's downloads together; a worker whose install never ends is no use.
const INSTALL_MS = 120000;
const TYPES = {
  html: "text/html; charset=utf-8", js: "text/javascript; charset=utf-8",
  css: "text/css; charset=utf-8", wasm: "application/wasm", data: "application/octet-stream",
  png: "image/png", webmanifest: "application/manifest+json",
};

const scope = new URL(self.registration.scope);
const byPath = new Map(RELEASE.files.map((file) => [new URL(file.name, scope).pathname, file]));

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
}

async function fetchChecked(file, signal) {
  // Hashed names never change, so the HTTP cache's copy (the page's own download) is the file;
  // every other name is asked of the server.
  const response = await fetch(new URL(file.name, scope), {
    cache: file.immutable ? "default" : "no-cache", signal, credentials: "same-origin",
  });
  if (!response.ok) throw new Error(file.name + ": HTTP " + response.status);
  const declared = Number(response.headers.get("Content-Length"));
  // Content-Length counts the encoded bytes: only a file sent as it is can be judged by it.
  if (!response.headers.get("Content-Encoding") && declared > file.bytes)
    throw new Error(file.name + ": " + declared + " bytes, not " + file.bytes);
  const body = await response.arrayBuffer();
  if (body.byteLength !== file.bytes)
    throw new Error(file.name + ": " + body.byteLength + " bytes, not " + file.bytes);
  const digest = hex(await crypto.subtle.digest("SHA-256", body));
  if (digest !== file.sha256) throw new Error(file.name + " is not this version's (another was published meanwhile?)");
  const type = TYPES[file.name.split(".").pop()] || "application/octet-stream";
  return new Response(body, { headers: { "Content-Type": type } });
}

async function install() {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), INSTALL_MS);
  try {
    const responses = await Promise.all(RELEASE.files.map((file) => fetchChecked(file, controller.signal)));
    const cache = await caches.open(CACHE);
    await Promise.all(RELEASE.files.map((file, i) => cache.put(new URL(file.name, scope), responses[i])));
  } catch (error) {
    // Nothing half-kept: the browser tries the whole version again at a later visit.
    await caches.delete(CACHE);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

self.addEventListener("install", (event) => event.waitUntil(install()));

// Active means no page of an older version is open: their caches go.
self.addEventListener("activate", (event) => event.waitUntil((async () => {
  for (const name of await caches.keys())
    if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
})()));

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  // The leaderboard server and anything else elsewhere go to the network as they are.
  if (url.origin !== scope.origin) return;
  let path = url.pathname;
  // The game's own page at any address under the scope's root: its query is its command line.
  if (request.mode === "navigate" && (path === scope.pathname || path === scope.pathname + "index.html"))
    path = scope.pathname + "index.html";
  const file = byPath.get(path);
  if (!file) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(new URL(file.name, scope));
    // A cache the browser cleared under us: the network, as without a worker.
    return kept || fetch(request);
  })());
});
