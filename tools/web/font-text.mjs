// The characters beyond ASCII that the game's own sources write, for the page's font subset:
//
//   node font-text.mjs OUTPUT SOURCE_FOLDER...
//
// Every non-ASCII character in the .cpp and .h files under the folders, and every \uXXXX and
// \UXXXXXXXX escape, written once each to OUTPUT (UTF-8) for pyftsubset's --text-file. A glyph
// a button draws (the leaderboard's star, the pad's arrows) is then never cut from the font.
import { readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { extname, join } from "node:path";

const [output, ...folders] = process.argv.slice(2);
if (!output || folders.length === 0) {
  console.error("usage: font-text.mjs OUTPUT SOURCE_FOLDER...");
  process.exit(2);
}
const found = new Set();
function scan(path) {
  if (statSync(path).isDirectory()) {
    for (const entry of readdirSync(path).sort()) scan(join(path, entry));
    return;
  }
  if (![".cpp", ".h"].includes(extname(path))) return;
  const text = readFileSync(path, "utf8");
  for (const character of text) if (character.codePointAt(0) > 0x7e) found.add(character.codePointAt(0));
  for (const match of text.matchAll(/\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8})/g))
    found.add(parseInt(match[1] || match[2], 16));
}
for (const folder of folders) scan(folder);
const characters = [...found].filter((c) => c <= 0x10ffff && !(c >= 0xd800 && c <= 0xdfff)).sort((a, b) => a - b);
writeFileSync(output, String.fromCodePoint(...characters) + "\n");
