// The whole intro with its sound, in Debian's headless Chromium: how often the sound ran
// dry, and the delay of sound and picture behind the machine, sampled once a second.
// usage: node whole_intro_sound.js PAGE_URL
const { chromium } = require('playwright-core');

(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  const page = await browser.newPage();
  await page.goto(process.argv[2]);
  await page.waitForFunction(() => !document.getElementById('play').disabled);
  await page.click('#play');
  const delays = [];
  let dry = '?';
  for (;;) {
    await new Promise(resolve => setTimeout(resolve, 1000));
    const s = await page.evaluate(() => ({ ...document.body.dataset, status: document.getElementById('status').textContent }));
    if (/ ended /.test(s.status)) {
      console.log(`${s.status}; ran dry ${dry} times; delay ${Math.min(...delays)}-${Math.max(...delays)} ms ` +
                  `(median ${delays.sort((a, b) => a - b)[delays.length >> 1]}); load ${require('os').loadavg()[0].toFixed(1)}`);
      break;
    }
    if (s.soundDelayMs) delays.push(+s.soundDelayMs);
    dry = s.soundRanDry;
  }
  await browser.close();
})().catch(e => { console.error(String(e)); process.exit(1); });
