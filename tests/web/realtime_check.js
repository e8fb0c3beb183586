// The page in realtime, driven in Debian's Chromium as people use it: the landing page,
// a keyboard-only run, the intro with its sound (paced, drawn with the native pictures,
// heard, its main-thread cost, ended by Stop), the advert ended by Esc and by the on-screen
// Esc, the sound from a page opened from the disk, a hidden tab, and the page's listeners
// after runs. Prints one JSON object of findings for page_test.py to judge.
// usage: node realtime_check.js HTTP_PAGE_URL FILE_PAGE_URL SCREENSHOT_DIR
const { chromium } = require('playwright-core');
const path = require('path');
const zlib = require('zlib');

const [httpUrl, fileUrl, shots] = process.argv.slice(2);
const status = page => page.evaluate(() => document.getElementById('status').textContent);
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// The canvas as the native trace CRCs a picture: its RGB bytes.
async function grab(page) {
  const g = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array(d.length / 4 * 3);
    for (let i = 0, o = 0; i < d.length; i += 4, o += 3) { rgb[o] = d[i]; rgb[o + 1] = d[i + 1]; rgb[o + 2] = d[i + 2]; }
    let s = '';
    for (let i = 0; i < rgb.length; i += 8192) s += String.fromCharCode(...rgb.subarray(i, i + 8192));
    return { width: c.width, height: c.height, rgb: btoa(s) };
  });
  const rgb = Buffer.from(g.rgb, 'base64');
  const colours = new Set();
  for (let i = 0; i < rgb.length; i += 3) colours.add((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
  return { size: `${g.width}x${g.height}`, crc: zlib.crc32(rgb).toString(16).padStart(8, '0'), colours: colours.size };
}

// Time from `act` to the status line saying the run ended.
async function timeToEnd(page, act) {
  const started = Date.now();
  await act();
  try {
    await page.waitForFunction(() => / ended /.test(document.getElementById('status').textContent), null,
                               { timeout: 15000, polling: 20 });
  } catch (e) {
    return { seconds: null, status: await status(page) };
  }
  return { seconds: (Date.now() - started) / 1000, status: await status(page) };
}

async function metrics(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(metrics.map(m => [m.name, m.value]));
}

(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  const found = { errors: [] };
  async function open(url, width, height) {
    const page = await browser.newPage({ viewport: { width, height } });
    page.on('pageerror', e => found.errors.push(e.message));
    page.on('console', m => { if (m.type() === 'error' && !/favicon/.test(m.text())) found.errors.push(m.text()); });
    await page.goto(url);
    await page.waitForFunction(() => !document.getElementById('play').disabled);
    return page;
  }

  // What a visitor lands on, in a large window, a small one and a phone's.
  found.landing = {};
  for (const [width, height] of [[1000, 780], [700, 500], [390, 760]]) {
    const page = await open(httpUrl, width, height);
    const seen = await page.evaluate(() => {
      const box = id => document.getElementById(id).getBoundingClientRect();
      const still = document.getElementById('still');
      const controls = [...document.querySelectorAll('#controls button, #controls input')].filter(e => !e.hidden);
      return {
        title: document.querySelector('h1').firstChild.textContent.trim(),
        still: still.complete && still.naturalWidth === 320 && !still.hidden,
        play: box('play').width >= 150 && box('play').bottom <= box('still').bottom,
        controlsInView: controls.every(e => e.getBoundingClientRect().bottom <= innerHeight),
        length: document.getElementById('intro-length').textContent,
        credits: document.getElementById('credits').textContent,
      };
    });
    found.landing[`${width}x${height}`] = seen;
    if (width === 1000) await page.screenshot({ path: path.join(shots, 'web-landing.png') });
    await page.close();
  }

  // Keyboard only: Tab to the start control, Enter, then hold Esc to stop.
  {
    const page = await open(httpUrl, 700, 500);
    let tabs = 0;
    while (tabs < 12 && !(await page.evaluate(() => ['play', 'start-intro'].includes(document.activeElement.id)))) {
      await page.keyboard.press('Tab');
      ++tabs;
    }
    await page.keyboard.press('Enter');
    const started = await page.waitForFunction(() => /running intro/.test(document.getElementById('status').textContent),
                                               null, { timeout: 5000 }).then(() => true, () => false);
    await sleep(2000);
    const ended = await timeToEnd(page, () => page.keyboard.down('Escape'));
    await page.keyboard.up('Escape');
    found.keyboard = { tabs, started, ...ended, focus: await page.evaluate(() => document.activeElement.id) };
    await page.close();
  }

  // The intro with its sound, as a user starts it: 30 s of it measured, then Stop.
  {
    const page = await open(httpUrl, 1000, 780);
    const cdp = await page.context().newCDPSession(page);
    // In thread time: what the main thread ran, not what it waited for a busy machine.
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    await page.click('#play');
    const started = Date.now();
    await sleep(2000);
    const before = await metrics(cdp);
    const measureFrom = Date.now();
    const grabs = [];
    for (let i = 0; i < 3; ++i) {
      await sleep(10000);
      grabs.push(await grab(page));
    }
    const after = await metrics(cdp);
    const seconds = (Date.now() - measureFrom) / 1000;
    const d = await page.evaluate(() => ({ ...document.body.dataset, virtualSeconds: Module.virtualMs / 1000 }));
    found.intro = {
      ...d, grabs, wallSeconds: (Date.now() - started) / 1000,
      busyShare: (after.TaskDuration - before.TaskDuration) / seconds,
      threadShare: (after.ThreadTime - before.ThreadTime) / seconds,
      scriptShare: (after.ScriptDuration - before.ScriptDuration) / seconds,
      measuredSeconds: seconds,
    };
    await page.screenshot({ path: path.join(shots, 'web-page.png') });
    found.intro.stop = await timeToEnd(page, () => page.click('#stop'));
    await page.close();
  }

  // The advert with the card, ended by Esc after 10 s; then by the on-screen Esc.
  {
    const page = await open(httpUrl, 1000, 780);
    await page.click('#start-adscroll');
    await sleep(10000);
    const drawn = await grab(page);
    const escShown = await page.isVisible('#esc');
    // Pressed as a hand presses a key, for a tenth of a second.
    found.adscroll = { drawn, escShown, esc: await timeToEnd(page, () => page.keyboard.press('Escape', { delay: 100 })) };
    await page.click('#start-adscroll');
    await sleep(2000);
    found.adscroll.touchEsc = await timeToEnd(page, () => page.click('#esc'));
    await page.close();
  }

  // Opened from the disk: the worklet loads and the sound flows.
  {
    const page = await open(fileUrl, 1000, 780);
    await page.click('#play');
    const flowing = await page.waitForFunction(() => document.body.dataset.soundFlowing === 'yes', null, { timeout: 8000 })
      .then(() => true, () => false);
    found.file = { flowing, errors: await page.evaluate(() => document.getElementById('errors').textContent) };
    found.file.stop = await timeToEnd(page, () => page.click('#stop'));
    await page.close();
  }

  // A hidden tab ends the run; and runs leave no listener behind.
  {
    const page = await open(httpUrl, 1000, 780);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const listeners = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await metrics(cdp)).JSEventListeners;
    };
    const counts = [await listeners()];
    for (let i = 0; i < 4; ++i) {
      await page.click('#start-intro');
      await sleep(700);
      await timeToEnd(page, () => page.click('#stop'));
      counts.push(await listeners());
    }
    // The first run makes the page's one audio context; no run after it adds a listener.
    found.listeners = counts;
    await page.click('#start-adscroll');
    await sleep(1500);
    // Headless Chromium never hides a page, so the page is told as a browser tells it,
    // and from then on gets no animation frame, as a hidden tab gets none.
    found.hidden = await timeToEnd(page, () => page.evaluate(() => {
      window.requestAnimationFrame = () => 0;
      Object.defineProperty(document, 'hidden', { value: true });
      Object.defineProperty(document, 'visibilityState', { value: 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    }));
    await page.close();
  }
  await browser.close();
  console.log(JSON.stringify(found));
})().catch(e => { console.log(JSON.stringify({ errors: [String(e.stack || e)] })); process.exit(1); });
