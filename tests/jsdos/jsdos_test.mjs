// The DOS viewer in a second PC emulator: DOSBox-X compiled to WebAssembly (npm's js-dos),
// run under Node with no network. Unlike DOSBox it can be an 8086 or a 286, so the viewer's
// processor check is seen at work: there it must print its line and end with status 1; on a
// 386 the demo book's first window must appear, and End and Esc must work.
//
//   node jsdos_test.mjs --book DEMO.EXE CPU     (CPU: 8086, 286 or 386)
//
// Exit status: 0 passed, 1 failed, 77 skipped (the npm packages are not installed: run
// `npm ci --prefix tests/jsdos`).
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

function fail(message) {
  console.error(`FAILED: ${message}`);
  process.exit(1);
}

const args = process.argv.slice(2);
const bookAt = args.indexOf("--book");
if (bookAt < 0 || args.length !== 3) fail("usage: jsdos_test.mjs --book DEMO.EXE 8086|286|386");
const bookPath = args[bookAt + 1];
const cpu = args.find((a, i) => i !== bookAt && i !== bookAt + 1);
if (!["8086", "286", "386"].includes(cpu)) fail(`unknown processor '${cpu}'`);

const shipped = path.join(here, "node_modules", "js-dos", "dist", "emulators");
if (!fs.existsSync(path.join(shipped, "emulators.js"))) {
  console.log("SKIPPED: js-dos is not installed (npm ci --prefix tests/jsdos)");
  process.exit(77);
}

// The emulator's files in a folder of our own, which is where it loads its WebAssembly from:
// never its network defaults.
const work = fs.mkdtempSync(path.join(os.tmpdir(), "screenbook-jsdos-"));
process.on("exit", () => fs.rmSync(work, { recursive: true, force: true }));
const folder = path.join(work, "emulators");
fs.cpSync(shipped, folder, { recursive: true });
// The emulator's screenshot builds an ImageData, which Node lacks.
globalThis.ImageData ??= class {
  constructor(data, width, height) {
    this.data = data;
    this.width = width;
    this.height = height;
  }
};
require(path.join(folder, "emulators.js"));
const emulators = globalThis.emulators;
emulators.pathPrefix = folder + "/";

const book = new Uint8Array(fs.readFileSync(bookPath));

// What the viewer must show: 25 rows of page 1 from `top` (1-based), as text memory holds them.
function windowCells(top) {
  const start = 12228 + (top - 1) * 160;
  return book.subarray(start, start + 4000);
}

// Attribute bit 7 blinks here: the background is its bits 4-6.
const palette = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xaa], [0x00, 0xaa, 0x00], [0x00, 0xaa, 0xaa],
  [0xaa, 0x00, 0x00], [0xaa, 0x00, 0xaa], [0xaa, 0x55, 0x00], [0xaa, 0xaa, 0xaa],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff],
  [0xff, 0x55, 0x55], [0xff, 0x55, 0xff], [0xff, 0xff, 0x55], [0xff, 0xff, 0xff],
];
function colourIndex(data, at) {
  let best = -1;
  let bestDistance = 3 * 24 * 24;  // a colour further than this from all 16 is none of them
  for (let i = 0; i < 16; ++i) {
    const d = (data[at] - palette[i][0]) ** 2 + (data[at + 1] - palette[i][1]) ** 2 +
              (data[at + 2] - palette[i][2]) ** 2;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Cells of the picture whose colours are not the foreground and background the window's
// attribute gives them. The glyphs are the emulator's own font, so only colours are judged;
// the mouse driver's pointer inverts one cell.
function wrongCells(shot, cells) {
  if (shot.width % 80 !== 0 || shot.height % 25 !== 0) return 2000;
  const cw = shot.width / 80;
  const ch = shot.height / 25;
  let wrong = 0;
  for (let row = 0; row < 25; ++row) {
    for (let column = 0; column < 80; ++column) {
      const attribute = cells[(row * 80 + column) * 2 + 1];
      const allowed = new Set([attribute & 15, (attribute >> 4) & 7]);
      let ok = true;
      for (let y = 0; y < ch && ok; ++y) {
        for (let x = 0; x < cw && ok; ++x) {
          const at = ((row * ch + y) * shot.width + column * cw + x) * 4;
          if (!allowed.has(colourIndex(shot.data, at))) ok = false;
        }
      }
      if (!ok) ++wrong;
    }
  }
  return wrong;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const conf = `[sdl]
autolock=false
[dosbox]
machine=svga_s3
memsize=16
[cpu]
cputype=${cpu}
core=normal
cycles=fixed 20000
[autoexec]
mount c .
c:
RUN.BAT
`;
// The error level, caught as DOS batch files can: the highest "if errorlevel" first.
const batch = [
  "@echo off", "echo BEFORE", "DEMO.EXE", "if errorlevel 155 goto other",
  "if errorlevel 154 goto l154", "if errorlevel 2 goto other", "if errorlevel 1 goto l1",
  "echo LEVEL=0", "goto end", ":l154", "echo LEVEL=154", "goto end", ":l1", "echo LEVEL=1",
  "goto end", ":other", "echo LEVEL=OTHER", ":end", "echo FINISHED", "",
].join("\r\n");

const ci = await emulators.dosboxXNode([
  { dosboxConf: conf, jsdosConf: { version: "8.4.1" } },
  { path: "DEMO.EXE", contents: book },
  { path: "RUN.BAT", contents: new TextEncoder().encode(batch) },
]);
let output = "";
ci.events().onStdout((message) => {
  output += message;
});

async function waitFor(what, test, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await test()) return;
    if (Date.now() > end) {
      await ci.exit();
      fail(`${what} (within ${timeoutMs / 1000} s); the console said:\n${output}`);
    }
    await sleep(200);
  }
}

async function tap(keyCode) {
  ci.sendKeyEvent(keyCode, true);
  await sleep(150);
  ci.sendKeyEvent(keyCode, false);
}

const kEnd = 269;  // js-dos key codes
const kEsc = 256;

const level = () => (output.match(/LEVEL=(\w+)/) ?? [])[1];
const windowShown = async (top) => wrongCells(await ci.screenshot(), windowCells(top)) <= 1;

if (cpu === "386") {
  await waitFor("the demo book's first window did not appear", () => windowShown(1), 60000);
  await tap(kEnd);
  await waitFor("End did not show the window ending with page 1's last row (top row 120)",
                () => windowShown(120), 20000);
  await tap(kEsc);
  await waitFor("the viewer did not end after Esc", () => output.includes("FINISHED"), 20000);
  if (level() !== "154") fail(`the exit status was ${level()}, not 154\n${output}`);
} else {
  await waitFor("the program did not end", () => output.includes("FINISHED"), 60000);
  // Exactly its line between the batch file's own output, the status 1, and no window.
  const said = output.slice(output.indexOf("BEFORE") + "BEFORE".length,
                            output.indexOf("LEVEL="));
  if (said.replace(/\r?\n/g, "\n").trim() !==
      "This program needs an 80386 or later processor.") {
    fail(`on a${cpu === "8086" ? "n" : ""} ${cpu} the program wrote:\n${said}`);
  }
  if (level() !== "1") fail(`the exit status was ${level()}, not 1`);
  if (await windowShown(1)) fail("the viewer's window appeared");
  const after = await ci.fsReadFile("/DEMO.EXE").catch(() => null);
  if (after !== null && Buffer.compare(Buffer.from(after), Buffer.from(book)) !== 0) {
    fail("the book file was changed");
  }
}
await ci.exit();
console.log(`passed: ${cpu}`);
process.exit(0);
