// A mirrored site (screenbook mirror) served by a small static server on loopback and read in
// headless Chromium: the index lists the packs, a pack page shows its thumbnails and opens its
// book in the site's one viewer, the viewer shows the book's first window as `screenbook
// render` draws it, and the search answers.
//
// node mirror_site.mjs --site SITE --screenbook SCREENBOOK
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  closeBrowser, decodePng, differingCells, launchBrowser, openPage, renderWindow, sameExcept,
  temporaryFolder, topRows, waitForScreen,
} from './browser.mjs';

const args = process.argv.slice(2);
const option = (name) => args[args.indexOf(name) + 1];
const site = option('--site');
const screenbook = option('--screenbook');
const scratch = temporaryFolder('screenbook-mirror-web-');

let failures = 0;
function check(condition, message) {
  if (!condition) {
    ++failures;
    console.log(`FAILED: ${message}`);
  }
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.json': 'application/json',
                '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

// Files of the site and nothing else, as any static server would give them.
function serve(root) {
  const served = [];
  const server = http.createServer((request, response) => {
    const asked = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, path.normalize(asked));
    served.push(asked);
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, served })));
}

const { server, served } = await serve(path.resolve(site));
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchBrowser();
try {
  // The index: a link to every pack that was made.
  const index = await openPage(browser, base + 'index.html');
  const packs = JSON.parse(fs.readFileSync(path.join(site, 'packs.json'), 'utf8'));
  const made = packs.filter((pack) => pack.verdict === 'made').map((pack) => pack.id);
  const links = await index.$$eval('a', (all) => all.map((a) => a.getAttribute('href')));
  for (const id of made) check(links.includes(`packs/${id}/index.html`), `the index links ${id}`);

  // The search answers a word of a piece's text and one of a SAUCE author.
  for (const [word, pack] of [['submarine', '1997/nested.zip/inner.zip'],
                              ['lord jazz', '1995/acid-0195.zip']]) {
    await index.evaluate(() => { document.getElementById('search').value = ''; });
    await index.type('#search', word);
    try {
      await index.waitForFunction((id) => [...document.querySelectorAll('#results a')]
        .some((a) => a.getAttribute('href') === `packs/${id}/index.html`), { timeout: 10000 }, pack);
    } catch {
      check(false, `the search for '${word}' names ${pack}`);
    }
  }
  check(index.errors.length === 0, `the index reported errors: ${index.errors.join('; ')}`);

  // A pack page: every thumbnail loaded, the book in the site's viewer.
  const id = '1996/ice-9601.lha';
  const pack = await openPage(browser, `${base}packs/${id}/index.html`);
  await pack.waitForFunction(() => [...document.images].every((image) => image.complete));
  const widths = await pack.$$eval('img', (all) => all.map((image) => image.naturalWidth));
  check(widths.length === 2 && widths.every((width) => width === 160),
        `the pack page shows two thumbnails 160 wide: ${widths}`);
  const frame = await pack.$eval('iframe', (element) => element.getAttribute('src'));
  check(frame.startsWith('../../../viewer.html#packs/1996/ice-9601.lha/'), `the book's frame: ${frame}`);
  const inventory = JSON.parse(fs.readFileSync(path.join(site, 'packs', id, 'inventory.json'), 'utf8'));
  const book = path.join(site, 'packs', id, inventory.books[0]);

  // The viewer, opened on the book as the frame opens it: the book's first window, as render
  // draws it (the mouse pointer's cell aside).
  const viewer = await openPage(browser, new URL(frame, `${base}packs/${id}/index.html`).href);
  // A menu shorter than the screen: its rows, the screen's top.
  const whole = path.join(scratch, 'menu.png');
  execFileSync(screenbook, ['render', book, '-o', whole]);
  const rows = Math.min(25, decodePng(fs.readFileSync(whole)).height / 16);
  const expected = renderWindow(screenbook, book, 1, 1, scratch, [], rows);
  const { image, accepted } = await waitForScreen(viewer, (shot) => sameExcept(
    topRows(shot, rows), expected, [{ column: 40, row: 12 }]), 20000);
  check(accepted, `the viewer shows the book's first window: ${
    JSON.stringify(differingCells(topRows(image, rows), expected).slice(0, 4))}`);
  check(viewer.errors.length === 0, `the viewer reported errors: ${viewer.errors.join('; ')}`);
  const viewers = served.filter((asked) => asked === '/viewer.html').length;
  const books = served.filter((asked) => asked.endsWith(inventory.books[0])).length;
  check(viewers >= 1 && books >= 1, `the viewer and the book were fetched (${viewers}, ${books})`);
  // One viewer for the whole site: every pack page frames the same file.
  for (const other of made) {
    const page = fs.readFileSync(path.join(site, 'packs', other, 'index.html'), 'utf8');
    const depth = other.split('/').length + 1;
    check(page.includes(`src="${'../'.repeat(depth)}viewer.html#packs/${other}/`),
          `${other}'s page opens its book in the site's viewer`);
  }
} finally {
  await closeBrowser(browser);
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
console.log(failures ? `FAILED: ${failures} checks` : 'passed');
process.exit(failures ? 1 : 0);
