// Opens the page's fast mode in Debian's headless Chromium and prints its status line once
// the run is done (for fast_vs_native.py). With SETTLE_MS the run starts that long after
// the page is ready instead of at once: the browser's own start-up (painting the page,
// compiling the module on its other threads) is then over, as when a visitor clicks.
// usage: node fast_mode_time.js PAGE_URL [SETTLE_MS]
const { chromium } = require('playwright-core');

(async () => {
  const settleMs = process.argv[3] === undefined ? null : Number(process.argv[3]);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage();
  await page.goto(process.argv[2] + (settleMs === null ? '' : '&hold'));
  if (settleMs !== null) {
    await page.waitForFunction(() => document.getElementById('status').textContent === 'ready', null, { timeout: 60000 });
    await page.waitForTimeout(settleMs);
    await page.evaluate(() => { runFast(); });
  }
  await page.waitForFunction(() => document.body.dataset.done === 'fast', null, { timeout: 120000 });
  console.log(await page.evaluate(() => document.getElementById('status').textContent));
  await browser.close();
})().catch(e => { console.error(String(e)); process.exit(1); });
