// The DOS viewer in a second PC emulator: DOSBox-X compiled to WebAssembly (npm's js-dos),
// run under Node with no network. Unlike DOSBox it can be an 8086 or a 286, so the viewer's
// processor check is seen at work: there it must print its line and end with status 1; on a
// 386 the demo book's first window must appear, and End and Esc must work. As "386-font" the
// demo book is given a page facts block (textmode/book_layout.h): page 1 in a font and a
// palette of its own, whose every pixel the screenshot must show; after Esc the prompt's
// screen must be back in the VGA's colours and not in that font.
//
//   node jsdos_test.mjs --book DEMO.EXE CPU     (CPU: 8086, 286, 386 or 386-font)
//
// Exit status: 0 passed, 1 failed, 77 skipped (the npm packages are not installed: run
// `npm ci --prefix tests/jsdos`).
import { execFileSync, spawnSync } from "node:child_process";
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

// node jsdos_test.mjs --book DEMO.EXE [--screenbook SCREENBOOK --probe PROBE.EXE] CASE
const args = process.argv.slice(2);
const options = {};
const cases = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i].startsWith("--")) options[args[i].slice(2)] = args[++i];
  else cases.push(args[i]);
}
const bookPath = options.book;
const cpu = cases[0];
const kCases = ["8086", "286", "386", "386-font", "386-art256", "386-art512"];
if (bookPath === undefined || cases.length !== 1) {
  fail(`usage: jsdos_test.mjs --book DEMO.EXE [--screenbook S --probe P] ${kCases.join("|")}`);
}
if (!kCases.includes(cpu)) fail(`unknown case '${cpu}'`);
const ownFont = cpu === "386-font";
const artCharacters = { "386-art256": 256, "386-art512": 512 }[cpu];
if (artCharacters && (options.screenbook === undefined || options.probe === undefined)) {
  fail(`${cpu} needs --screenbook and --probe`);
}

// DOSBox-X as WebAssembly now and then stops in its own start-up with "RuntimeError:
// unreachable", an exception no caller can catch, before the program under test has run.
// The case therefore runs in a child process, tried again (up to three times in all, each
// failed try said on standard error) when the emulator stopped so and no check had failed.
if (process.env.SCREENBOOK_JSDOS_CHILD === undefined) {
  let child;
  for (let attempt = 1; attempt <= 3; ++attempt) {
    child = spawnSync(process.execPath, [fileURLToPath(import.meta.url), ...args], {
      env: { ...process.env, SCREENBOOK_JSDOS_CHILD: "1" }, encoding: "utf8",
      maxBuffer: 1 << 28,
    });
    const emulatorStopped = child.status !== 0 && child.status !== 77 &&
      child.stderr.includes("RuntimeError: unreachable") &&
      !`${child.stdout}${child.stderr}`.includes("FAILED");
    if (!emulatorStopped) break;
    console.error(`js-dos try ${attempt}: the emulator stopped with "RuntimeError: unreachable"`);
  }
  process.stdout.write(child.stdout);
  // The emulator's fault comes with a line of its minified source, of no use here.
  process.stderr.write(child.stderr.split("\n").filter((line) => line.length < 1000).join("\n"));
  process.exit(child.status ?? 1);
}

let PNG;
if (artCharacters) {
  try {
    ({ PNG } = require("pngjs"));
  } catch {
    console.log("SKIPPED: pngjs is not installed (npm ci --prefix tests/jsdos)");
    process.exit(77);
  }
}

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

const demo = new Uint8Array(fs.readFileSync(bookPath));

// Page 1's font (256 glyphs of 16 lines, each its own pattern) and palette (16 colours unlike
// the VGA's, in steps of 4 so that the DAC's 6 bits keep them exactly).
const font = new Uint8Array(256 * 16);
for (let i = 0; i < font.length; ++i) font[i] = ((i >> 4) * 29 + (i & 15) * 13 + 7) & 0xff;
const ownPalette = [];
for (let c = 0; c < 16; ++c) {
  ownPalette.push([(c * 52 + 24) & 0xfc, (c * 92 + 120) & 0xfc, (c * 20 + 200) & 0xfc]);
}

// The demo book with a facts block behind its rows giving every page that font and palette.
function withFacts(bytes) {
  const pages = bytes[12002];
  const header = [0x53, 0x42, 0x46, 0x31, pages, 0, 16, 0];
  const fontAt = bytes.length + 8 + 16 * pages;
  const paletteAt = fontAt + font.length;
  const out = [...bytes, ...header];
  const u32 = (v) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff];
  for (let p = 0; p < pages; ++p) {
    out.push(0x06, 16, 0, 0, ...u32(fontAt), ...u32(paletteAt), 0, 0, 0, 0);
  }
  out.push(...font, ...ownPalette.flat());
  const result = new Uint8Array(out);
  result[0x1f] |= 0x02;
  return result;
}
const book = ownFont ? withFacts(demo) : demo;

// What the viewer must show: 25 rows of page 1 from `top` (1-based), as text memory holds them.
function windowCells(top) {
  const start = 12228 + (top - 1) * 160;
  return book.subarray(start, start + 4000);
}

// Attribute bit 7 blinks here: the background is its bits 4-6.
const vgaPalette = [
  [0x00, 0x00, 0x00], [0x00, 0x00, 0xaa], [0x00, 0xaa, 0x00], [0x00, 0xaa, 0xaa],
  [0xaa, 0x00, 0x00], [0xaa, 0x00, 0xaa], [0xaa, 0x55, 0x00], [0xaa, 0xaa, 0xaa],
  [0x55, 0x55, 0x55], [0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff],
  [0xff, 0x55, 0x55], [0xff, 0x55, 0xff], [0xff, 0xff, 0x55], [0xff, 0xff, 0xff],
];
let palette = vgaPalette;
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

// Whether pixel x (0-8) of line y of the page font's glyph `code` is on: in a ninth column,
// as the VGA draws it, codes C0h-DFh repeat their eighth and the others show background.
function glyphPixel(code, x, y) {
  if (x === 8) return code >= 0xc0 && code <= 0xdf ? font[code * 16 + y] & 1 : 0;
  return (font[code * 16 + y] >> (7 - x)) & 1;
}

// Cells of 8 or 9 pixels by 16 (the emulator draws 720 x 400 or 640 x 400); 0 for another
// picture.
const cellWidth = (shot) =>
  (shot.width === 640 || shot.width === 720) && shot.height === 400 ? shot.width / 80 : 0;

// Pixels of the picture not drawn as the window's cells in the page's own font and palette:
// each pixel exactly its glyph's foreground or background.
function wrongPixels(shot, cells) {
  const cw = cellWidth(shot);
  if (cw === 0) return shot.width * shot.height;
  let wrong = 0;
  for (let row = 0; row < 25; ++row) {
    for (let column = 0; column < 80; ++column) {
      const code = cells[(row * 80 + column) * 2];
      const attribute = cells[(row * 80 + column) * 2 + 1];
      for (let y = 0; y < 16; ++y) {
        for (let x = 0; x < cw; ++x) {
          const want = ownPalette[glyphPixel(code, x, y) ? attribute & 15 : (attribute >> 4) & 7];
          const at = ((row * 16 + y) * shot.width + column * cw + x) * 4;
          const d = Math.abs(shot.data[at] - want[0]) + Math.abs(shot.data[at + 1] - want[1]) +
                    Math.abs(shot.data[at + 2] - want[2]);
          if (d > 12) ++wrong;
        }
      }
    }
  }
  return wrong;
}

// Cells of the picture that show exactly the page font's glyph of their character in some
// two colours: what the prompt's screen must not have after the end.
function cellsInOwnFont(shot) {
  const cw = cellWidth(shot);
  if (cw === 0) return -1;
  let count = 0;
  for (let row = 0; row < 25; ++row) {
    for (let column = 0; column < 80; ++column) {
      // The cell's pixels as a mask of its top-left pixel's colour against the rest.
      const colourAt = (x, y) => {
        const at = ((row * 16 + y) * shot.width + column * cw + x) * 4;
        return (shot.data[at] << 16) | (shot.data[at + 1] << 8) | shot.data[at + 2];
      };
      const first = colourAt(0, 0);
      let matchesSome = false;
      for (let code = 0; code < 256 && !matchesSome; ++code) {
        const firstOn = glyphPixel(code, 0, 0);
        let same = true;
        for (let y = 0; y < 16 && same; ++y) {
          for (let x = 0; x < cw && same; ++x) {
            const on = glyphPixel(code, x, y);
            if ((colourAt(x, y) === first) !== (on === firstOn)) same = false;
          }
        }
        // A glyph of one colour all over proves nothing.
        const bits = font.subarray(code * 16, code * 16 + 16);
        const blank = bits.every((b) => b === 0) || bits.every((b) => b === 0xff);
        if (same && !blank) matchesSome = true;
      }
      if (matchesSome) ++count;
    }
  }
  return count;
}

// Art drawn in a font and colours of its own: an XBin of 25 rows on bright backgrounds whose
// glyphs are frames round bits of their code (unlike the VGA's and each other's, the rightmost
// column set so that a ninth column shows), with the VGA's 16 colours in another order, each
// a little off, as its palette; every code and every attribute appears. Packed by
// `screenbook pack` into a book.
function packArt(characters) {
  const file = [0x58, 0x42, 0x49, 0x4e, 0x1a, 80, 0, 25, 0, 16,
                0x01 | 0x02 | 0x08 | (characters === 512 ? 0x10 : 0)];
  for (const colour of [11, 4, 14, 1, 9, 6, 0, 13, 3, 15, 8, 2, 12, 7, 10, 5]) {
    const bright = colour & 8 ? 21 : 0;
    const levels = [(colour & 4 ? 42 : 0) + bright, (colour & 2 ? 42 : 0) + bright,
                    (colour & 1 ? 42 : 0) + bright];
    levels.forEach((level, i) => file.push(level ^ (i + 1)));
  }
  for (let glyph = 0; glyph < characters; ++glyph) {
    for (let line = 0; line < 16; ++line) {
      if (line === 0 || line === 15) file.push((glyph + (glyph >> 8)) % 2 ? 0xff : 0x81);
      else file.push((((glyph * 37 + line * 11 + (glyph >> 8) * 91) & 0x7e) | 0x81) & 0xff);
    }
  }
  for (let cell = 0; cell < 80 * 25; ++cell) file.push(cell % 256, (cell * 7 + Math.floor(cell / 80)) & 0xff);
  const art = path.join(work, "own.xb");
  const packed = path.join(work, "OWN.EXE");
  fs.writeFileSync(art, Buffer.from(file));
  execFileSync(options.screenbook, ["pack", "-o", packed, art], { stdio: "inherit" });
  return fs.readFileSync(packed);
}

// `screenbook render` of the packed book in cells of `cellWidth` pixels, as RGBA.
function renderArt(cellWidth) {
  const png = path.join(work, `render-${cellWidth}.png`);
  execFileSync(options.screenbook, ["render", path.join(work, "OWN.EXE"), "--letter-spacing",
                                    String(cellWidth), "-o", png], { stdio: "inherit" });
  return PNG.sync.read(fs.readFileSync(png));
}

// The cells (of 8 or 9 pixels by 16) in which two pictures of the screen differ, `leftOut`
// ([column, row]) not looked at; null when they are not two pictures of one size. Colours
// are compared in the bits the VGA's DAC holds, 6 a component, which emulators and render
// widen to 8 in their own ways.
function differingCells(seen, expected, leftOut) {
  if (seen.width !== expected.width || seen.height !== expected.height || seen.height !== 400 ||
      (seen.width !== 640 && seen.width !== 720)) {
    return null;
  }
  const cw = seen.width / 80;
  const cells = [];
  for (let row = 0; row < 25; ++row) {
    for (let column = 0; column < 80; ++column) {
      if (leftOut && leftOut[0] === column && leftOut[1] === row) continue;
      let same = true;
      for (let y = row * 16; y < row * 16 + 16 && same; ++y) {
        for (let x = column * cw; x < (column + 1) * cw && same; ++x) {
          const at = (y * seen.width + x) * 4;
          for (let i = 0; i < 3; ++i) {
            if ((seen.data[at + i] & 0xfc) !== (expected.data[at + i] & 0xfc)) same = false;
          }
        }
      }
      if (!same) cells.push([column, row]);
    }
  }
  return cells;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const conf = `[sdl]
autolock=false
[dosbox]
machine=svga_s3
memsize=16
[cpu]
cputype=${cpu.startsWith("386") ? "386" : cpu}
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

// For an art case: the lines of the prompt's screen after the book, shown first by `echo`
// for a picture of them in the ROM font while PROBE W waits for a key; then the book, and
// PROBE W again before anything else is written.
const promptLines = [
  "the user's own screen", "screenbook 1.0 - self-displaying text screens",
  "this compiler/viewer was coded by tamsel ( tamsel@example.org )",
];
const artBatch = [
  "@echo off", "cls", ...promptLines.map((line) => `echo ${line}`), "PROBE.EXE W", "cls",
  `echo ${promptLines[0]}`, "DEMO.EXE", "if errorlevel 155 goto other",
  "if errorlevel 154 goto l154", "goto other", ":l154", "PROBE.EXE W", "echo LEVEL=154",
  "goto end", ":other", "PROBE.EXE W", "echo LEVEL=OTHER", ":end", "echo FINISHED", "",
].join("\r\n");

const files = [
  { dosboxConf: conf, jsdosConf: { version: "8.4.1" } },
  { path: "RUN.BAT", contents: new TextEncoder().encode(artCharacters ? artBatch : batch) },
];
// render's pictures of the page in both cell widths, made before the emulator runs.
const rendered = {};
if (artCharacters) {
  files.push({ path: "DEMO.EXE", contents: new Uint8Array(packArt(artCharacters)) },
             { path: "PROBE.EXE", contents: new Uint8Array(fs.readFileSync(options.probe)) });
  for (const cellWidth of [8, 9]) rendered[cellWidth] = renderArt(cellWidth);
} else {
  files.push({ path: "DEMO.EXE", contents: book });
}
const ci = await emulators.dosboxXNode(files);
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
      const said = typeof what === "function" ? what() : what;
      fail(`${said} (within ${timeoutMs / 1000} s); the console said:\n${output}`);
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

const kSpace = 32;
if (artCharacters) {
  // The ROM font's picture of the prompt's lines, once it has stood still for a moment.
  let romFont = null;
  await waitFor("the prompt's lines were not shown", async () => {
    const before = await ci.screenshot();
    await sleep(300);
    const after = await ci.screenshot();
    const cells = differingCells(after, before, [0, 3]);
    if (!output.includes(promptLines[2]) || cells === null || cells.length !== 0) return false;
    romFont = after;
    return true;
  }, 60000);
  console.log("the prompt's picture in the ROM font taken");
  await tap(kSpace);
  let seenCells = null;
  const pageWrong = () => `the page was not shown as render draws it: ${
    seenCells === null ? "no picture of 80 x 25 cells" : `${seenCells.length} cells differ`}`;
  await waitFor(pageWrong, async () => {
    const shot = await ci.screenshot();
    const cw = shot.width / 80;
    if (cw !== 8 && cw !== 9) return false;
    seenCells = differingCells(shot, rendered[cw]);
    return seenCells !== null && seenCells.length <= 1;  // the mouse pointer inverts one cell
  }, 60000);
  console.log(`the page shown as render draws it (${seenCells.length} cells apart)`);
  await tap(kEsc);
  let afterCells = null;
  const promptWrong = () => `the prompt's screen did not come back in the ROM font and colours: ${
    afterCells === null ? "no picture of 80 x 25 cells" : `${afterCells.length} cells differ`}`;
  await waitFor(promptWrong, async () => {
    afterCells = differingCells(await ci.screenshot(), romFont, [0, 3]);
    return afterCells !== null && afterCells.length === 0;
  }, 20000);
  await tap(kSpace);
  await waitFor("the batch file did not end", () => output.includes("FINISHED"), 20000);
  if (level() !== "154") fail(`the exit status was ${level()}, not 154\n${output}`);
} else if (ownFont) {
  palette = ownPalette;
  let wrong = -1;
  await waitFor("page 1 was not drawn in its own font and palette", async () => {
    wrong = wrongPixels(await ci.screenshot(), windowCells(1));
    return wrong <= 9 * 16;  // the mouse pointer may cover one cell
  }, 60000);
  await tap(kEsc);
  await waitFor("the viewer did not end after Esc", () => output.includes("FINISHED"), 20000);
  if (level() !== "154") fail(`the exit status was ${level()}, not 154\n${output}`);
  palette = vgaPalette;
  const shot = await ci.screenshot();
  let foreign = 0;
  for (let i = 0; i < shot.data.length; i += 4) if (colourIndex(shot.data, i) < 0) ++foreign;
  if (foreign > 0) fail(`${foreign} pixels of the prompt's screen are not in the VGA's colours`);
  const inOwnFont = cellsInOwnFont(shot);
  if (inOwnFont !== 0) fail(`${inOwnFont} cells of the prompt's screen are in the page's font`);
} else if (cpu === "386") {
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
