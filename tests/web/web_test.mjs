// screenbook html books in headless Chromium: what the canvas shows against the command's
// own renderings, after keys, clicks, the wheel and touches, and what an idle book costs.
//
//   node web_test.mjs --screenbook BIN --book DEMO.EXE CASE
//
// Each case opens the HTML book in a fresh browser; the screen is read back as screenshots of
// the canvas and compared pixel for pixel with `screenbook render` of the rows expected.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  browserCpuSecondsDuring, CELL_HEIGHT, CELL_WIDTH, canvasPixels, closeBrowser, differingCells,
  launchBrowser, makeHtml, openPage, renderPage, renderWindow, sameExcept, scaleImage,
  screenshotCanvas, sleep, temporaryFolder, topRows, waitForScreen, windowCellsDiffering,
} from './browser.mjs';

const options = { screenbook: null, book: null, cases: [] };
for (let i = 2; i < process.argv.length; ++i) {
  const word = process.argv[i];
  if (word === '--screenbook') options.screenbook = process.argv[++i];
  else if (word === '--book') options.book = process.argv[++i];
  else options.cases.push(word);
}
if (!options.screenbook || !options.book || options.cases.length === 0) {
  console.error('usage: node web_test.mjs --screenbook BIN --book DEMO.EXE CASE...');
  process.exit(2);
}

const folder = temporaryFolder('screenbook-web-');
const screenbook = options.screenbook;
const demo = options.book;
// The demo book's menu: 144 rows, the link to page 2 on row 136, columns 4-11.
const MENU_ROWS = 144;
const MENU_LAST_TOP = MENU_ROWS - 24;
const LINK_ROW = 136;
const PAGE2_ROWS = 66;
const LINK_COLUMN0 = 5;  // a column (from 0) inside the link
// The mouse driver starts with the pointer in the middle of the screen.
const START_POINTER = { column: 40, row: 12 };
const BANNER = ['screenbook 1.0 - self-displaying text screens',
                'this compiler/viewer was coded by tamsel ( tamsel@example.org )'];

class Failure extends Error {}
function check(condition, message) {
  if (!condition) throw new Failure(message);
}

function describeCells(cells) {
  const shown = cells.slice(0, 8).map((c) => (c.size ? c.size : `(${c.column},${c.row})`));
  return `${cells.length} cells differ: ${shown.join(' ')}${cells.length > 8 ? ' ...' : ''}`;
}

// Waits for the window of `pageNumber` from `topRow`, the pointer's cell aside.
async function expectWindow(page, pageNumber, topRow, { pointer = START_POINTER, book = demo,
                                                        timeoutMs = 20000, scale = 1 } = {}) {
  let expected = renderWindow(screenbook, book, pageNumber, topRow, folder);
  if (scale > 1) expected = scaleImage(expected, scale);
  const allowed = pointer ? [pointer] : [];
  const { image, accepted } = await waitForScreen(
    page, (shot) => sameExcept(shot, expected, allowed, scale), timeoutMs);
  check(accepted, `page ${pageNumber} from row ${topRow} expected: ` +
                  describeCells(differingCells(image, expected, scale)));
  return { image, expected };
}

// The window stays as it is for a while: nothing moves on by itself.
async function expectSteady(page, pageNumber, topRow, pointer = START_POINTER) {
  await sleep(400);
  const expected = renderWindow(screenbook, demo, pageNumber, topRow, folder);
  const image = await screenshotCanvas(page);
  check(sameExcept(image, expected, pointer ? [pointer] : []),
        `page ${pageNumber} should have stayed at row ${topRow}: ` +
        describeCells(differingCells(image, expected)));
}

// A press and its release sent together. Returns how long the page saw the key down (from the
// moment its handlers ran for the press to the moment they ran for the release): on a busy
// machine the browser may take the release later than one pass of the viewer (30 ms), and the
// key is then held, not tapped.
const CLEAN_TAP_MS = 20;
async function tapKey(page, key) {
  await Promise.all([page.keyboard.down(key), page.keyboard.up(key)]);
  return page.evaluate(() => window.testKeyTimes.up - window.testKeyTimes.down);
}

// A tap of a scroll key moves exactly one row (`step` is +1 or -1); returns the new top row.
// Where the busy browser kept the key down longer than a pass of the viewer, the key was held,
// and it moved at least one row in its direction.
async function tapScroll(page, key, pageNumber, top, step, pointer = START_POINTER) {
  const held = await tapKey(page, key);
  if (held <= CLEAN_TAP_MS) {
    await expectWindow(page, pageNumber, top + step, { pointer });
    await expectSteady(page, pageNumber, top + step, pointer);
    return top + step;
  }
  const rows = pageNumber === 1 ? MENU_ROWS : PAGE2_ROWS;
  const moved = (shown) => shown !== 0 && (shown - top) * step >= 1;
  await waitForScreen(page, (shot) => moved(topRowOf(shot, pageNumber, rows, pointer)), 20000);
  const shown = await restingTopRow(page, pageNumber, rows, pointer);
  console.log(`${key} was down ${held.toFixed(0)} ms: from row ${top} to ${shown}`);
  check(moved(shown), `${key} held ${held} ms moved from row ${top} to ${shown}`);
  return shown;
}

// The top row (from 1) of the window of `pageNumber` that a screenshot shows, the pointer
// aside; 0 when it shows none.
function topRowOf(image, pageNumber, rows, pointer = START_POINTER) {
  for (let top = 1; top + 24 <= rows; ++top) {
    if (sameExcept(image, renderWindow(screenbook, demo, pageNumber, top, folder), [pointer])) {
      return top;
    }
  }
  return 0;
}

// The top row of the window of `pageNumber` that the screen shows once it has stopped moving
// (the same for 400 ms), or within 20 s the last one seen; 0 when it shows none.
async function restingTopRow(page, pageNumber, rows, pointer = START_POINTER) {
  const deadline = Date.now() + 20000;
  let shown = topRowOf(await screenshotCanvas(page), pageNumber, rows, pointer);
  for (;;) {
    await sleep(400);
    const now = topRowOf(await screenshotCanvas(page), pageNumber, rows, pointer);
    if ((now === shown && now !== 0) || Date.now() > deadline) return now;
    shown = now;
  }
}

async function holdKey(page, key, milliseconds) {
  await page.keyboard.down(key);
  await sleep(milliseconds);
  await page.keyboard.up(key);
}

// The pixel in the middle of a cell, in page coordinates.
async function cellCentre(page, column, row) {
  const box = await (await page.$('canvas')).boundingBox();
  const scale = box.width / 640;
  return { x: box.x + (column * CELL_WIDTH + CELL_WIDTH / 2) * scale,
           y: box.y + (row * CELL_HEIGHT + CELL_HEIGHT / 2) * scale };
}

// A page file (80-column binary text) of `rows` rows: blanks in `attribute`, with `cells`
// ({column, row, code, attribute}) laid on top.
function writeBinaryPage(name, rows, attribute, cells = [], lines = []) {
  const bytes = Buffer.alloc(rows * 160);
  for (let i = 0; i < bytes.length; i += 2) {
    bytes[i] = 0x20;
    bytes[i + 1] = attribute;
  }
  lines.forEach((line, row) => {
    for (let column = 0; column < line.length; ++column) bytes[row * 160 + column * 2] = line.charCodeAt(column);
  });
  for (const cell of cells) {
    bytes[cell.row * 160 + cell.column * 2] = cell.code;
    bytes[cell.row * 160 + cell.column * 2 + 1] = cell.attribute;
  }
  const file = path.join(folder, name);
  fs.writeFileSync(file, bytes);
  return file;
}

function packBook(name, pages) {
  const out = path.join(folder, name);
  execFileSync(screenbook, ['pack', '-o', out, ...pages]);
  return out;
}

// `body(page, browser)` on the HTML book of `book`, opened from disk, or from a web server on
// loopback when `served`.
async function withPage(book, viewport, body, { served = false, htmlOptions = [] } = {}) {
  const browser = await launchBrowser();
  let server = null;
  try {
    const html = makeHtml(screenbook, book, folder, htmlOptions);
    let url = pathToFileURL(html).href;
    if (served) {
      server = http.createServer((request, response) => {
        response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        response.end(fs.readFileSync(html));
      });
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      url = `http://127.0.0.1:${server.address().port}/book.html`;
    }
    const page = await openPage(browser, url, viewport, () => {
      // When the handlers ran (which is when the page takes the key), not the events' own
      // time stamps: a starved renderer may run the release's long after the browser made it.
      window.testKeyTimes = { down: 0, up: 0 };
      addEventListener('keydown', () => { window.testKeyTimes.down = performance.now(); }, true);
      addEventListener('keyup', () => { window.testKeyTimes.up = performance.now(); }, true);
    });
    await body(page, browser);
    check(page.errors.length === 0, `the page reported errors: ${page.errors.join('; ')}`);
    const fetched = page.requests.filter((asked) => asked !== url && !asked.startsWith('data:'));
    check(fetched.length === 0, `the page asked the network for ${fetched.join(', ')}`);
  } finally {
    await closeBrowser(browser);
    if (server) server.close();
  }
}

// `screenbook html` itself: (status, standard error) of a run.
function runHtml(args) {
  try {
    execFileSync(screenbook, ['html', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    return { status: 0, stderr: '' };
  } catch (error) {
    return { status: error.status, stderr: String(error.stderr) };
  }
}

// `rows` rows of 80 cells as text memory holds them, cell(column, row) giving [code, attribute].
function binaryText(rows, cell) {
  const cells = Buffer.alloc(rows * 160);
  for (let row = 0; row < rows; ++row) {
    for (let column = 0; column < 80; ++column) {
      const [code, attribute] = cell(column, row);
      cells[row * 160 + column * 2] = code;
      cells[row * 160 + column * 2 + 1] = attribute;
    }
  }
  return cells;
}

// An XBin of 80 columns with a font and a palette of its own: `rows` rows, cell(column, row)
// giving [code, attribute]; a font of `height` lines and `characters` glyphs, glyph(code, line)
// giving its bits; `palette` 16 colours of three 6-bit levels.
function writeXbin(file, { rows, height, characters = 256, glyph, palette, cell }) {
  const header = Buffer.alloc(11);
  header.write('XBIN', 0, 'latin1');
  header[4] = 0x1A;
  header.writeUInt16LE(80, 5);
  header.writeUInt16LE(rows, 7);
  header[9] = height;
  header[10] = 0x01 | 0x02 | (characters === 512 ? 0x10 : 0);  // palette, font, 512
  const font = Buffer.alloc(characters * height);
  for (let code = 0; code < characters; ++code) {
    for (let line = 0; line < height; ++line) font[code * height + line] = glyph(code, line) & 0xFF;
  }
  const cells = binaryText(rows, cell);
  fs.writeFileSync(file, Buffer.concat([header, Buffer.from(palette.flat()), font, cells]));
  return file;
}

// Binary text of 80 columns (cell(column, row) giving [code, attribute]) with a SAUCE record
// whose flags are `flags` (bits 1-2 letter spacing, bits 3-4 aspect ratio).
function writeSauceBinary(file, rows, flags, cell) {
  const cells = binaryText(rows, cell);
  const record = sauceRecord('');
  record.writeUInt32LE(cells.length, 1 + 90);
  record[1 + 94] = 5;   // BinaryText
  record[1 + 95] = 40;  // 80 columns
  record[1 + 105] = flags;
  fs.writeFileSync(file, Buffer.concat([cells, record]));
  return file;
}

// A SAUCE record (with the EOF byte before it) whose title is `title`.
function sauceRecord(title) {
  const record = Buffer.alloc(129, 0x20);
  record[0] = 0x1A;
  record.write('SAUCE00', 1, 'latin1');
  record.write(title, 8, 'latin1');
  record.fill(0, 8 + 35 + 20 + 20 + 8);  // file size onwards: numbers and flags
  record.write('20261231', 8 + 35 + 20 + 20, 'latin1');
  return record;
}

const cases = {
  // What the command refuses, and what it writes: the book's own bytes, a page that is small
  // without them, a title from SAUCE shown as text.
  'command-line': async () => {
    const text = path.join(folder, 'notes.dat');
    fs.writeFileSync(text, 'not a book\n');
    const table = [
      { args: [text, '-o', path.join(folder, 'a.html')], status: 1, says: 'neither a book nor art' },
      { args: [text, '--as', 'tape', '-o', path.join(folder, 'a.html')], status: 2, says: '--as takes' },
      { args: [path.join(folder, 'missing.exe'), '-o', path.join(folder, 'b.html')], status: 1,
        says: 'missing.exe' },
      { args: [demo], status: 2, says: 'no output file' },
      { args: [demo, '-o'], status: 2, says: 'needs a value' },
      { args: [demo, demo, '-o', path.join(folder, 'c.html')], status: 2, says: 'more than one' },
      { args: [demo, '--scale', '2', '-o', path.join(folder, 'd.html')], status: 2, says: 'unknown option' },
      { args: [demo, '--letter-spacing', '10', '-o', path.join(folder, 'd.html')], status: 2,
        says: '--letter-spacing wants 8 or 9' },
      { args: [demo, '--nine', '--letter-spacing', '8', '-o', path.join(folder, 'd.html')], status: 2,
        says: 'ask for different cells' },
      { args: [demo, '--aspect', 'wide', '-o', path.join(folder, 'd.html')], status: 2,
        says: '--aspect wants legacy or square' },
      { args: [demo, '-o', demo], status: 1, says: 'is the input' },
    ];
    for (const row of table) {
      const { status, stderr } = runHtml(row.args);
      check(status === row.status && stderr.includes(row.says),
            `html ${row.args.join(' ')}: status ${status}, '${stderr.trim()}'; expected ` +
            `${row.status} and '${row.says}'`);
    }
    check(!fs.existsSync(path.join(folder, 'a.html')), 'a refused input left an output');

    const bookBytes = fs.readFileSync(demo);
    const html = fs.readFileSync(makeHtml(screenbook, demo, folder), 'utf8');
    const embedded = bookBytes.toString('base64');
    check(html.includes(`"${embedded}"`), 'the page should carry the book byte for byte');
    const weight = Buffer.byteLength(html) - embedded.length;
    console.log(`HTML without the book: ${weight} bytes`);
    check(weight < 400 * 1024, `the page weighs ${weight} bytes without the book`);

    // Art with a SAUCE record: its title is the page's, as text.
    const titled = path.join(folder, 'titled.ans');
    fs.writeFileSync(titled, Buffer.concat([Buffer.from('\x1b[1;33mart\x1b[0m\r\n', 'latin1'),
                                            sauceRecord('<b>Tom & Jerry</b>')]));
    await withPage(titled, {}, async (page) => {
      const title = await page.title();
      check(title === '<b>Tom & Jerry</b>', `SAUCE title shown as '${title}'`);
    });
  },

  // The first window is render's page 1, rows 1-25, pixel for pixel, with the mouse
  // driver's pointer in the middle of the screen as the PC draws it: that cell's colours
  // inverted (attribute bits 0-2 and 4-6), its character kept.
  'first-window': () => withPage(demo, {}, async (page) => {
    // No pointer until the mouse moves over the page: the window exactly, every cell.
    const plain = renderWindow(screenbook, demo, 1, 1, folder);
    const first = await waitForScreen(page, (shot) => sameExcept(shot, plain));
    check(first.accepted, `the first window without a pointer expected: ` +
                          describeCells(differingCells(first.image, plain)));
    await sleep(300);
    const still = await screenshotCanvas(page);
    check(sameExcept(still, plain), `no pointer before the mouse moves: ` +
                                    describeCells(differingCells(still, plain)));
    // The mouse over the middle cell: the driver's pointer there, its colours inverted.
    const book = fs.readFileSync(demo);
    const ROWS_AT = 12228;  // the demo's page 1 starts the row area
    const window = Buffer.from(book.subarray(ROWS_AT, ROWS_AT + 25 * 160));
    const at = START_POINTER.row * 160 + START_POINTER.column * 2 + 1;
    window[at] = (window[at] & 0x77) ^ 0x77;
    const pointerFile = path.join(folder, 'pointer.bin');
    fs.writeFileSync(pointerFile, window);
    const withPointer = renderWindow(screenbook, pointerFile, 1, 1, folder);
    const middle = await cellCentre(page, START_POINTER.column, START_POINTER.row);
    await page.mouse.move(middle.x, middle.y);
    const { image, accepted } = await waitForScreen(page, (shot) => sameExcept(shot, withPointer));
    check(accepted, `the first window with the pointer expected: ` +
                    describeCells(differingCells(image, withPointer)));
    const title = await page.title();
    check(title === 'a book of text screens that is its own DOS program',
          `title is '${title}'`);
  }),

  // From a web server the page works the same, and asks it for nothing but itself (not even
  // a favicon).
  'served': () => withPage(demo, {}, async (page) => {
    await expectWindow(page, 1, 1);
    await tapScroll(page, 'ArrowDown', 1, 1, 1);
  }, { served: true }),

  // The screen is drawn at the largest whole number of device pixels a pixel that fits the
  // window: on a screen of 1.5 or 2 device pixels a CSS pixel too.
  'whole-number-scale': async () => {
    const table = [
      { width: 700, height: 450, ratio: 1, scale: 1 },
      { width: 1279, height: 900, ratio: 1, scale: 1 },
      { width: 1300, height: 820, ratio: 1, scale: 2 },
      { width: 2000, height: 1250, ratio: 1, scale: 3 },
      { width: 700, height: 450, ratio: 2, scale: 2 },
      { width: 900, height: 560, ratio: 1.5, scale: 2 },
    ];
    for (const row of table) {
      const viewport = { width: row.width, height: row.height, ratio: row.ratio };
      await withPage(demo, viewport, async (page) => {
        const box = await (await page.$('canvas')).boundingBox();
        // Layout keeps CSS sizes in 1/64 pixels: 1280 / 1.5 is a hair under 853 1/3.
        const devicePixels = [Math.round(box.width * row.ratio), Math.round(box.height * row.ratio)];
        check(devicePixels[0] === 640 * row.scale && devicePixels[1] === 400 * row.scale,
              `${row.width}x${row.height} at ${row.ratio}: canvas of ${devicePixels.join('x')} ` +
              `device pixels, expected scale ${row.scale}`);
        await expectWindow(page, 1, 1, { scale: row.scale });
      });
    }
  },

  // A phone's window and a laptop's: the canvas within the viewport, every cell a whole
  // number of device pixels wide, and every column shown (each column of cells lit where
  // render's picture of the window has anything in that column).
  'window-sizes': async () => {
    const table = [
      { width: 390, height: 844, cell: 4 },
      { width: 1366, height: 768, cell: 8 },
    ];
    const expected = renderWindow(screenbook, demo, 1, 1, folder);
    const litColumns = (image, cellWidth) => {
      const lit = [];
      for (let column = 0; column < 80; ++column) {
        let any = false;
        for (let y = 0; y < image.height && !any; ++y) {
          for (let x = column * cellWidth; x < (column + 1) * cellWidth && !any; ++x) {
            const at = (y * image.width + x) * 4;
            any = image.data[at] + image.data[at + 1] + image.data[at + 2] > 0;
          }
        }
        lit.push(any);
      }
      return lit;
    };
    const wanted = litColumns(expected, 8);
    for (const row of table) {
      await withPage(demo, { width: row.width, height: row.height }, async (page) => {
        const box = await (await page.$('canvas')).boundingBox();
        const size = `${row.width}x${row.height}`;
        check(box.x >= 0 && box.y >= 0 && box.x + box.width <= row.width &&
              box.y + box.height <= row.height,
              `${size}: canvas at ${box.x},${box.y} of ${box.width}x${box.height} leaves the viewport`);
        check(Math.round(box.width) === 80 * row.cell && Math.round(box.height) === 50 * row.cell,
              `${size}: canvas of ${box.width}x${box.height}, cells of ${row.cell} pixels expected`);
        const { image, accepted } = await waitForScreen(page, (shot) => {
          const lit = litColumns(shot, row.cell);
          return lit.every((on, column) => on === wanted[column]);
        });
        const lit = litColumns(image, row.cell);
        const wrong = lit.map((on, column) => (on === wanted[column] ? -1 : column))
          .filter((column) => column >= 0);
        check(accepted, `${size}: columns shown otherwise than render's: ${wrong.join(' ')}`);
      });
    }
  },

  // Below the screen where there is room: the page, the rows shown, the keys; ? shows the
  // keys over the screen until the next key, which the viewer never sees.
  'status-and-keys': () => withPage(demo, {}, async (page) => {
    await expectWindow(page, 1, 1);
    const barText = () => page.evaluate(() => {
      const bar = document.getElementById('bar');
      return bar && !bar.hidden ? bar.textContent : '';
    });
    const waitBar = async (text) => {
      for (let i = 0; i < 100; ++i) {
        if ((await barText()).includes(text)) return true;
        await sleep(50);
      }
      return false;
    };
    check(await waitBar(`page 1 of 2 \u00b7 menu \u00b7 rows 1-25 of ${MENU_ROWS}`),
          `the status: '${await barText()}'`);
    await page.keyboard.down('Shift');
    await page.keyboard.press('Slash');
    await page.keyboard.up('Shift');
    const helpShown = () => page.evaluate(() => !document.getElementById('help').hidden &&
                                                document.getElementById('help').textContent);
    const help = await helpShown();
    check(typeof help === 'string' && help.includes('? or F1'), `the keys shown: '${help}'`);
    await tapKey(page, 'ArrowDown');
    check(!(await helpShown()), 'the next key closes the keys');
    await expectSteady(page, 1, 1);
    await tapKey(page, 'End');
    await expectWindow(page, 1, MENU_LAST_TOP);
    check(await waitBar(`rows ${MENU_LAST_TOP}-${MENU_ROWS} of ${MENU_ROWS}`),
          `the status at the end: '${await barText()}'`);
  }),

  // A tap of each scroll key moves exactly one row (PgDn and PgUp too: one row a pass).
  'one-row-taps': () => withPage(demo, {}, async (page) => {
    await expectWindow(page, 1, 1);
    const table = [['ArrowDown', 1], ['ArrowDown', 1], ['PageDown', 1], ['Numpad2', 1],
                   ['ArrowUp', -1], ['PageUp', -1], ['Numpad8', -1]];
    let top = 1;
    for (const [key, step] of table) {
      // Taps that go up start far enough down to show a second row moved.
      if (step < 0 && top < 4) {
        await tapKey(page, 'End');
        top = MENU_LAST_TOP;
        await expectWindow(page, 1, top);
      }
      top = await tapScroll(page, key, 1, top, step);
    }
  }),

  // End shows the last 25 rows, Home the first.
  'end-and-home': () => withPage(demo, {}, async (page) => {
    await expectWindow(page, 1, 1);
    await tapKey(page, 'End');
    await expectWindow(page, 1, MENU_LAST_TOP);
    await tapKey(page, 'ArrowDown');
    await expectSteady(page, 1, MENU_LAST_TOP);
    await tapKey(page, 'Home');
    await expectWindow(page, 1, 1);
  }),

  // Keys the viewer does not act on change nothing, Ctrl-C included; R reloads the page.
  'other-keys': () => withPage(demo, {}, async (page) => {
    await expectWindow(page, 1, 1);
    const top = await tapScroll(page, 'ArrowDown', 1, 1, 1);
    await tapKey(page, 'Shift');
    await page.keyboard.down('Control');
    await tapKey(page, 'KeyC');
    await page.keyboard.up('Control');
    await tapKey(page, 'KeyX');
    await tapKey(page, 'KeyR');
    await expectSteady(page, 1, top);
    await tapScroll(page, 'ArrowDown', 1, top, 1);
  }),

  // A click on the link opens page 2; Esc held for 120 ms brings back the menu where it was
  // left; the right button does the same.
  'link-and-back': () => withPage(demo, {}, async (page) => {
    await expectWindow(page, 1, 1);
    await tapKey(page, 'End');
    await expectWindow(page, 1, MENU_LAST_TOP);
    const linkCell = { column: LINK_COLUMN0, row: LINK_ROW - MENU_LAST_TOP };
    const link = await cellCentre(page, linkCell.column, linkCell.row);
    await page.mouse.click(link.x, link.y);
    await expectWindow(page, 2, 1, { pointer: linkCell });
    await tapScroll(page, 'ArrowDown', 2, 1, 1, linkCell);
    await holdKey(page, 'Escape', 120);
    await expectWindow(page, 1, MENU_LAST_TOP, { pointer: linkCell });
    await expectSteady(page, 1, MENU_LAST_TOP, linkCell);
    await page.mouse.click(link.x, link.y);
    await expectWindow(page, 2, 1, { pointer: linkCell });
    await page.mouse.click(link.x, link.y, { button: 'right' });
    await expectWindow(page, 1, MENU_LAST_TOP, { pointer: linkCell });
    await expectSteady(page, 1, MENU_LAST_TOP, linkCell);
  }),

  // Taps of Tab that reach the page together are each seen: two of them move the highlight
  // to the second link of the menu, whose page Enter then opens.
  'tab-taps-together': async () => {
    const words = ['one', 'two', 'three'];
    const menu = writeBinaryPage('tabs.bin', 25, 0x1E, [], ['', ...words.map((w) => ` ${w}`)]);
    // Each piece's link on its word: rows 2 to 4, columns 2 to 6.
    const pieces = words.map((word, at) => writeBinaryPage(
      `${word}.bin`, 25, 0x1F, [], ['', ` page ${word}`]) + `@${at + 2}:2-6`);
    const book = packBook('TABS.EXE', [menu, ...pieces]);
    await withPage(book, {}, async (page) => {
      await expectWindow(page, 1, 1, { book });
      await Promise.all([page.keyboard.down('Tab'), page.keyboard.up('Tab'),
                         page.keyboard.down('Tab'), page.keyboard.up('Tab')]);
      await sleep(500);
      await tapKey(page, 'Enter');
      await expectWindow(page, 3, 1, { book });
    });
  },

  // Shift held since before the page had the focus: the browser never sends its keydown, only
  // Tab's with shiftKey set. The highlight goes back (round to the last link), and Enter opens
  // the third link's page.
  'shift-held-before-focus': async () => {
    const words = ['one', 'two', 'three'];
    const menu = writeBinaryPage('back.bin', 25, 0x1E, [], ['', ...words.map((w) => ` ${w}`)]);
    const pieces = words.map((word, at) => writeBinaryPage(
      `back-${word}.bin`, 25, 0x1F, [], ['', ` page ${word}`]) + `@${at + 2}:2-6`);
    const book = packBook('BACK.EXE', [menu, ...pieces]);
    await withPage(book, {}, async (page) => {
      await expectWindow(page, 1, 1, { book });
      const devtools = await page.createCDPSession();
      const shiftTab = { key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9, modifiers: 8 };
      await devtools.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...shiftTab });
      await devtools.send('Input.dispatchKeyEvent', { type: 'keyUp', ...shiftTab });
      await tapKey(page, 'Enter');
      await expectWindow(page, 4, 1, { book });
    });
  },

  // The wheel scrolls three rows a notch; resting the pointer on the bottom line scrolls on.
  'wheel-and-edge': () => withPage(demo, {}, async (page) => {
    await expectWindow(page, 1, 1);
    const middle = await cellCentre(page, 40, 12);
    await page.mouse.move(middle.x, middle.y);
    await page.mouse.wheel({ deltaY: 100 });
    await expectWindow(page, 1, 4);
    await page.mouse.wheel({ deltaY: -100 });
    await expectWindow(page, 1, 1);
    const bottom = await cellCentre(page, 40, 24);
    await page.mouse.move(bottom.x, bottom.y);
    await expectWindow(page, 1, MENU_LAST_TOP, { pointer: { column: 40, row: 24 } });
  }),

  // A swipe up scrolls down with the finger, a row per row; a tap is a left click.
  'touch': () => withPage(demo, { touch: true }, async (page) => {
    await expectWindow(page, 1, 1);
    const from = await cellCentre(page, 40, 20);
    await page.touchscreen.touchStart(from.x, from.y);
    for (let step = 1; step <= 10; ++step) {
      await page.touchscreen.touchMove(from.x, from.y - step * 8);
    }
    await page.touchscreen.touchEnd();
    await expectWindow(page, 1, 6);
    await tapKey(page, 'End');
    await expectWindow(page, 1, MENU_LAST_TOP);
    const linkCell = { column: LINK_COLUMN0, row: LINK_ROW - MENU_LAST_TOP };
    const link = await cellCentre(page, linkCell.column, linkCell.row);
    await page.touchscreen.tap(link.x, link.y);
    await expectWindow(page, 2, 1, { pointer: linkCell });
  }),

  // Esc on the menu ends the viewer: DOS's blank screen with the two banner lines, the
  // cursor under them. A key starts the book again, from its first window.
  'leave-and-start-again': () => withPage(demo, {}, async (page) => {
    await expectWindow(page, 1, 1);
    await tapKey(page, 'Escape');
    const bannerBook = writeBinaryPage('banner.bin', 25, 0x07, [], BANNER);
    const expected = renderWindow(screenbook, bannerBook, 1, 1, folder);
    const cursor = { column: 0, row: 2 };
    const { image, accepted } = await waitForScreen(
      page, (shot) => sameExcept(shot, expected, [cursor]));
    check(accepted, `the banner expected: ${describeCells(differingCells(image, expected))}`);
    await sleep(400);
    check(sameExcept(await screenshotCanvas(page), expected, [cursor]),
          'the banner should stay until a key is pressed');
    // The page says how to open the book again, below the screen.
    const word = await page.evaluate(() => {
      const bar = document.getElementById('bar');
      return bar && !bar.hidden ? bar.textContent : '';
    });
    check(/press a key or click to open it again/i.test(word), `the end's word: '${word}'`);
    await tapKey(page, 'Space');
    await expectWindow(page, 1, 1);
    await tapScroll(page, 'ArrowDown', 1, 1, 1);
    // Left again, a click starts it again too.
    await tapKey(page, 'Escape');
    await waitForScreen(page, (shot) => sameExcept(shot, expected, [cursor]));
    const middle = await cellCentre(page, 10, 10);
    await page.mouse.click(middle.x, middle.y);
    // The click only starts the book: the driver's reset puts the pointer in the middle.
    await expectWindow(page, 1, 1);
  }),

  // Bit 7 blinks at the VGA's rate: the glyph shows in one phase and not in the other; the
  // other cells never change.
  'blink': async () => {
    const blinking = [{ column: 10, row: 5, code: 0x41, attribute: 0x9E },
                      { column: 11, row: 5, code: 0xDB, attribute: 0x8C }];
    const pageFile = writeBinaryPage('blink.bin', 25, 0x1F, blinking, ['', '', ' blinking']);
    const book = packBook('BLINK.EXE', [pageFile]);
    await withPage(book, {}, async (page) => {
      await expectWindow(page, 1, 1, { book });
      const expected = renderWindow(screenbook, book, 1, 1, folder);
      const seen = new Set();
      const deadline = Date.now() + 3000;
      while (Date.now() < deadline && seen.size < 2) {
        const cells = differingCells(await screenshotCanvas(page), expected)
          .filter((c) => !(c.column === START_POINTER.column && c.row === START_POINTER.row));
        const key = cells.map((c) => `${c.column},${c.row}`).sort().join(' ');
        check(key === '' || key === '10,5 11,5', `only the blinking cells may change: ${key}`);
        seen.add(key);
        await sleep(40);
      }
      check(seen.size === 2, 'the blinking cells should show both phases within 3 s');
    });
  },

  // Art is made into a book as view makes it: one piece shows as render draws it; a folder
  // gets a generated menu whose link opens the piece.
  'art-sources': async () => {
    const art = path.join(folder, 'art');
    fs.mkdirSync(art);
    let ansi = '';
    for (let line = 1; line <= 30; ++line) {
      ansi += `\x1b[${30 + (line % 8)};${40 + ((line + 3) % 8)}m line ${line} \x1b[1m\u00b2\u00b1\u00b0 bright\x1b[0m\r\n`;
    }
    const piece = path.join(art, 'first.ans');
    fs.writeFileSync(piece, Buffer.from(ansi, 'latin1'));
    fs.writeFileSync(path.join(art, 'second.ans'), Buffer.from('\x1b[1;32msecond\x1b[0m\r\n', 'latin1'));
    await withPage(piece, {}, async (page) => {
      const expected = renderWindow(screenbook, piece, 1, 1, folder);
      const { image, accepted } = await waitForScreen(
        page, (shot) => sameExcept(shot, expected, [START_POINTER]));
      check(accepted, `the art's first window expected: ${describeCells(differingCells(image, expected))}`);
    });
    const packed = packBook('ART.EXE', [art]);
    const menuRows = 20;
    await withPage(art, {}, async (page) => {
      const menu = topRows(renderWindow(screenbook, packed, 1, 1, folder, [], menuRows), menuRows);
      let result = await waitForScreen(
        page, (shot) => sameExcept(topRows(shot, menuRows), menu, [START_POINTER]));
      check(result.accepted, `the generated menu expected: ` +
                             describeCells(differingCells(topRows(result.image, menuRows), menu)));
      const linkCell = { column: 10, row: 11 };  // the first piece's line: the menu's row 12
      const link = await cellCentre(page, linkCell.column, linkCell.row);
      await page.mouse.click(link.x, link.y);
      const expected = renderWindow(screenbook, piece, 1, 1, folder);
      result = await waitForScreen(page, (shot) => sameExcept(shot, expected, [linkCell]));
      check(result.accepted, `the piece from the menu's link expected: ` +
                             describeCells(differingCells(result.image, expected)));
    });
  },

  // A bright-background book turns the VGA's blink bit off: bit 7 is the bright half of the
  // background, as render --ice draws it, and nothing blinks.
  // Art with a font and palette of its own (an XBin of 512 characters), and art in 24-bit
  // colours of its own: the browser draws the page's font and colours as render does.
  'own-font-and-colours': async () => {
    const fixtures = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'render',
                               'fixtures');
    // Twelve 24-bit colours that the VGA's DAC (6 bits a channel) holds exactly.
    const level = (six) => (six << 2) | (six >> 4);
    let ansi = '';
    for (let row = 0; row < 4; ++row) {
      for (let i = 0; i < 6; ++i) {
        const f = [level(10 + 8 * i), level(60 - 5 * i), level(20 + i)];
        const b = [level(3 * ((i + row) % 6)), level(2 + (i + row) % 6), level(30 - 4 * ((i + row) % 6))];
        ansi += `\x1b[38;2;${f.join(';')};48;2;${b.join(';')}m\u00dc\u00b1A\u00df`;
      }
      ansi += '\x1b[0m\r\n';
    }
    fs.writeFileSync(path.join(folder, 'twelve-dac.ans'), Buffer.from(ansi, 'latin1'));
    for (const name of ['own512.xb', 'own.idf', 'twelve-dac.ans']) {
      const piece = path.join(folder, name);
      if (!fs.existsSync(piece)) fs.copyFileSync(path.join(fixtures, name), piece);
      const rows = 4;
      const expected = topRows(renderWindow(screenbook, piece, 1, 1, folder, [], rows), rows);
      await withPage(piece, {}, async (page) => {
        const { image, accepted } = await waitForScreen(
          page, (shot) => sameExcept(topRows(shot, rows), expected, []), 20000);
        check(accepted, `${name} in its own font and colours expected: ` +
                        describeCells(differingCells(topRows(image, rows), expected)));
      });
    }
  },

  // Each page as its piece asks, as render draws it: an XBin's 8-line font with its palette
  // permuted (a canvas 200 lines high, scrolled a row at its own height), 9-pixel cells where
  // SAUCE asks for them (C0h-DFh repeating their eighth column), the legacy stretch (the canvas
  // shown 1.35 times as high), a 14-line font of 512 characters; back on the menu, which asks
  // for nothing, the VGA's 640x400 again. html's --letter-spacing, --nine and --aspect override
  // them on every page as render's do.
  'page-drawing': async () => {
    const art = path.join(folder, 'drawn');
    fs.mkdirSync(art);
    // Glyphs no VGA font has: every code its own pattern, line by line.
    const glyph = (seed) => (code, line) => (code * 73 + line * seed) ^ (code >> 2) ^ (line << 5);
    // The VGA's 16 colours in 6-bit levels, taken in another order.
    const vga6 = [[0, 0, 0], [0, 0, 42], [0, 42, 0], [0, 42, 42], [42, 0, 0], [42, 0, 42],
                  [42, 21, 0], [42, 42, 42], [21, 21, 21], [21, 21, 63], [21, 63, 21], [21, 63, 63],
                  [63, 21, 21], [63, 21, 63], [63, 63, 21], [63, 63, 63]];
    const permuted = vga6.map((_, i) => vga6[(i * 7 + 3) % 16]);
    const every = (row, column) => (row * 80 + column * 3) & 0xFF;
    writeXbin(path.join(art, '1-own8.xb'), { rows: 40, height: 8, glyph: glyph(29), palette: permuted,
                             cell: (column, row) => [every(row, column),
                                                     ((row % 7) << 4) | ((column + row) % 16)] });
    writeSauceBinary(path.join(art, '2-nine.bin'), 25, 0x04,
                     (column, row) => [(row * 80 + column) & 0xFF, (((row % 7) + 1) << 4) | ((column % 15) + 1)]);
    writeSauceBinary(path.join(art, '3-tall.bin'), 30, 0x0C,
                     (column, row) => [(0xC0 + row * 5 + column) & 0xFF, (((column % 6) + 1) << 4) | ((row % 15) + 1)]);
    writeXbin(path.join(art, '4-own14.xb'), { rows: 25, height: 14, characters: 512, glyph: glyph(53),
                              palette: [...permuted].reverse(),
                              cell: (column, row) => [every(row, column) ^ 0x55,
                                                      ((column % 5) << 4) | ((row * 3 + column) % 16)] });
    const book = packBook('DRAWN.EXE', [art]);
    // The pieces' pages (from 2, after the menu): their font's height, and whether they ask
    // for the stretch.
    const pieces = [{ page: 2, name: 'own8', cellHeight: 8, legacy: false },
                    { page: 3, name: 'nine', cellHeight: 16, legacy: false },
                    { page: 4, name: 'tall', cellHeight: 16, legacy: true },
                    { page: 5, name: 'own14', cellHeight: 14, legacy: false }];
    const table = [
      { options: [], pages: [2, 3, 4, 5] },
      { options: ['--letter-spacing', '8', '--aspect', 'square'], pages: [3, 4] },
      { options: ['--nine', '--aspect', 'legacy'], pages: [2, 5] },
    ];
    for (const run of table) {
      const legacyOf = (piece) => (run.options.includes('legacy') ? true
        : run.options.includes('square') ? false : piece.legacy);
      // The menu asks for nothing: the VGA's own 640x400, unless html was told otherwise.
      const menu = renderPage(screenbook, book, 1, folder, run.options);
      const menuLook = { cellHeight: 16, legacy: legacyOf({ legacy: false }) };
      const menuShape = (c) => c.width === menu.width && c.height === 400 &&
        Math.abs(c.boxHeight / c.boxWidth - (menuLook.legacy ? 27 / 20 : 1) * 400 / menu.width) < 0.01;
      await withPage(art, { width: 1000, height: 700 }, async (page) => {
        const waitCanvas = async (accept, timeoutMs = 20000) => {
          const deadline = Date.now() + timeoutMs;
          for (;;) {
            const canvas = await canvasPixels(page);
            if (accept(canvas) || Date.now() > deadline) return canvas;
            await sleep(50);
          }
        };
        let shown = await waitCanvas(
          (c) => menuShape(c) && windowCellsDiffering(c, menu, menuLook).length === 0);
        check(menuShape(shown) && windowCellsDiffering(shown, menu, menuLook).length === 0,
              `the menu expected, canvas ${shown.width}x${shown.height} shown ` +
              `${shown.boxWidth}x${shown.boxHeight}: ` +
              describeCells(windowCellsDiffering(shown, menu, menuLook)));
        let links = 0;
        for (const number of run.pages) {
          const piece = pieces.find((p) => p.page === number);
          const legacy = legacyOf(piece);
          // Tab to the piece's link, each Tab seen to move the highlight, then Enter.
          for (; links < number - 1; ++links) {
            const before = shown;
            await tapKey(page, 'Tab');
            shown = await waitCanvas((c) => !c.data.equals(before.data));
          }
          await tapKey(page, 'Enter');
          const picture = renderPage(screenbook, book, number, folder, run.options);
          const expect = { cellHeight: piece.cellHeight, legacy };
          shown = await waitCanvas((c) => windowCellsDiffering(c, picture, expect).length === 0);
          const differing = windowCellsDiffering(shown, picture, expect);
          const what = `${piece.name} ${run.options.join(' ')}`.trim();
          console.log(`${what}: canvas ${shown.width}x${shown.height}, render ` +
                      `${picture.width}x${picture.height}: ${2000 - differing.length} of 2000 ` +
                      'cells as render draws them');
          check(differing.length === 0, `${what}: ${describeCells(differing)}`);
          // Shown 1.35 times as high where stretched; square pixels otherwise.
          const shape = (shown.boxHeight / shown.boxWidth) / (shown.height / shown.width);
          const wanted = legacy ? 27 / 20 : 1;
          check(Math.abs(shape - wanted) < 0.01,
                `${what}: shown ${shown.boxWidth}x${shown.boxHeight} for ${shown.width}x${shown.height}`);
          if (number === 2 && !legacy) {
            // A row down: the canvas moves by a row of the page's own height.
            const held = await tapKey(page, 'ArrowDown');
            const tops = held <= CLEAN_TAP_MS ? [2] : [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16];
            const at = (c) => tops.find((topRow) => windowCellsDiffering(
              c, picture, { ...expect, topRow }).length === 0);
            shown = await waitCanvas((c) => at(c) !== undefined);
            check(at(shown) !== undefined, `${what}: rows from 2 expected after a row down: ` +
                  describeCells(windowCellsDiffering(shown, picture, { ...expect, topRow: 2 })));
          }
          // Back on the menu: its own screen again (a link highlighted).
          await tapKey(page, 'Escape');
          shown = await waitCanvas(menuShape);
          check(menuShape(shown), `the menu after ${what}: canvas ${shown.width}x${shown.height} ` +
                                  `shown ${shown.boxWidth}x${shown.boxHeight}`);
        }
      }, { htmlOptions: run.options });
    }
  },

  'bright-backgrounds': async () => {
    const cells = [];
    for (let column = 0; column < 16; ++column) {
      cells.push({ column, row: 5, code: 0x41, attribute: (column << 4) | 0x0F });
    }
    const pageFile = writeBinaryPage('bright.bin', 25, 0x1F, cells, ['', '', ' bright']);
    const bookFile = path.join(folder, 'bright.txt');
    fs.writeFileSync(bookFile, `screenbook book 1\nbackgrounds bright\npage "${pageFile}"\n`);
    const book = packBook('BRIGHT.EXE', [bookFile]);
    const bright = renderWindow(screenbook, book, 1, 1, folder, ['--ice']);
    const blinking = renderWindow(screenbook, writeBinaryPage('dark.bin', 25, 0x1F, cells,
                                                              ['', '', ' bright']), 1, 1, folder);
    check(differingCells(bright, blinking).length === 8, 'the fixture should have 8 bright cells');
    await withPage(book, {}, async (page) => {
      const { accepted, image } = await waitForScreen(
        page, (shot) => sameExcept(shot, bright, [START_POINTER]), 20000);
      check(accepted, `bright backgrounds expected: ${describeCells(differingCells(image, bright))}`);
      const deadline = Date.now() + 1500;
      while (Date.now() < deadline) {
        const shot = await screenshotCanvas(page);
        check(sameExcept(shot, bright, [START_POINTER]),
              `the bright cells changed: ${describeCells(differingCells(shot, bright))}`);
        await sleep(50);
      }
    });
  },

  // A book left alone costs next to no CPU: the page's processes, its renderer (the viewer's
  // program, its timers and drawing) and the GPU process (compositing its frames), over five
  // seconds. The browser's own process and services are left out: their housekeeping and the
  // test's DevTools traffic are not the book's, and they run late on a loaded machine.
  'idle-cpu': () => withPage(demo, {}, async (page, browser) => {
    await expectWindow(page, 1, 1);
    await sleep(1000);
    const started = Date.now();
    const byType = await browserCpuSecondsDuring(browser.process().pid, () => sleep(5000));
    const elapsed = (Date.now() - started) / 1000;
    const percent = (seconds) => `${((seconds / elapsed) * 100).toFixed(2)} %`;
    const share = ((byType.renderer ?? 0) + (byType['gpu-process'] ?? 0)) / elapsed;
    console.log(`idle CPU of the page: ${(share * 100).toFixed(2)} % of a core (` +
                Object.entries(byType).map(([type, seconds]) => `${type} ${percent(seconds)}`)
                  .join(', ') + ')');
    check(share < 0.03, `an idle book used ${(share * 100).toFixed(2)} % of a core`);
  }),
};

let failed = false;
for (const name of options.cases) {
  const body = cases[name];
  if (!body) {
    console.error(`unknown case '${name}'`);
    failed = true;
    continue;
  }
  try {
    await body();
    console.log(`ok ${name}`);
  } catch (error) {
    failed = true;
    console.log(`FAILED ${name}: ${error instanceof Failure ? error.message : error.stack}`);
  }
}
fs.rmSync(folder, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
