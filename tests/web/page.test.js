// The readout viewer in headless Chromium, driven by puppeteer-core: the
// page from its file URL, each example through the file input, the readout
// (the library's HTML page in its frame) read from the DOM: the device
// serial, the row count, the plot zoomed by a drag and reset, the value
// under the pointer, the scale, the day table against the rows, the events
// as the saved page has them; the saved reports compared byte for byte with
// the goldens, a run that stops, a garbled dump and its verified part, 8-bit
// device text, the tabs from the keyboard, the phone layout, and screenshots
// in light and dark, desktop and phone width; readouts of one device merged
// into one timeline, shown as the library's page of it (the union's rows,
// its readouts named, the conflict's row marked) and saved byte for byte,
// each row's readouts named under the pointer, a conflict marked, readouts
// of two devices shown apart. No request may leave the page.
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
const {
  repo, exampleNames, example, eightBit, stopsAtLine32, garbledAtLine32, clockBack, clockUnset, madeReadout, pulsesOf,
  rowTime,
} = require('./fixtures');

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

// Sets the file input to `files` and waits for as many more tabs, each with
// its page shown.
async function openFiles(page, files) {
  const before = await page.$$eval('#tabs [role="tab"]', (tabs) => tabs.length);
  const input = await page.$('#files');
  await input.uploadFile(...files);
  await waitForPanels(page, before + files.length);
}

async function waitForPanels(page, n) {
  await page.waitForFunction((count) => document.querySelectorAll('#tabs [role="tab"]').length === count &&
    document.querySelectorAll('.panel:not(.merged)[data-shown="true"]').length === count, { timeout: 20000 }, n);
}

function writeScratch(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

const csvDataRows = (name) => example(name, '.csv').toString('latin1').split('\r\n').slice(1)
  .filter((line) => (line.split(';')[2] || '') !== '').length;
const goldenDevice = (name) => JSON.parse(example(name, '.jsonl').toString('utf8').split('\n')[0]);

// What the visible readout shows: the viewer's own parts and the page in
// its frame.
function readoutFacts(page) {
  return page.evaluate(() => {
    const panel = document.querySelector('.panel:not([hidden])');
    const doc = panel.querySelector('iframe.page').contentDocument;
    const device = {};
    for (const dt of doc.querySelectorAll('#device dt')) device[dt.textContent] = dt.nextElementSibling.textContent;
    const svg = doc.querySelector('#plotlive svg');
    const shown = (selector) => (panel.querySelector(selector).hidden ? null : panel.querySelector(selector).innerText);
    return {
      serial: device['Serial number'],
      hwInfo: device.Hardware,
      rows: doc.querySelectorAll('#data tr.r').length,
      plotted: svg !== null && svg.querySelectorAll('path.rate').length > 0,
      code: Number(panel.dataset.code),
      ms: Number(panel.dataset.ms),
      alert: shown('.alert'),
      warning: shown('.warning'),
      salvage: shown('.salvage'),
      badge: panel.querySelector('.badge').textContent,
      foot: panel.querySelector('.foot').textContent,
      markedLine: panel.querySelector('.lines .at')?.textContent ?? null,
      selectedTab: document.querySelector('[role="tab"][aria-selected="true"]').textContent,
    };
  });
}

// The live plot of the visible readout: the span it shows and where that is
// drawn, in the viewer's coordinates.
function plotState(page) {
  return page.evaluate(() => {
    const frame = document.querySelector('.panel:not([hidden]) iframe.page');
    const doc = frame.contentDocument;
    const svg = doc.querySelector('#plotlive svg');
    const f = frame.getBoundingClientRect();
    const box = svg.getBoundingClientRect();
    const d = svg.dataset;
    const scale = box.width / svg.viewBox.baseVal.width;
    return {
      a: +d.a, b: +d.b, mode: d.mode, log: d.log === 'true',
      left: f.left + box.left + +d.x0 * scale, width: +d.w * scale, top: f.top + box.top, height: box.height,
      reset: doc.getElementById('zreset').disabled,
      tip: doc.getElementById('tip').hidden ? null : doc.getElementById('tip').textContent,
      unit: svg.querySelector('.unit').textContent,
      bars: svg.querySelectorAll('rect.bar').length,
    };
  });
}

const xOf = (plot, t) => plot.left + ((t - plot.a) / (plot.b - plot.a)) * plot.width;
// Within `rel` of `expected`: a number as the page rounds it.
const near = (value, expected, rel) => Math.abs(value - expected) <= rel * Math.abs(expected);
const jsonRows = (name) => example(name, '.jsonl').toString('utf8').trim().split('\n').map(JSON.parse)
  .filter((o) => o.type === 'row');

// Two animation frames: what was scrolled or resized has been laid out.
const settle = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

// The frame's document of the visible readout, to click inside it.
async function inFrame(page, fn, ...args) {
  const handle = await page.$('.panel:not([hidden]) iframe.page');
  const frame = await handle.contentFrame();
  return frame.evaluate(fn, ...args);
}

for (const name of exampleNames()) {
  test(`${name}: serial, rows, plot, the value under the pointer, the saved reports`, async () => {
    const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
    const { context, page, problems } = await openViewer({ downloads });
    await openFiles(page, [path.join(repo, 'examples', `${name}.txt`)]);
    const facts = await readoutFacts(page);
    assert.equal(facts.serial, goldenDevice(name).serial);
    assert.equal(facts.rows, csvDataRows(name));
    assert.ok(facts.plotted, 'the plot has its rate curve');
    assert.equal(facts.code, 0);
    assert.equal(facts.alert, null);
    assert.equal(facts.warning, null);

    // A drag across the largest dose rate's interval zooms to about that
    // span; the pointer over it then shows that row alone.
    const rows = jsonRows(name);
    const peak = rows.reduce((best, row, i) => (row.usv_h > rows[best].usv_h ? i : best), 0);
    const end = Date.parse(rows[peak].time) / 1000;
    const interval = rows[peak].interval_s;
    await page.evaluate(() => document.querySelector('.panel:not([hidden]) iframe.page').scrollIntoView());
    await inFrame(page, () => document.getElementById('plotfig').scrollIntoView());
    await settle(page);
    const whole = await plotState(page);
    assert.ok(whole.reset, 'nothing to reset before a zoom');
    const y = whole.top + whole.height / 2;
    const pixel = (whole.b - whole.a) / whole.width;
    const half = Math.max(4 * interval, 20 * pixel);
    const [from, to] = [end - half, end + half];
    await page.mouse.move(xOf(whole, from), y);
    await page.mouse.down();
    await page.mouse.move(xOf(whole, (from + to) / 2), y, { steps: 4 });
    await page.mouse.move(xOf(whole, to), y, { steps: 4 });
    await page.mouse.up();
    const zoomed = await plotState(page);
    assert.ok(Math.abs(zoomed.a - from) <= 2 * pixel + 1 && Math.abs(zoomed.b - to) <= 2 * pixel + 1,
      `zoomed to ${zoomed.a}..${zoomed.b}, dragged over ${from}..${to}`);
    assert.equal(zoomed.reset, false);
    await page.mouse.move(xOf(zoomed, end - interval / 2), y);
    const tip = (await plotState(page)).tip;
    const [, rate, sigma] = /UTC · ([\d.]+) ± ([\d.]+) µSv\/h/.exec(tip || '') || [];
    // Both rounded to the last decimal shown.
    const last = 0.5 * 10 ** -((rate || '').split('.')[1] || '').length + 1e-9;
    assert.ok(Math.abs(rate - rows[peak].usv_h) <= last && Math.abs(sigma - rows[peak].usv_h_sigma) <= last, tip);
    assert.ok(tip.includes(`${rows[peak].pulses} pulses in ${interval} s`), tip);
    // A double-click shows the whole log again.
    await page.mouse.click(xOf(zoomed, end), y, { count: 2 });
    const reset = await plotState(page);
    assert.deepEqual([reset.a, reset.b, reset.reset], [whole.a, whole.b, true]);

    await page.mouse.move(0, 0);
    await page.screenshot({ path: path.join(shots, `${name}-desktop.png`), fullPage: true });

    // Every save button writes the library's bytes under the input's name.
    const saves = [['CSV', '.csv'], ['TEXT', '.report.txt'], ['JSON', '.jsonl'], ['HTML', '.html'], ['SVG', '.svg'],
      ['ROWS', '.rows.csv']];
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
        const picked = await inFrame(page, () => [...document.querySelectorAll('#data tr.r')]
          .findIndex((tr) => tr.classList.contains('picked')));
        assert.equal(picked, expected.row);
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
  // The page shows a C1 control, which no font draws, as U+FFFD.
  assert.equal(last.hwInfo, 'CPU/HW r\u00e9v 3.2 \ufffd\ufffd\u00ff');
  // The text report as the page shows it: every byte read as its Latin-1 character.
  const report = '.panel:not([hidden]) details.report[data-format="TEXT"]';
  await page.$eval(report, (details) => details.scrollIntoView());
  await settle(page);
  await page.click(`${report} summary`);
  await page.waitForFunction((r) => document.querySelector(`${r} pre`).textContent.length > 0, {}, report);
  const shown = await page.$eval(`${report} pre`, (pre) => pre.textContent);
  assert.equal(shown, eightBit.apply(example('fw709-two-sets', '.report.txt')).toString('latin1'));
  await page.focus('[role="tab"][aria-selected="true"]');
  await page.keyboard.press('ArrowRight');
  assert.equal((await readoutFacts(page)).selectedTab, `${names[0]}.txt`);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Delete');
  const tabs = await page.$$eval('[role="tab"]', (all) => all.map((t) => t.textContent));
  assert.deepEqual(tabs, names.map((n) => `${n}.txt`));

  // The plot from the keyboard: + zooms in to half the span, → moves
  // along the log, Home shows it all.
  await page.keyboard.press('Home');
  await waitForPanels(page, names.length);
  const whole = await plotState(page);
  const frame = await (await page.$('.panel:not([hidden]) iframe.page')).contentFrame();
  await frame.focus('#plotfig');
  await page.keyboard.press('+');
  const half = await plotState(page);
  assert.ok(Math.abs((half.b - half.a) - (whole.b - whole.a) / 2) < 1, `${half.a}..${half.b}`);
  await page.keyboard.press('ArrowRight');
  const moved = await plotState(page);
  assert.ok(moved.a > half.a && Math.abs((moved.b - moved.a) - (half.b - half.a)) < 1, `${moved.a}..${moved.b}`);
  await page.keyboard.press('Home');
  assert.deepEqual([(await plotState(page)).a, (await plotState(page)).b], [whole.a, whole.b]);
  assert.deepEqual(problems, []);
  await context.close();
});

// The viewer's events are the page's: the saved page of the example and the
// viewer list the same lines, in log order, each interval with its value.
test('the same events in the viewer as in the page, and a click on one shows its place and its row', async () => {
  const name = 'fw709-two-sets';
  const { context, page, problems } = await openViewer();
  await openFiles(page, [path.join(repo, 'examples', `${name}.txt`)]);
  const inViewer = await inFrame(page, () => [...document.querySelectorAll('#events tbody tr')].map((tr) => tr.innerText));
  const alone = await context.newPage();
  await alone.goto(pathToFileURL(path.join(repo, 'examples', `${name}.html`)).href, { waitUntil: 'load' });
  const inPage = await alone.$$eval('#events tbody tr', (trs) => trs.map((tr) => tr.innerText));
  assert.deepEqual(inViewer, inPage);
  assert.ok(inViewer.some((line) => line.includes('Logging interval 5 min')), inViewer.join('\n'));
  assert.ok(inViewer.some((line) => line.includes('Calibration set 2 in use')), inViewer.join('\n'));
  const times = inViewer.map((line) => line.slice(0, 19));
  assert.ok(times.every((t) => /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(t)), times.join(', '));
  assert.deepEqual([...times].sort(), times, 'in log order');

  // The dose alarm: the plot zooms around its time, its row is marked.
  const whole = await plotState(page);
  const at = await inFrame(page, () => {
    const tr = [...document.querySelectorAll('#events tr[data-t]')].find((e) => e.innerText.includes('Dose alarm'));
    tr.click();
    return +tr.dataset.t;
  });
  const jumped = await plotState(page);
  assert.ok(jumped.a > whole.a && jumped.a <= at && at <= jumped.b, `${jumped.a}..${jumped.b} around ${at}`);
  const picked = await inFrame(page, () => document.querySelector('#data tr.picked')?.cells[0].textContent);
  assert.equal(picked, new Date(at * 1000).toISOString().slice(11, 19));
  assert.deepEqual(problems, []);
  await context.close();
});

// A log whose largest rate is 400 times its median starts on a log scale;
// the button turns it linear and back.
test('the scale toggle', async () => {
  const { context, page, problems } = await openViewer();
  await openFiles(page, [path.join(repo, 'examples', 'fw709-two-sets.txt')]);
  const scales = [];
  for (let i = 0; i < 3; ++i) {
    const plot = await plotState(page);
    scales.push([plot.log, plot.unit]);
    await inFrame(page, () => document.getElementById('zscale').click());
  }
  assert.deepEqual(scales, [[true, 'µSv/h, log scale'], [false, 'µSv/h'], [true, 'µSv/h, log scale']]);
  assert.deepEqual(problems, []);
  await context.close();
});

// The day table and the daily means of the plot against a sum over the
// rows of the JSON Lines, by the UTC day each row's interval began on.
test('the day aggregates', async () => {
  for (const name of exampleNames()) {
    const days = new Map();
    for (const row of jsonRows(name)) {
      if (row.usv_h === null) continue;
      const day = new Date(Date.parse(row.time) - row.interval_s * 1000).toISOString().slice(0, 10);
      const d = days.get(day) || { usv: 0, seconds: 0, max: 0, rows: 0 };
      d.usv += (row.usv_h * row.interval_s) / 3600;
      d.seconds += row.interval_s;
      d.max = Math.max(d.max, row.usv_h);
      days.set(day, d);
    }
    const { context, page, problems } = await openViewer();
    await openFiles(page, [path.join(repo, 'examples', `${name}.txt`)]);
    const table = await inFrame(page, () => [...document.querySelectorAll('#days tbody tr')].map((tr) => ({
      day: tr.cells[0].textContent, mean: tr.cells[1].textContent, max: tr.cells[2].textContent,
      usv: Number(tr.cells[3].dataset.usv),
    })));
    assert.deepEqual(table.map((d) => d.day), [...days.keys()], name);
    for (const d of table) {
      const sum = days.get(d.day);
      assert.ok(Math.abs(d.usv - sum.usv) <= 1e-6 * sum.usv, `${name} ${d.day}: ${d.usv} µSv, the rows sum to ${sum.usv}`);
      assert.ok(near(parseFloat(d.mean), (sum.usv * 3600) / sum.seconds, 0.005), `${name} ${d.day}: mean ${d.mean}`);
      assert.ok(/ ± /.test(d.mean), `${name} ${d.day}: mean ${d.mean} with its uncertainty`);
      assert.ok(near(parseFloat(d.max), sum.max, 0.005), `${name} ${d.day}: max ${d.max}`);
    }
    await inFrame(page, () => {
      const mode = document.getElementById('zmode');
      mode.value = 'day';
      mode.dispatchEvent(new Event('change'));
    });
    const plot = await plotState(page);
    assert.equal(plot.mode, 'day');
    assert.equal(plot.bars, days.size, `${name}: a bar a day`);
    assert.deepEqual(problems, []);
    await context.close();
  }
});

// On a phone the page fits its width: no sideways scroll, the dose rate in
// view beside the time, the plot drawn for the width with text of 10 px or
// more, and a tap shows the values.
test('the phone layout', async () => {
  const { context, page, problems } = await openViewer({ viewport: PHONE });
  await openFiles(page, [path.join(repo, 'examples', 'fw709-two-sets.txt')]);
  const layout = await page.evaluate(() => {
    const frame = document.querySelector('.panel:not([hidden]) iframe.page');
    const doc = frame.contentDocument;
    const f = frame.getBoundingClientRect();
    const rate = doc.querySelector('#data tr.r').cells[1].getBoundingClientRect();
    const head = doc.querySelector('#data table.rows th:nth-child(2)').textContent;
    const svg = doc.querySelector('#plotlive svg');
    const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    const sizes = [...svg.querySelectorAll('text')].map((t) => parseFloat(getComputedStyle(t).fontSize) * scale);
    return {
      width: document.documentElement.scrollWidth, frameWidth: doc.documentElement.scrollWidth,
      frameBox: f.width, rateRight: f.left + rate.right, head, smallest: Math.min(...sizes), texts: sizes.length,
    };
  });
  assert.ok(layout.width <= PHONE.width, `the viewer is ${layout.width} px wide`);
  assert.ok(layout.frameWidth <= layout.frameBox, `the page is ${layout.frameWidth} px wide in ${layout.frameBox}`);
  assert.equal(layout.head, 'Dose rate (µSv/h)');
  assert.ok(layout.rateRight <= PHONE.width, `the dose rate ends at ${layout.rateRight} px`);
  assert.ok(layout.texts > 5 && layout.smallest >= 10, `the plot's smallest text is ${layout.smallest} px`);
  await inFrame(page, () => document.getElementById('plotfig').scrollIntoView());
  await settle(page);
  const plot = await plotState(page);
  await page.touchscreen.tap(plot.left + plot.width / 2, plot.top + plot.height / 2);
  await settle(page);
  const tapped = await plotState(page);
  assert.ok(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC · /.test(tapped.tip || ''), tapped.tip);
  await page.screenshot({ path: path.join(shots, 'fw709-two-sets-phone-tap.png'), fullPage: false });
  assert.deepEqual(problems, []);
  await context.close();
});

// A dump that fails a line's check decodes nothing; the viewer says what
// the lines before it give and decodes them on request, as --salvage does.
test('salvage offered in the viewer', async () => {
  const { context, page, problems } = await openViewer();
  await openFiles(page, [writeScratch('garbled.txt', garbledAtLine32.transcript())]);
  const facts = await readoutFacts(page);
  assert.equal(facts.code, 1);
  assert.equal(facts.rows, 0);
  assert.ok(facts.alert.includes('Nothing of the log was decoded before it.'), facts.alert);
  const offered = /decoding them gives (\d+) data rows/.exec(facts.salvage || '');
  assert.ok(offered, facts.salvage);
  await page.screenshot({ path: path.join(shots, 'garbled-desktop.png'), fullPage: false });
  await page.click('.panel:not([hidden]) .salvage button');
  await waitForPanels(page, 2);
  const salvaged = await readoutFacts(page);
  assert.equal(salvaged.selectedTab, 'garbled.txt (verified part)');
  assert.equal(salvaged.badge, 'salvaged');
  assert.equal(salvaged.rows, Number(offered[1]));
  assert.ok(salvaged.rows > 0 && salvaged.rows < csvDataRows('fw709-two-sets'), String(salvaged.rows));
  assert.ok(salvaged.plotted);
  assert.ok(salvaged.alert.includes('Decoded up to the last dump line that verified'), salvaged.alert);
  assert.equal(salvaged.salvage, null);
  await page.screenshot({ path: path.join(shots, 'garbled-salvaged-desktop.png'), fullPage: false });
  assert.deepEqual(problems, []);
  await context.close();
});

// A browser whose WebAssembly lacks what the module needs (SIMD, say)
// cannot compile it: the page says so instead of loading for ever.
test('a browser that cannot compile the module is told so', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(() => {
    const refuse = () => Promise.reject(new WebAssembly.CompileError('this browser has no SIMD (simulated)'));
    WebAssembly.instantiate = refuse;
    WebAssembly.instantiateStreaming = refuse;
  });
  await page.goto(pageUrl, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelector('#loading').textContent.includes('cannot run'),
    { timeout: 10000 });
  const said = await page.$eval('#loading', (e) => e.textContent);
  assert.match(said, /^This browser cannot run the library: it needs WebAssembly with SIMD/);
  assert.match(said, /no SIMD \(simulated\)/);
  assert.equal(await page.evaluate(() => document.body.dataset.ready), undefined);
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

// A long log's days start folded, their rows the text of a noscript that
// the page parses once it is shown: with the page's timers held back, a day
// parses as its summary opens it and every row as an event's row is looked
// for or the page is printed; left alone, the page parses them all; without scripts, it shows them
// as written.
test('a long log: the folded days parsed when shown, opened or looked for, and without scripts', async () => {
  const count = 3000; // minute rows over three days
  const { context, page, problems } = await openViewer();
  await openFiles(page, [writeScratch('long.txt', madeReadout({ count }))]);
  const frame = await (await page.$('.panel:not([hidden]) iframe.page')).contentFrame();
  await frame.waitForFunction(() => document.getElementById('data').dataset.rows === 'all', { timeout: 20000 });
  const rowsIn = (p) => p.evaluate(() => ({
    rows: document.querySelectorAll('#data tr.r').length,
    folded: document.querySelectorAll('#data details > noscript').length,
    days: document.querySelectorAll('#data > details').length,
  }));
  const shown = await rowsIn(frame);
  assert.equal(shown.rows, count);
  assert.equal(shown.folded, 0);
  assert.equal(shown.days, 3);
  const file = writeScratch('long.html', await page.$eval('.panel:not([hidden]) iframe.page', (f) => f.srcdoc));

  const held = await context.newPage();
  held.on('pageerror', (e) => problems.push(`page: ${e.message}`));
  await held.evaluateOnNewDocument(() => {
    window.setTimeout = () => 0;
    window.requestAnimationFrame = () => 0;
  });
  await held.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  assert.deepEqual(await rowsIn(held), { rows: 0, folded: 3, days: 3 });
  const day = await held.evaluate(() => {
    const d = document.querySelectorAll('#data > details')[1];
    d.querySelector('summary').click();
    return { open: d.open, rows: d.querySelectorAll('tr.r').length, said: parseInt(d.querySelector('.m').textContent.split(' \u00b7 ')[1], 10) };
  });
  assert.ok(day.open && day.rows > 0 && day.rows === day.said, JSON.stringify(day));
  assert.equal((await rowsIn(held)).folded, 2);
  const picked = await held.evaluate(() => {
    document.querySelector('#events tr[data-t]').click();
    return document.querySelector('#data tr.picked')?.cells[0].textContent;
  });
  assert.deepEqual(await rowsIn(held), { rows: count, folded: 0, days: 3 });
  assert.ok(picked, 'the event\'s row is marked');

  // Printed before its timers ran, the page prints every day's rows.
  const printed = await context.newPage();
  await printed.evaluateOnNewDocument(() => {
    window.setTimeout = () => 0;
    window.requestAnimationFrame = () => 0;
  });
  await printed.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  await printed.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  assert.deepEqual(await rowsIn(printed), { rows: count, folded: 0, days: 3 });

  const bare = await context.newPage();
  await bare.setJavaScriptEnabled(false);
  await bare.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  assert.equal(await bare.$$eval('#data tr.r', (trs) => trs.length), count);
  assert.deepEqual(problems, []);
  await context.close();
});

// The largest transcript (scripts/bench-web writes it): the time from the
// file's bytes to the readout on the page.
test('the maximal transcript', { skip: !process.env.KLREPORT_MAXIMAL }, async () => {
  const { context, page, problems } = await openViewer();
  const times = [];
  const walls = [];
  const alls = [];
  for (let i = 0; i < 5; ++i) {
    // Each round opens the one readout anew: with the last one still open,
    // the two would be merged into a timeline as well.
    if (i > 0) {
      await page.click('.panel:not([hidden]) [data-close]');
      await page.waitForFunction(() => document.querySelectorAll('#tabs [role="tab"]').length === 0);
    }
    const started = Date.now();
    await openFiles(page, [process.env.KLREPORT_MAXIMAL]);
    // Two animation frames: the readout has been laid out and painted.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    walls.push(Date.now() - started);
    times.push((await readoutFacts(page)).ms);
    // Then the folded days' rows, which the page parses once it is shown.
    const frame = await (await page.$('.panel:not([hidden]) iframe.page')).contentFrame();
    await frame.waitForFunction(() => !document.querySelector('#data details > noscript'), { timeout: 20000 });
    alls.push(Date.now() - started);
  }
  const facts = await readoutFacts(page);
  assert.equal(facts.code, 0);
  assert.ok(facts.plotted);
  const said = await page.$eval('.panel:not([hidden]) .sub', (sub) => Number(/(\d+) data rows/.exec(sub.textContent)[1]));
  assert.equal(facts.rows, said);
  console.log(`maximal transcript: ${facts.rows} rows; the page's own work ${Math.min(...times)} ms, ` +
    `file input to painted readout ${Math.min(...walls)} ms, to every row parsed ${Math.min(...alls)} ms ` +
    `(best of 5; ${times.join(', ')}; ${walls.join(', ')}; ${alls.join(', ')})`);
  await page.screenshot({ path: path.join(shots, 'maximal-desktop.png'), fullPage: false });
  assert.deepEqual(problems, []);
  await context.close();
});

// ---- merged timelines ------------------------------------------------------

// Readouts of detector 012345 (fixtures.js), by dump date C, A, B; B gives
// row 7 another pulse count.
const mergedFiles = () => [
  ['A.txt', { first: 0, count: 10, date: '24.12.2026' }],
  ['B.txt', { first: 5, count: 10, date: '25.12.2026', changed: { 7: 99 } }],
  ['C.txt', { first: 3, count: 3, date: '23.12.2026' }],
].map(([name, plan]) => writeScratch(name, madeReadout(plan)));

// The merged timeline shown: its head, the library's page in its frame (its
// rows, the rows it marks as in conflict, its note), the lanes' frame
// (scrolled into view) and what the tip and the lanes say.
function mergedState(page) {
  return page.evaluate(() => {
    const panel = document.querySelector('.panel.merged:not([hidden])');
    const svg = panel.querySelector('.chart svg');
    if (!svg.dataset.kept) svg.scrollIntoView({ block: 'center' });
    svg.dataset.kept = 'true';
    const box = svg.getBoundingClientRect();
    const doc = panel.querySelector('iframe.page').contentDocument;
    const notes = doc.querySelector('#notes');
    const d = svg.dataset;
    const scale = box.width / svg.viewBox.baseVal.width;
    return {
      title: panel.querySelector('.title').textContent, badge: panel.querySelector('.badge').textContent,
      sub: panel.querySelector('.sub').textContent,
      a: +d.a, b: +d.b, left: box.left + +d.x0 * scale, width: +d.w * scale, y: box.top + +d.y * scale,
      pageRows: doc.querySelectorAll('#data tr.r').length,
      pageConflicts: [...doc.querySelectorAll('#data tr.r.cf')].map((tr) => tr.cells[0].textContent),
      note: notes && notes.getClientRects().length ? notes.textContent.trim() : null,
      plotted: doc.querySelectorAll('#plot svg path').length > 0,
      // The frame's height over its page's: laid out first in a hidden panel,
      // the frame must still shrink to the page once shown.
      frameOver: panel.querySelector('iframe.page').getBoundingClientRect().height -
        doc.documentElement.getBoundingClientRect().height,
      tip: panel.querySelector('.tip').textContent,
      held: [...svg.querySelectorAll('g.span.held text')].map((t) => t.textContent).sort(),
      marks: svg.querySelectorAll('circle.conflict').length,
      conflicts: [...panel.querySelectorAll('section.conflicts tbody tr')].map((tr) => tr.innerText.split('\t')),
      readouts: [...panel.querySelectorAll('table.readouts tbody tr')].map((tr) => tr.cells[0].textContent),
    };
  });
}

// Under the pointer, the readouts that hold the row: the first that brought
// it, then those whose span covers it.
const heldBy = [
  [1, 'A.txt', []],
  [4, 'C.txt', ['A.txt']],
  [5, 'C.txt', ['A.txt', 'B.txt']],
  [12, 'B.txt', []],
];

test('several readouts of one device: one merged timeline, its readouts under the pointer, a conflict marked', async () => {
  const files = mergedFiles();
  // What the module makes of the same merge, which Save must give.
  const module = await require(path.join(dist, 'klreport.js'))();
  const device = module.merge(files.map((f) => new Uint8Array(fs.readFileSync(f))), files.map((f) => path.basename(f))).devices[0];
  const saves = [['HTML', '.html'], ['SVG', '.svg'], ['SUMMARY', '.summary.txt']]
    .map(([format, ext]) => [format, `012345-merged${ext}`, Buffer.from(device.report(module.FORMAT[format]).bytes)]);
  for (const [shape, viewport] of [['desktop', DESKTOP], ['phone', PHONE]]) {
    const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
    const { context, page, problems } = await openViewer({ viewport, downloads });
    await openFiles(page, files);
    assert.deepEqual(await page.$$eval('#merge-tabs [role="tab"]', (tabs) => tabs.map((t) => t.textContent)),
      ['S/N 012345 · 3 readouts']);
    assert.equal(await page.$eval('#apart', (p) => p.hidden), true);
    await page.click('#merge-tabs [role="tab"]');
    await page.waitForSelector('.panel.merged[data-shown="true"]:not([hidden])', { timeout: 10000 });
    const shown = await mergedState(page);
    assert.equal(shown.title, 'Merged timeline of S/N 012345');
    // The library's page of the union: every row once, the conflict's row
    // marked, its readouts named by their files.
    assert.equal(shown.pageRows, 15);
    assert.deepEqual(shown.pageConflicts, [new Date(rowTime(7) * 1000).toISOString().slice(11, 19)]);
    assert.ok(shown.note?.startsWith('Merged from 3 readouts: A.txt, B.txt, C.txt. 1 row in conflict'), shown.note);
    assert.ok(shown.plotted);
    assert.ok(shown.frameOver >= 0 && shown.frameOver < 1, `the frame is ${shown.frameOver} px taller than its page`);
    assert.equal(shown.badge, '1 conflict');
    assert.ok(shown.sub.includes('3 readouts') && shown.sub.includes('15 data rows'), shown.sub);
    assert.deepEqual(shown.readouts.sort(), ['A.txt', 'B.txt', 'C.txt']);
    assert.equal(shown.marks, 1);
    assert.deepEqual(shown.conflicts.map((c) => c.slice(1)).sort(), [['A.txt', String(pulsesOf(7)), '60'], ['B.txt', '99', '60']]);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= page.viewport().width, `the page is ${width} px wide`);

    const pointAt = async (row) => {
      const x = shown.left + ((rowTime(row) - 30 - shown.a) / (shown.b - shown.a)) * shown.width;
      if (shape === 'phone') await page.touchscreen.tap(x, shown.y);
      else await page.mouse.move(x, shown.y);
      return mergedState(page);
    };
    for (const [row, first, others] of heldBy) {
      const at = await pointAt(row);
      const time = new Date(rowTime(row) * 1000).toISOString().replace('T', ' ').slice(0, 19);
      assert.ok(at.tip.startsWith(`${time} UTC · `), at.tip);
      assert.ok(at.tip.includes(`${pulsesOf(row)} pulses in 60 s. In ${first} (first)${others.map((o) => `, ${o}`).join('')}.`),
        at.tip);
      assert.deepEqual(at.held, [first, ...others].sort(), `row ${row}`);
    }
    const conflict = await pointAt(7);
    assert.ok(conflict.tip.includes(`Conflict: A.txt ${pulsesOf(7)} pulses in 60 s, B.txt 99 pulses in 60 s; shown: B.txt`),
      conflict.tip);
    assert.ok(conflict.tip.includes('99 pulses in 60 s. In A.txt (first), B.txt.'), conflict.tip);
    // From the keyboard, on from the row pointed at.
    const shownAt = (row) => `${new Date(rowTime(row) * 1000).toISOString().replace('T', ' ').slice(0, 19)} UTC · `;
    await page.$eval('.panel.merged:not([hidden]) .chart svg', (svg) => svg.focus());
    for (const [key, row] of [['ArrowRight', 8], ['End', 14], ['ArrowRight', 14], ['Home', 0], ['ArrowLeft', 0]]) {
      await page.keyboard.press(key);
      const tip = (await mergedState(page)).tip;
      assert.ok(tip.startsWith(shownAt(row)), `${key}: ${tip}`);
    }
    await page.screenshot({ path: path.join(shots, `merged-${shape}.png`), fullPage: true });
    // Save: the merged page, plot and summary, byte for byte the module's.
    for (const [format, name, expected] of saves) {
      await page.click(`.panel.merged:not([hidden]) [data-save="${format}"]`);
      const saved = path.join(downloads, name);
      await waitFor(() => fs.existsSync(saved) && fs.statSync(saved).size === expected.length);
      assert.ok(fs.readFileSync(saved).equals(expected), `${name} as saved`);
    }

    // A readout closed: two remain, merged again; one left: no merged timeline.
    await page.click('#tabs [role="tab"]');
    await page.click('.panel:not([hidden]) [data-close]');
    assert.deepEqual(await page.$$eval('#merge-tabs [role="tab"]', (tabs) => tabs.map((t) => t.textContent)),
      ['S/N 012345 · 2 readouts']);
    await page.click('.panel:not([hidden]) [data-close]');
    assert.equal(await page.$$eval('#merge-tabs [role="tab"]', (tabs) => tabs.length), 0);
    assert.equal(await page.$eval('#merges', (m) => m.hidden), true);
    assert.deepEqual(problems, []);
    await context.close();
  }
});

test('readouts of two devices: said so, and shown apart', async () => {
  const { context, page, problems } = await openViewer();
  await openFiles(page, [writeScratch('one.txt', madeReadout({ first: 0, count: 10 })),
    writeScratch('other.txt', madeReadout({ sn: '054321', first: 5, count: 10 }))]);
  assert.equal(await page.$$eval('#merge-tabs [role="tab"]', (tabs) => tabs.length), 0);
  const apart = await page.$eval('#apart', (p) => (p.hidden ? null : p.textContent));
  assert.ok(apart?.includes('The open readouts are of 2 devices (S/N 012345, S/N 054321)'), apart);
  assert.deepEqual(await page.$$eval('#tabs [role="tab"]', (tabs) => tabs.map((t) => t.textContent)), ['one.txt', 'other.txt']);
  assert.equal((await readoutFacts(page)).rows, 10);
  await page.screenshot({ path: path.join(shots, 'merged-apart-desktop.png'), fullPage: false });
  assert.deepEqual(problems, []);
  await context.close();
});
