// The pictures of the manual (scripts/docs-screenshots runs it):
//   node scripts/docs-screenshots.js WORK DIST DOCS
// WORK holds plot.svg and page.html of the example, DIST the built viewer.
'use strict';

const path = require('path');
const { pathToFileURL } = require('url');
const puppeteer = require('puppeteer-core');

function chromium() {
  const fs = require('fs');
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
    }
  }
  throw new Error('no chromium on PATH');
}

// Two animation frames: the page's script has drawn and laid out.
const settled = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

(async () => {
  const [work, dist, docs] = process.argv.slice(2);
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--hide-scrollbars'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium(), ignoreDefaultArgs: true, pipe: true, args });
  const page = await browser.newPage();
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);

  await page.setViewport({ width: 960, height: 600 });
  await page.goto(pathToFileURL(path.join(work, 'plot.svg')).href);
  const svg = await page.$('svg');
  await svg.screenshot({ path: path.join(docs, 'plot.png') });

  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(pathToFileURL(path.join(work, 'page.html')).href, { waitUntil: 'load' });
  await settled(page);
  await page.screenshot({ path: path.join(docs, 'page.png') });

  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  await page.goto(pathToFileURL(path.join(work, 'page.html')).href, { waitUntil: 'load' });
  await settled(page);
  await page.screenshot({ path: path.join(docs, 'page-phone.png') });

  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(pathToFileURL(path.join(dist, 'index.html')).href, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]');
  const input = await page.$('#files');
  await input.uploadFile(path.resolve('examples/fw709-two-sets.txt'));
  await page.waitForSelector('.panel[data-shown="true"]');
  await settled(page);
  await page.screenshot({ path: path.join(docs, 'viewer.png') });
  await browser.close();
  console.log(`scripts/docs-screenshots: ${['plot', 'page', 'page-phone', 'viewer'].map((n) => `${docs}/${n}.png`).join(', ')}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
