// Figures of the HTML book in headless Chromium; prints, asserts nothing.
//
//   node web_bench.mjs --screenbook BIN --book DEMO.EXE --module viewer_module.js
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  closeBrowser, launchBrowser, makeHtml, processTreeCpuSeconds, renderWindow, sameExcept,
  sleep, temporaryFolder, waitForScreen,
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

async function openTab(browser) {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 800, height: 500, deviceScaleFactor: 1 });
  return tab;
}

const expected = renderWindow(options.screenbook, options.book, 1, 1, folder);
const times = [];
let idle = 0;
for (let run = 0; run < 5; ++run) {
  const browser = await launchBrowser();
  const tab = await openTab(browser);
  await tab.goto('about:blank');
  const started = Date.now();
  await tab.goto(pathToFileURL(html).href);
  const pointer = [{ column: 40, row: 12 }];
  const { accepted } = await waitForScreen(tab, (shot) => sameExcept(shot, expected, pointer), 20000);
  if (accepted) times.push(Date.now() - started);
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
await heldTab.keyboard.down('ArrowDown');
await sleep(500);
const held = await idleShare(heldBrowser, 5);
await heldTab.keyboard.up('ArrowDown');
await closeBrowser(heldBrowser);

times.sort((a, b) => a - b);
console.log(`navigation to the first window:     median ${times[Math.floor(times.length / 2)]} ms, ` +
            `best ${times[0]} ms, worst ${times[times.length - 1]} ms (${times.length} runs, ` +
            `screenshot polling included)`);
console.log(`browser CPU while idle for 10 s:    ${(idle * 100).toFixed(2)} % of a core`);
console.log(`the same, every cell blinking:      ${(blinkIdle * 100).toFixed(2)} % of a core`);
console.log(`browser CPU, Down held for 5 s:     ${(held * 100).toFixed(2)} % of a core ` +
            `(bound 5 %; idle in the same run ${(idle * 100).toFixed(2)} %)`);
fs.rmSync(folder, { recursive: true, force: true });
