// Headless Chromium (Debian's chromium) driven over its DevTools protocol by puppeteer-core,
// and what the web tests and the benchmark read back: the canvas as pixels, the screenbook
// command's own renderings, and the browser's CPU time.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PNG } from 'pngjs';
import puppeteer from 'puppeteer-core';

export const CELL_WIDTH = 8;
export const CELL_HEIGHT = 16;
export const SCREEN_WIDTH = 640;
export const SCREEN_HEIGHT = 400;

// The browser binary: SCREENBOOK_CHROMIUM, else Debian's.
function chromiumPath() {
  const candidates = [process.env.SCREENBOOK_CHROMIUM, '/usr/lib/chromium/chromium',
                      '/usr/bin/chromium'].filter(Boolean);
  const found = candidates.find((candidate) => fs.existsSync(candidate));
  if (!found) throw new Error('no Chromium found (apt-get install chromium)');
  return found;
}

export function temporaryFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A fresh browser with a profile of its own, nothing fetched from the network.
export async function launchBrowser() {
  const profile = temporaryFolder('screenbook-chromium-');
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    args,
    defaultViewport: null,
    protocolTimeout: 60000,
  });
  browser.profileFolder = profile;
  return browser;
}

export async function closeBrowser(browser) {
  await browser.close();
  fs.rmSync(browser.profileFolder, { recursive: true, force: true });
}

// A page of the given CSS size at `ratio` device pixels per CSS pixel; every error it reports and
// every URL it asks for are kept.
// `beforeScripts`, when given, runs in the page before its own scripts.
export async function openPage(browser, url,
                               { width = 800, height = 500, touch = false, ratio = 1 } = {},
                               beforeScripts = null) {
  const page = await browser.newPage();
  if (beforeScripts) await page.evaluateOnNewDocument(beforeScripts);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.errors = errors;
  page.requests = [];
  page.on('request', (request) => page.requests.push(request.url()));
  await page.setViewport({ width, height, deviceScaleFactor: ratio, hasTouch: touch });
  await page.goto(url);
  return page;
}

export function decodePng(bytes) {
  const png = PNG.sync.read(bytes);
  return { width: png.width, height: png.height, data: png.data };
}

// The canvas as the screen shows it: its box cut from a screenshot of the window, RGBA, in
// device pixels.
export async function screenshotCanvas(page) {
  const box = await (await page.$('canvas')).boundingBox();
  const ratio = page.viewport().deviceScaleFactor;
  const shot = decodePng(Buffer.from(await page.screenshot({ captureBeyondViewport: false })));
  const left = Math.round(box.x * ratio);
  const top = Math.round(box.y * ratio);
  const width = Math.round(box.width * ratio);
  const height = Math.round(box.height * ratio);
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const from = ((top + y) * shot.width + left) * 4;
    shot.data.copy(data, y * width * 4, from, from + width * 4);
  }
  return { width, height, data };
}

// Pictures `screenbook render` made, decoded once: a search for the window shown compares a
// screenshot with every window of a page.
const renderings = new Map();

// `screenbook render` of one page (with the options in `extra`), cut to the `rows` rows (25,
// a window) from `topRow` (from 1).
export function renderWindow(screenbook, book, pageNumber, topRow, folder, extra = [], rows = 25) {
  const out = path.join(folder, `render-${path.basename(book)}-${pageNumber}${extra.join('')}.png`);
  if (!renderings.has(out)) {
    if (!fs.existsSync(out)) {
      execFileSync(screenbook, ['render', book, '--page', String(pageNumber), ...extra, '-o', out]);
    }
    renderings.set(out, decodePng(fs.readFileSync(out)));
  }
  const whole = renderings.get(out);
  const start = (topRow - 1) * CELL_HEIGHT * whole.width * 4;
  const end = start + rows * CELL_HEIGHT * whole.width * 4;
  if (end > whole.data.length) {
    throw new Error(`page ${pageNumber} of ${book} has no ${rows} rows from row ${topRow}`);
  }
  return { width: whole.width, height: rows * CELL_HEIGHT, data: whole.data.subarray(start, end) };
}

// The top `rows` text rows of a screen image.
export function topRows(image, rows) {
  const height = rows * CELL_HEIGHT;
  return { width: image.width, height, data: image.data.subarray(0, height * image.width * 4) };
}

// Each pixel of `image` as a block of scale x scale.
export function scaleImage(image, scale) {
  const width = image.width * scale;
  const height = image.height * scale;
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const from = ((Math.floor(y / scale) * image.width) + Math.floor(x / scale)) * 4;
      image.data.copy(data, (y * width + x) * 4, from, from + 4);
    }
  }
  return { width, height, data };
}

// The cells (column, row from 0) where two screen images differ, at `scale` pixels a pixel.
export function differingCells(actual, expected, scale = 1) {
  if (actual.width !== expected.width || actual.height !== expected.height) {
    return [{ size: `${actual.width}x${actual.height} against ${expected.width}x${expected.height}` }];
  }
  const cells = new Map();
  for (let y = 0; y < actual.height; ++y) {
    for (let x = 0; x < actual.width; ++x) {
      const at = (y * actual.width + x) * 4;
      if (actual.data[at] !== expected.data[at] || actual.data[at + 1] !== expected.data[at + 1] ||
          actual.data[at + 2] !== expected.data[at + 2]) {
        const column = Math.floor(x / (CELL_WIDTH * scale));
        const row = Math.floor(y / (CELL_HEIGHT * scale));
        cells.set(`${column},${row}`, { column, row });
      }
    }
  }
  return [...cells.values()];
}

// True when the images differ in exactly the cells listed (none: identical).
export function sameExcept(actual, expected, allowed = [], scale = 1) {
  const cells = differingCells(actual, expected, scale);
  return cells.every((cell) => allowed.some((a) => a.column === cell.column && a.row === cell.row));
}

export const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// Screenshots until `accept` takes one or `timeoutMs` passes; the last one and whether it was
// accepted.
export async function waitForScreen(page, accept, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let image = null;
  for (;;) {
    image = await screenshotCanvas(page);
    if (accept(image)) return { image, accepted: true };
    if (Date.now() > deadline) return { image, accepted: false };
    await sleep(50);
  }
}

// The CPU time so far (user + system, in clock ticks) of a process and each of its
// descendants, by pid, with the kind of Chromium process each is (its --type: renderer,
// gpu-process, utility, zygote; the browser itself has none).
function processTree(rootPid) {
  const stats = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(entry), { parent: Number(fields[1]),
                                 cpu: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // The process ended while the list was read.
    }
  }
  const tree = new Map();
  const pending = [rootPid];
  while (pending.length) {
    const pid = pending.pop();
    const stat = stats.get(pid);
    if (stat) {
      let type = 'browser';
      try {
        // Chromium's processes rewrite their command line, the words then apart by spaces.
        const flag = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([\w-]+)/);
        if (flag) type = flag[1];
      } catch {
        type = 'ended';
      }
      tree.set(pid, { cpu: stat.cpu, type });
    }
    for (const [child, childStat] of stats) if (childStat.parent === pid) pending.push(child);
  }
  return tree;
}

const clockTicks = () => Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// CPU time (user + system, in seconds) of a process and all its descendants.
export function processTreeCpuSeconds(rootPid) {
  let total = 0;
  for (const { cpu } of processTree(rootPid).values()) total += cpu;
  return total / clockTicks();
}

// The CPU time (in seconds) that the browser `rootPid`'s processes spend while `during` runs,
// by kind of process (see processTree); processes that end meanwhile are not counted.
export async function browserCpuSecondsDuring(rootPid, during) {
  const before = processTree(rootPid);
  await during();
  const byType = {};
  for (const [pid, { cpu, type }] of processTree(rootPid)) {
    const spent = cpu - (before.get(pid)?.cpu ?? 0);
    byType[type] = (byType[type] ?? 0) + spent / clockTicks();
  }
  return byType;
}

// The HTML book of `book`, written by `screenbook html` (with `options`) into `folder`.
export function makeHtml(screenbook, book, folder, options = []) {
  const out = path.join(folder, `${path.basename(book)}.html`);
  execFileSync(screenbook, ['html', ...options, book, '-o', out]);
  return out;
}

// The canvas's own pixels (its width x height, before any CSS scaling), RGBA, with the size of
// the box the page shows it in (CSS pixels).
export async function canvasPixels(page) {
  const shot = await page.evaluate(() => {
    const canvas = document.querySelector('canvas');
    const box = canvas.getBoundingClientRect();
    return { url: canvas.toDataURL('image/png'), boxWidth: box.width, boxHeight: box.height };
  });
  const image = decodePng(Buffer.from(shot.url.slice(shot.url.indexOf(',') + 1), 'base64'));
  return { ...image, boxWidth: shot.boxWidth, boxHeight: shot.boxHeight };
}

// `screenbook render` of a whole page (with the options in `extra`), decoded.
export function renderPage(screenbook, book, pageNumber, folder, extra = []) {
  const out = path.join(folder, `page-${path.basename(book)}-${pageNumber}${extra.join('')}.png`);
  if (!fs.existsSync(out)) {
    execFileSync(screenbook, ['render', book, '--page', String(pageNumber), ...extra, '-o', out]);
  }
  return decodePng(fs.readFileSync(out));
}

// The cells (column, row from 0) of a 25-row window from `topRow` where the canvas's pixels
// differ from render's picture of the whole page, `picture`, whose rows are `cellHeight` lines
// high (of a page of fewer rows, the rows it has); stretched for the legacy aspect ratio
// (`legacy`, from the first row only), picture line y is canvas line y x 20 / 27, as render
// stretches it. A canvas of another size than the window's differs everywhere.
export function windowCellsDiffering(canvas, picture, { cellHeight, legacy = false, topRow = 1 }) {
  const cellWidth = picture.width / 80;
  const pageRows = Math.round((legacy ? picture.height * 20 / 27 : picture.height) / cellHeight);
  const rows = Math.min(25, pageRows - (topRow - 1));
  const lines = legacy ? Math.floor(rows * cellHeight * 27 / 20) : rows * cellHeight;
  const all = [];
  for (let row = 0; row < 25; ++row) for (let column = 0; column < 80; ++column) all.push({ column, row });
  if (canvas.width !== picture.width || canvas.height !== 25 * cellHeight || rows < 1 ||
      (legacy && topRow !== 1)) {
    return all;
  }
  const cells = new Map();
  for (let y = 0; y < lines; ++y) {
    const line = legacy ? Math.floor(y * 20 / 27) : y;
    const from = legacy ? y : (topRow - 1) * cellHeight + y;
    for (let x = 0; x < canvas.width; ++x) {
      const a = (line * canvas.width + x) * 4;
      const b = (from * picture.width + x) * 4;
      if (canvas.data[a] !== picture.data[b] || canvas.data[a + 1] !== picture.data[b + 1] ||
          canvas.data[a + 2] !== picture.data[b + 2]) {
        const column = Math.floor(x / cellWidth);
        const row = Math.floor(line / cellHeight);
        cells.set(`${column},${row}`, { column, row });
      }
    }
  }
  return [...cells.values()];
}
