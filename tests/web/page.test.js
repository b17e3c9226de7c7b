// The readout viewer in headless Chromium, driven by puppeteer-core: the
// page from its file URL, each example through the file input, the device
// serial, the row count, the plot and the value under the pointer read from
// the DOM, the saved reports compared byte for byte with the goldens, a run
// that stops, 8-bit device text, the tabs from the keyboard, and screenshots
// in light and dark, desktop and phone width. No request may leave the page.
//
//   KLREPORT_WEB_DIST=build-web/dist node --test tests/web/page.test.js
//   KLREPORT_CHROMIUM=/path/to/chromium     (else chromium on PATH)
//   KLREPORT_SCREENSHOTS=DIR                (else DIST/../screenshots)
'use strict';

const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { test, before, after } = require('node:test');
const puppeteer = require('puppeteer-core');
const { repo, exampleNames, example, eightBit, stopsAtLine32, clockBack, clockUnset } = require('./fixtures');

const dist = path.resolve(repo, process.env.KLREPORT_WEB_DIST || 'build-web/dist');
const shots = path.resolve(repo, process.env.KLREPORT_SCREENSHOTS || path.join(dist, '..', 'screenshots'));
const pageUrl = pathToFileURL(path.join(dist, 'index.html')).href;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'klreport-page-'));
const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

function findChromium() {
  const named = process.env.KLREPORT_CHROMIUM || process.env.CHROME_PATH;
  if (named) return named;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH; set KLREPORT_CHROMIUM');
}

let browser;
before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${fs.mkdtempSync(path.join(scratch, 'profile-'))}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), ignoreDefaultArgs: true, pipe: true, args });
});
after(async () => {
  await browser?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// A fresh context and page on the viewer; `problems` collects every console
// error, page error and request that leaves the machine.
async function openViewer({ viewport = DESKTOP, dark = false, downloads } = {}) {
  const context = await browser.createBrowserContext(
    downloads ? { downloadBehavior: { policy: 'allow', downloadPath: downloads } } : {});
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page: ${e.message}`));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (/^(file|data|blob):/.test(url)) return request.continue();
    problems.push(`request: ${url}`);
    return request.abort();
  });
  await page.setViewport(viewport);
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' }]);
  await page.goto(pageUrl, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
  return { context, page, problems };
}

// Sets the file input to `files` and waits for as many more tabs.
async function openFiles(page, files) {
  const before = await page.$$eval('[role="tab"]', (tabs) => tabs.length);
  const input = await page.$('#files');
  await input.uploadFile(...files);
  await page.waitForFunction((n) => document.querySelectorAll('[role="tab"]').length === n, { timeout: 10000 },
    before + files.length);
}

function writeScratch(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

const csvDataRows = (name) => example(name, '.csv').toString('latin1').split('\r\n').slice(1)
  .filter((line) => (line.split(';')[2] || '') !== '').length;
const goldenDevice = (name) => JSON.parse(example(name, '.jsonl').toString('utf8').split('\n')[0]);

// What the visible readout shows.
function readoutFacts(page) {
  return page.evaluate(() => {
    const panel = document.querySelector('.panel:not([hidden])');
    const svg = panel.querySelector('.plot svg');
    return {
      serial: panel.querySelector('[data-field="serial"]').textContent,
      hwInfo: panel.querySelector('[data-field="hw_info"]').textContent,
      rows: Number(panel.querySelector('section.data').dataset.rows),
      tableRows: panel.querySelectorAll('section.data tbody tr').length,
      plotted: svg !== null && svg.querySelectorAll('path.rate').length > 0,
      code: Number(panel.dataset.code),
      ms: Number(panel.dataset.ms),
      alert: panel.querySelector('.alert').hidden ? null : panel.querySelector('.alert').innerText,
      warning: panel.querySelector('.warning').hidden ? null : panel.querySelector('.warning').innerText,
      badge: panel.querySelector('.badge').textContent,
      foot: panel.querySelector('.foot').textContent,
      markedLine: panel.querySelector('.lines .at')?.textContent ?? null,
      selectedTab: document.querySelector('[role="tab"][aria-selected="true"]').textContent,
    };
  });
}

for (const name of exampleNames()) {
  test(`${name}: serial, rows, plot, the value under the pointer, the saved reports`, async () => {
    const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
    const { context, page, problems } = await openViewer({ downloads });
    await openFiles(page, [path.join(repo, 'examples', `${name}.txt`)]);
    const facts = await readoutFacts(page);
    assert.equal(facts.serial, goldenDevice(name).serial);
    assert.equal(facts.rows, csvDataRows(name));
    assert.equal(facts.tableRows, Math.min(100, facts.rows));
    assert.ok(facts.plotted, 'the plot has its rate curve');
    assert.equal(facts.code, 0);
    assert.equal(facts.alert, null);
    assert.equal(facts.warning, null);

    // The pointer over the largest dose rate's interval shows that row.
    const rows = example(name, '.jsonl').toString('utf8').trim().split('\n').map(JSON.parse)
      .filter((o) => o.type === 'row');
    const peak = rows.reduce((best, row, i) => (row.usv_h > rows[best].usv_h ? i : best), 0);
    const at = await page.evaluate((row) => {
      const svg = document.querySelector('.panel:not([hidden]) .plot svg');
      svg.scrollIntoView({ block: 'center' });
      const d = svg.dataset;
      const end = Date.parse(row.time) / 1000;
      const t = end - row.interval_s / 2;
      const x = +d.x0 + ((t - +d.t0) / (+d.t1 - +d.t0)) * (+d.x1 - +d.x0);
      const box = svg.getBoundingClientRect();
      return { x: box.left + (x / svg.viewBox.baseVal.width) * box.width, y: box.top + box.height / 2 };
    }, rows[peak]);
    await page.mouse.move(at.x, at.y);
    await page.waitForSelector('.panel:not([hidden]) .plot .tip:not([hidden])');
    const tip = await page.$eval('.panel:not([hidden]) .plot .tip', (t) => t.textContent);
    assert.ok(tip.includes(`${rows[peak].usv_h} µSv/h`), tip);
    assert.ok(tip.includes(`${rows[peak].pulses} pulses in ${rows[peak].interval_s} s`), tip);

    await page.mouse.move(0, 0);
    await page.screenshot({ path: path.join(shots, `${name}-desktop.png`), fullPage: true });

    // Every save button writes the library's bytes under the input's name.
    const saves = [['CSV', '.csv'], ['TEXT', '.report.txt'], ['JSON', '.jsonl'], ['HTML', '.html'], ['SVG', '.svg']];
    for (const [format, ext] of saves) {
      await page.click(`.panel:not([hidden]) [data-save="${format}"]`);
      const file = path.join(downloads, name + ext);
      await waitFor(() => fs.existsSync(file) && fs.statSync(file).size === example(name, ext).length);
      assert.ok(fs.readFileSync(file).equals(example(name, ext)), `${name}${ext} as saved`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
}

async function waitFor(condition, ms = 10000) {
  const until = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > until) throw new Error('timed out');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('a run that stops shows its message, its line and what was decoded before it', async () => {
  const { context, page, problems } = await openViewer();
  await openFiles(page, [writeScratch('stops.txt', stopsAtLine32.transcript())]);
  const facts = await readoutFacts(page);
  assert.equal(facts.code, 1);
  assert.ok(facts.alert.includes(`The analysis stopped at line ${stopsAtLine32.line}`), facts.alert);
  assert.ok(facts.alert.includes(stopsAtLine32.message), facts.alert);
  assert.ok(facts.alert.includes(`${stopsAtLine32.rows} data rows`), facts.alert);
  const line32 = stopsAtLine32.transcript().toString('latin1').split('\n')[stopsAtLine32.line - 1].replace('\r', '');
  assert.equal(facts.markedLine, `${stopsAtLine32.line}${line32}`);
  assert.equal(facts.rows, stopsAtLine32.rows);
  assert.ok(facts.plotted);

  await page.screenshot({ path: path.join(shots, 'stopped-desktop.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await context.close();
});

// Each banner at desktop and phone width: the log decoded whole but its
// clock needs care (a warning, the readout complete), or the file is no
// transcript at all.
const banners = [
  ['clock-back', () => clockBack.transcript(), {
    code: 0, badge: 'complete', alert: null,
    warning: ['The clock goes back once, at row 148 (2026-12-20 18:20:00 UTC), by 2910 s'],
    row: 147,
  }],
  ['clock-unset', () => clockUnset.transcript(), {
    code: 0, badge: 'complete', alert: null,
    warning: ['151 rows come before the log\'s first timestamp: their times count from 1970-01-01'],
    row: 0,
  }],
  ['csv-fed-back', () => example('fw709-two-sets', '.csv'), {
    code: 1, badge: 'not a transcript', warning: null,
    alert: ['Not a readout transcript', 'It has no "v" or "b" command line.'],
  }],
  ['empty', () => Buffer.alloc(0), {
    code: 1, badge: 'not a transcript', warning: null, alert: ['Not a readout transcript', 'It is empty.'],
  }],
];

for (const [name, transcript, expected] of banners) {
  test(`the banner of ${name}`, async () => {
    const file = writeScratch(`${name}.txt`, transcript());
    for (const [shape, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      const { context, page, problems } = await openViewer({ viewport });
      await openFiles(page, [file]);
      const facts = await readoutFacts(page);
      assert.equal(facts.code, expected.code);
      assert.equal(facts.badge, expected.badge);
      for (const [what, words] of [['warning', expected.warning], ['alert', expected.alert]]) {
        if (words === null) assert.equal(facts[what], null, what);
        else for (const w of words) assert.ok(facts[what]?.includes(w), `${what}: ${facts[what]}`);
      }
      const width = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(width <= page.viewport().width, `the page is ${width} px wide`);
      await page.screenshot({ path: path.join(shots, `banner-${name}-${shape}.png`), fullPage: shape === 'desktop' });
      if (expected.row !== undefined && shape === 'desktop') {
        // The row in the banner opens that row in the table.
        await page.click('.panel:not([hidden]) .warning button.row');
        const picked = await page.$eval('.panel:not([hidden]) section.data tr.picked', (tr) => tr.dataset.index);
        assert.equal(Number(picked), expected.row);
      }
      assert.deepEqual(problems, []);
      await context.close();
    }
  });
}

// A file larger than the part of it that decides the readout: a run of CRs
// inside a line, then the rest of the transcript. It reads as the example.
test('a file of any size is read only as far as it decides the readout', async () => {
  const name = 'fw709-two-sets';
  const transcript = example(name);
  const at = transcript.indexOf('\r\n', transcript.indexOf('\n') + 1);
  const crs = 3 * 1024 * 1024;
  const file = writeScratch('crs.txt', Buffer.concat([transcript.subarray(0, at), Buffer.alloc(crs, 0x0d),
    transcript.subarray(at)]));
  const { context, page, problems } = await openViewer();
  await openFiles(page, [file]);
  const facts = await readoutFacts(page);
  assert.equal(facts.code, 0);
  assert.equal(facts.serial, goldenDevice(name).serial);
  assert.equal(facts.rows, csvDataRows(name));
  // The run of CRs and the line's own CR are one CR to the library.
  const kept = transcript.length;
  const size = transcript.length + crs;
  assert.ok(facts.foot.startsWith(`${kept.toLocaleString('en')} of ${size.toLocaleString('en')} bytes read`), facts.foot);
  assert.deepEqual(problems, []);
  await context.close();
});

test('several files: a tab each, chosen from the keyboard; 8-bit device text as the detector sent it', async () => {
  const { context, page, problems } = await openViewer();
  const names = exampleNames();
  await openFiles(page, [...names.map((n) => path.join(repo, 'examples', `${n}.txt`)),
    writeScratch('eight-bit.txt', eightBit.transcript())]);
  assert.equal((await readoutFacts(page)).selectedTab, `${names[0]}.txt`);

  await page.focus('[role="tab"][aria-selected="true"]');
  await page.keyboard.press('End');
  const last = await readoutFacts(page);
  assert.equal(last.selectedTab, 'eight-bit.txt');
  assert.equal(last.hwInfo, 'CPU/HW r\u00e9v 3.2 \u0080\u009f\u00ff');
  // The text report as the page shows it: every byte read as its Latin-1 character.
  await page.click('.panel:not([hidden]) details.report[data-format="TEXT"] summary');
  const shown = await page.$eval('.panel:not([hidden]) details.report[data-format="TEXT"] pre', (pre) => pre.textContent);
  assert.equal(shown, eightBit.apply(example('fw709-two-sets', '.report.txt')).toString('latin1'));
  await page.focus('[role="tab"][aria-selected="true"]');
  await page.keyboard.press('ArrowRight');
  assert.equal((await readoutFacts(page)).selectedTab, `${names[0]}.txt`);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Delete');
  const tabs = await page.$$eval('[role="tab"]', (all) => all.map((t) => t.textContent));
  assert.deepEqual(tabs, names.map((n) => `${n}.txt`));

  // The plot from the keyboard: the first row, then the next.
  await page.keyboard.press('Home');
  await page.focus('.panel:not([hidden]) .plot');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.$eval('.panel:not([hidden]) .plot .tip', (t) => t.dataset.index), '1');
  assert.deepEqual(problems, []);
  await context.close();
});

test('screenshots: dark, and a phone in light and dark', async () => {
  const file = path.join(repo, 'examples', 'fw709-two-sets.txt');
  for (const [shot, options] of [
    ['fw709-two-sets-dark.png', { dark: true }],
    ['fw709-two-sets-phone.png', { viewport: PHONE }],
    ['fw709-two-sets-phone-dark.png', { viewport: PHONE, dark: true }],
    ['empty-phone.png', { viewport: PHONE, empty: true }],
  ]) {
    const { context, page, problems } = await openViewer(options);
    if (!options.empty) {
      await openFiles(page, [file]);
      const width = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(width <= page.viewport().width, `the page is ${width} px wide`);
    }
    await page.screenshot({ path: path.join(shots, shot), fullPage: true });
    assert.deepEqual(problems, []);
    await context.close();
  }
});

// The largest transcript (scripts/bench-web writes it): the time from the
// file's bytes to the readout on the page.
test('the maximal transcript', { skip: !process.env.KLREPORT_MAXIMAL }, async () => {
  const { context, page, problems } = await openViewer();
  const times = [];
  const walls = [];
  for (let i = 0; i < 5; ++i) {
    const started = Date.now();
    await openFiles(page, [process.env.KLREPORT_MAXIMAL]);
    // Two animation frames: the readout has been laid out and painted.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    walls.push(Date.now() - started);
    times.push((await readoutFacts(page)).ms);
  }
  const facts = await readoutFacts(page);
  assert.equal(facts.code, 0);
  assert.ok(facts.plotted);
  console.log(`maximal transcript: ${facts.rows} rows; the page's own work ${Math.min(...times)} ms, ` +
    `file input to painted readout ${Math.min(...walls)} ms (best of 5; ${times.join(', ')}; ${walls.join(', ')})`);
  await page.screenshot({ path: path.join(shots, 'maximal-desktop.png'), fullPage: false });
  assert.deepEqual(problems, []);
  await context.close();
});
