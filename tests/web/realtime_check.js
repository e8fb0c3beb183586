// The page in realtime, driven in Debian's Chromium: the intro drawn and paced, its sound
// flowing and kept with the picture, the keyboard reaching the advert. Prints one JSON
// object of findings for page_test.py to judge.
// usage: node realtime_check.js PAGE_URL SCREENSHOT_PNG
const { chromium } = require('playwright-core');

const [url, screenshot] = process.argv.slice(2);

async function canvasColours(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4 * 97) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    return seen.size;
  });
}

(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  const found = { errors: [] };
  const page = await browser.newPage({ viewport: { width: 1000, height: 780 } });
  page.on('pageerror', e => found.errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error' && !/favicon/.test(m.text())) found.errors.push(m.text()); });
  await page.goto(url);
  await page.waitForFunction(() => !document.getElementById('start-intro').disabled);

  // The intro with its sound, as a user starts it.
  await page.click('#start-intro');
  const started = Date.now();
  await page.waitForTimeout(8000);
  found.intro = await page.evaluate(() => ({ ...document.body.dataset, status: document.getElementById('status').textContent }));
  found.intro.wallSeconds = (Date.now() - started) / 1000;
  found.intro.virtualSeconds = await page.evaluate(() => Module.virtualMs / 1000);
  found.intro.colours = await canvasColours(page);
  await page.screenshot({ path: screenshot });
  await page.click('#stop');
  await page.waitForFunction(() => /ended/.test(document.getElementById('status').textContent), null, { timeout: 10000 });
  found.intro.stopped = await page.evaluate(() => document.getElementById('status').textContent);

  // The advert until Esc.
  await page.click('#start-adscroll');
  await page.waitForTimeout(3000);
  found.adscroll = { colours: await canvasColours(page) };
  await page.keyboard.press('Escape');
  try {
    await page.waitForFunction(() => /adscroll ended/.test(document.getElementById('status').textContent), null, { timeout: 10000 });
    found.adscroll.ended = await page.evaluate(() => document.getElementById('status').textContent);
  } catch (e) {
    found.adscroll.ended = 'still running';
  }
  await browser.close();
  console.log(JSON.stringify(found));
})().catch(e => { console.log(JSON.stringify({ errors: [String(e)] })); process.exit(1); });
