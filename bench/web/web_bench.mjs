// Figures of the HTML book in headless Chromium; prints, asserts nothing.
//
//   node web_bench.mjs --screenbook BIN --book DEMO.EXE --module viewer_module.js
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  browserCpuSecondsDuring, closeBrowser, launchBrowser, makeHtml, processTreeCpuSeconds,
  renderWindow, sameExcept, sleep, temporaryFolder, waitForScreen,
} from '../../tests/web/browser.mjs';

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
const folder = temporaryFolder('screenbook-web-bench-');
const html = makeHtml(options.screenbook, options.book, folder);
const page = fs.readFileSync(html, 'utf8');
const book = fs.readFileSync(options.book);
const module = fs.readFileSync(options.module, 'utf8');
const wasm = /base64,([A-Za-z0-9+/=]+)/.exec(module);

console.log(`HTML with the demo book:            ${page.length} bytes`);
console.log(`HTML without the book:              ${page.length - book.toString('base64').length} bytes`);
console.log(`module script (wasm embedded):      ${module.length} bytes`);
if (wasm) console.log(`WebAssembly module:                 ${Buffer.from(wasm[1], 'base64').length} bytes`);

// The CPU share of the browser (all its processes) over `seconds`, the page left alone.
async function idleShare(browser, seconds) {
  const pid = browser.process().pid;
  const before = processTreeCpuSeconds(pid);
  const t0 = Date.now();
  await sleep(seconds * 1000);
  return (processTreeCpuSeconds(pid) - before) / ((Date.now() - t0) / 1000);
}

// The same by kind of process (the browser, its renderer, its GPU process that composites
// the frames), each as a share of a core, and their sum.
async function sharesByProcess(browser, seconds) {
  const t0 = Date.now();
  const byType = await browserCpuSecondsDuring(browser.process().pid, () => sleep(seconds * 1000));
  const elapsed = (Date.now() - t0) / 1000;
  const shares = { total: 0 };
  for (const [type, spent] of Object.entries(byType)) {
    shares[type] = spent / elapsed;
    shares.total += spent / elapsed;
  }
  return shares;
}
const percent = (share) => `${((share ?? 0) * 100).toFixed(2)} %`;
const byProcess = (shares) => `browser ${percent(shares.browser)}, renderer ${percent(shares.renderer)}, ` +
                              `GPU process ${percent(shares['gpu-process'])}`;

async function openTab(browser) {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 800, height: 500, deviceScaleFactor: 1 });
  return tab;
}

// In the page, by its own clock (from navigation): when each put of pixels on a canvas came,
// and the animation frame after it, the first the browser can show it in.
function notePuts() {
  window.screenbookPuts = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    put.apply(this, args);
    const entry = { at: performance.now(), frame: null };
    window.screenbookPuts.push(entry);
    requestAnimationFrame(() => { entry.frame = performance.now(); });
  };
}

const expected = renderWindow(options.screenbook, options.book, 1, 1, folder);
const times = [];
const frames = [];
let idle = 0;
for (let run = 0; run < 5; ++run) {
  const browser = await launchBrowser();
  const tab = await openTab(browser);
  await tab.evaluateOnNewDocument(notePuts);
  await tab.goto('about:blank');
  const started = Date.now();
  await tab.goto(pathToFileURL(html).href);
  const pointer = [{ column: 40, row: 12 }];
  const { accepted } = await waitForScreen(tab, (shot) => sameExcept(shot, expected, pointer), 20000);
  if (accepted) {
    times.push(Date.now() - started);
    // The window stays as it is once drawn: its last put is the one that completed it.
    const puts = await tab.evaluate(() => window.screenbookPuts);
    const last = puts[puts.length - 1];
    if (last && last.frame !== null) frames.push(last.frame);
  }
  if (run === 0) {
    await sleep(1000);
    idle = await idleShare(browser, 10);
  }
  await closeBrowser(browser);
}

// The same with every cell blinking: the canvas is drawn again at each phase.
const blinkPage = Buffer.alloc(25 * 160);
for (let i = 0; i < blinkPage.length; i += 2) {
  blinkPage[i] = 0x41;
  blinkPage[i + 1] = 0x9E;
}
const blinkFile = path.join(folder, 'blink.bin');
fs.writeFileSync(blinkFile, blinkPage);
const blinkBook = path.join(folder, 'BLINK.EXE');
execFileSync(options.screenbook, ['pack', '-o', blinkBook, blinkFile]);
const blinkBrowser = await launchBrowser();
await (await openTab(blinkBrowser)).goto(pathToFileURL(makeHtml(options.screenbook, blinkBook, folder)).href);
await sleep(2000);
const blinkIdle = await idleShare(blinkBrowser, 10);
await closeBrowser(blinkBrowser);

// Pages without a book in the same run, for what the browser costs by itself: an empty
// page left alone, and a page that only puts 16 lines (or all 400) on a desynchronized canvas
// every 30 ms (a frame as often as a held key's scroll makes one, with nothing else to do).
const barePage = async (name, body) => {
  const file = path.join(folder, `${name}.html`);
  fs.writeFileSync(file, `<!DOCTYPE html><html><body style="margin:0;background:#000">${body}</body></html>`);
  const browser = await launchBrowser();
  await (await openTab(browser)).goto(pathToFileURL(file).href);
  await sleep(1500);
  return browser;
};
const emptyBrowser = await barePage('empty', '');
const emptyIdle = await idleShare(emptyBrowser, 10);
await closeBrowser(emptyBrowser);
// A scroll changes every pixel of the window: the same page putting all 400 lines each time.
const framesPage = (lines) => `<canvas id="c" width="640" height="400"></canvas><script>
  const context = document.getElementById('c').getContext('2d', { alpha: false, desynchronized: true });
  const lines = new ImageData(640, ${lines});
  let step = 0;
  setInterval(() => {
    lines.data[(step % 640) * 4] ^= 255;
    context.putImageData(lines, 0, (step++ * ${lines}) % 400);
  }, 30);
</script>`;
const barePageShares = async (name, body) => {
  const browser = await barePage(name, body);
  const shares = await sharesByProcess(browser, 5);
  await closeBrowser(browser);
  return shares;
};
const frames33 = await barePageShares('frames', framesPage(16));
const whole33 = await barePageShares('whole-frames', framesPage(400));

// A key held down on a tall page: the window scrolls a row every pass for 5 s.
const tallPage = Buffer.alloc(480 * 160);
for (let i = 0; i < tallPage.length; i += 2) {
  const row = Math.floor(i / 160);
  tallPage[i] = 0x30 + ((row + i / 2) % 40);
  tallPage[i + 1] = 0x07 + (row % 7) * 0x10;
}
const tallFile = path.join(folder, 'tall.bin');
fs.writeFileSync(tallFile, tallPage);
const tallBook = path.join(folder, 'TALL.EXE');
execFileSync(options.screenbook, ['pack', '-o', tallBook, tallFile]);
const heldBrowser = await launchBrowser();
const heldTab = await openTab(heldBrowser);
await heldTab.goto(pathToFileURL(makeHtml(options.screenbook, tallBook, folder)).href);
await sleep(2000);
// The rows shown, from the status line's words (brought up to date once the status rests).
const topRow = async () => {
  for (let i = 0; i < 100; ++i) {
    const words = await heldTab.evaluate(() => document.getElementById('bar').textContent);
    const rows = /rows (\d+)-/.exec(words);
    if (rows) return Number(rows[1]);
    await sleep(50);
  }
  return NaN;
};
const topBefore = await topRow();
const pressed = Date.now();
await heldTab.keyboard.down('ArrowDown');
await sleep(500);
const held = await sharesByProcess(heldBrowser, 5);
await heldTab.keyboard.up('ArrowDown');
const heldSeconds = (Date.now() - pressed) / 1000;
await sleep(1000);
const rowsPerSecond = (await topRow() - topBefore) / heldSeconds;
await closeBrowser(heldBrowser);

times.sort((a, b) => a - b);
frames.sort((a, b) => a - b);
console.log(`load average (1 min) at the end:    ${os.loadavg()[0].toFixed(2)} on ${os.cpus().length} cores`);
console.log(`navigation to the first window:     median ${times[Math.floor(times.length / 2)]} ms, ` +
            `best ${times[0]} ms, worst ${times[times.length - 1]} ms (${times.length} runs, ` +
            `screenshot polling included)`);
if (frames.length) {
  console.log(`the same by the page's clock:       median ${frames[Math.floor(frames.length / 2)].toFixed(0)} ms, ` +
              `best ${frames[0].toFixed(0)} ms, worst ${frames[frames.length - 1].toFixed(0)} ms ` +
              `(navigation to the frame after the window's last put; bound 150 ms)`);
}
console.log(`browser CPU while idle for 10 s:    ${percent(idle)} of a core ` +
            `(bound 1 %; an empty page in the same run ${percent(emptyIdle)})`);
console.log(`the same, every cell blinking:      ${percent(blinkIdle)} of a core`);
console.log(`browser CPU, Down held for 5 s:     ${percent(held.total)} of a core ` +
            `(bound 5 %; idle in the same run ${percent(idle)})`);
console.log(`  by process:                       ${byProcess(held)}`);
console.log(`a bare page's 33 frames a second:   ${percent(frames33.total)} of a core ` +
            `(16 lines put on a desynchronized canvas every 30 ms, nothing else)`);
console.log(`  by process:                       ${byProcess(frames33)}`);
console.log(`the same, all 400 lines each time:  ${percent(whole33.total)} of a core ` +
            `(${byProcess(whole33)})`);
console.log(`rows a second while Down was held:  ${rowsPerSecond.toFixed(1)} ` +
            `(the viewer's pace: a row every 30 ms pass, 33.3)`);
fs.rmSync(folder, { recursive: true, force: true });
