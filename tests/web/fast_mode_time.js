// Opens the page's fast mode in Debian's headless Chromium and prints its status line once
// the run is done (for fast_vs_native.py). With SETTLE_MS the browser first shows a blank
// page that long, so its own start-up is over before the page loads.
// usage: node fast_mode_time.js PAGE_URL [SETTLE_MS]
const { chromium } = require('playwright-core');

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage();
  if (process.argv[3] !== undefined) {
    await page.goto('about:blank');
    await page.waitForTimeout(Number(process.argv[3]));
  }
  await page.goto(process.argv[2]);
  await page.waitForFunction(() => document.body.dataset.done === 'fast', null, { timeout: 120000 });
  console.log(await page.evaluate(() => document.getElementById('status').textContent));
  await browser.close();
})().catch(e => { console.error(String(e)); process.exit(1); });
