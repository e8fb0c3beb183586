// The page around the emulated PC: the still and the start control on the picture, the
// picture at its own size scaled by the browser, the keyboard as set-1 scan codes (with a
// held Esc as the way out), the card's sound through an AudioWorklet with a volume, the
// programs' standard output in the DOS characters, and the fast mode (?fast) that runs the
// whole intro headless and reports what a native run's trace and WAV would say.
'use strict';

const params = new URLSearchParams(location.search);
const byId = id => document.getElementById(id);

// Code page 437 as a DOS screen shows it: the control range as the VGA font's glyphs.
const cp437 = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ';

const errors = [];
function noteError(text) {
  errors.push(text);
  byId('errors').textContent = errors.join('\n');
  byId('errors').hidden = false;
}
window.addEventListener('error', e => noteError(String(e.message)));
window.addEventListener('unhandledrejection', e => noteError(String(e.reason)));

// --- Standard output -------------------------------------------------------------------
// DOS ends lines with CR LF; a bell only beeps; every other byte is a character.
let stdoutText = '';
function writeStdout(bytes) {
  for (const b of bytes) {
    if (b === 13 || b === 7) continue;
    stdoutText += b === 10 ? '\n' : b === 9 ? '\t' : cp437[b];
  }
  byId('stdout').textContent = stdoutText;
}

// --- The picture -----------------------------------------------------------------------
// Each picture goes to a canvas of its own size (320 x 200, or 720 x 400 in text mode) and
// the browser's compositor scales it with sharp pixels, so the main thread never draws a
// large picture. With sound, each picture waits until its sound comes out of the device
// (what the worklet holds, then the device's latency), so picture and sound stay together.
// The images are reused: 70 pictures a second make no garbage.
const screen = byId('screen');
const screenContext = screen.getContext('2d');
const waiting = [];
const spareImages = [];
let drawing = false;

function showPicture(rgba, width, height) {
  if (!('firstPictureMs' in document.body.dataset)) document.body.dataset.firstPictureMs = Math.round(performance.now());
  let image = spareImages.pop();
  if (!image || image.width !== width || image.height !== height) image = new ImageData(width, height);
  image.data.set(rgba);
  waiting.push({ image, due: performance.now() + soundDelayMs() });
  if (waiting.length > 32) spareImages.push(waiting.shift().image);
  if (!drawing) {
    drawing = true;
    requestAnimationFrame(draw);
  }
}

function draw() {
  const now = performance.now();
  let latest = null;
  while (waiting.length && waiting[0].due <= now) {
    if (latest) spareImages.push(latest);
    latest = waiting.shift().image;
  }
  if (latest) {
    if (screen.width !== latest.width || screen.height !== latest.height) {
      screen.width = latest.width;
      screen.height = latest.height;
    }
    screenContext.putImageData(latest, 0, 0);
    spareImages.push(latest);
    screen.hidden = false;
    byId('still').hidden = true;
  }
  drawing = waiting.length > 0;
  if (drawing) requestAnimationFrame(draw);
}

// --- The keyboard ----------------------------------------------------------------------
// KeyboardEvent.code to set-1 make codes; the break code adds 80h; E0 leads the extended.
const scanCodes = {
  Escape: [0x01], Digit1: [0x02], Digit2: [0x03], Digit3: [0x04], Digit4: [0x05], Digit5: [0x06],
  Digit6: [0x07], Digit7: [0x08], Digit8: [0x09], Digit9: [0x0A], Digit0: [0x0B], Minus: [0x0C],
  Equal: [0x0D], Backspace: [0x0E], Tab: [0x0F], KeyQ: [0x10], KeyW: [0x11], KeyE: [0x12],
  KeyR: [0x13], KeyT: [0x14], KeyY: [0x15], KeyU: [0x16], KeyI: [0x17], KeyO: [0x18], KeyP: [0x19],
  BracketLeft: [0x1A], BracketRight: [0x1B], Enter: [0x1C], ControlLeft: [0x1D], KeyA: [0x1E],
  KeyS: [0x1F], KeyD: [0x20], KeyF: [0x21], KeyG: [0x22], KeyH: [0x23], KeyJ: [0x24], KeyK: [0x25],
  KeyL: [0x26], Semicolon: [0x27], Quote: [0x28], Backquote: [0x29], ShiftLeft: [0x2A],
  Backslash: [0x2B], KeyZ: [0x2C], KeyX: [0x2D], KeyC: [0x2E], KeyV: [0x2F], KeyB: [0x30],
  KeyN: [0x31], KeyM: [0x32], Comma: [0x33], Period: [0x34], Slash: [0x35], ShiftRight: [0x36],
  NumpadMultiply: [0x37], AltLeft: [0x38], Space: [0x39], CapsLock: [0x3A], F1: [0x3B], F2: [0x3C],
  F3: [0x3D], F4: [0x3E], F5: [0x3F], F6: [0x40], F7: [0x41], F8: [0x42], F9: [0x43], F10: [0x44],
  NumLock: [0x45], ScrollLock: [0x46], Numpad7: [0x47], Numpad8: [0x48], Numpad9: [0x49],
  NumpadSubtract: [0x4A], Numpad4: [0x4B], Numpad5: [0x4C], Numpad6: [0x4D], NumpadAdd: [0x4E],
  Numpad1: [0x4F], Numpad2: [0x50], Numpad3: [0x51], Numpad0: [0x52], NumpadDecimal: [0x53],
  IntlBackslash: [0x56], NumpadEnter: [0xE0, 0x1C], ControlRight: [0xE0, 0x1D],
  NumpadDivide: [0xE0, 0x35], AltRight: [0xE0, 0x38], Home: [0xE0, 0x47], ArrowUp: [0xE0, 0x48],
  PageUp: [0xE0, 0x49], ArrowLeft: [0xE0, 0x4B], ArrowRight: [0xE0, 0x4D], End: [0xE0, 0x4F],
  ArrowDown: [0xE0, 0x50], PageDown: [0xE0, 0x51], Insert: [0xE0, 0x52], Delete: [0xE0, 0x53],
};
let running = null;  // the program that has the keyboard
// Holding Esc this long stops the run: the one way out while the PC has the keyboard, and
// no DOS program waits for a key held that long.
const holdToStopMs = 1000;
let escHold = null;
function forwardKey(event, release) {
  if (!running) return;
  if (event.code === 'Escape' && !event.repeat) {
    clearTimeout(escHold);
    escHold = release ? null : setTimeout(stopRun, holdToStopMs);
  }
  const codes = scanCodes[event.code];
  if (!codes) return;
  event.preventDefault();
  codes.forEach((c, i) => Module._molk_key(release && i === codes.length - 1 ? c | 0x80 : c));
}
window.addEventListener('keydown', e => forwardKey(e, false));
window.addEventListener('keyup', e => forwardKey(e, true));

// Esc on the screen, for touch: pressed while held, as the key is, and for at least a
// tenth of a second: a program that looks at the keyboard once a picture would miss a
// tap whose make and break codes came a millisecond apart.
const escButton = byId('esc');
const shortestPressMs = 100;
let escDownAt = null;
let escRelease = null;
function escTouch(down) {
  if (!running || down === (escDownAt !== null)) return;
  if (down) {
    clearTimeout(escRelease);
    escDownAt = performance.now();
    Module._molk_key(0x01);
    return;
  }
  const release = () => { if (running) Module._molk_key(0x81); };
  escRelease = setTimeout(release, Math.max(0, escDownAt + shortestPressMs - performance.now()));
  escDownAt = null;
}
escButton.addEventListener('pointerdown', e => { e.preventDefault(); escTouch(true); });
for (const type of ['pointerup', 'pointercancel', 'pointerleave']) escButton.addEventListener(type, () => escTouch(false));

// --- The sound -------------------------------------------------------------------------
// The worklet plays what it holds and says how much that is; it starts (and starts again
// after running dry) only once 60 ms is held, so a late frame is not heard as a click. A
// message 'clear' drops what it holds, at the start and the end of a run.
const workletSource = `
class CardSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(1 << 18);
    this.read = 0;
    this.write = 0;
    this.playing = false;
    this.quanta = 0;
    this.dry = 0;
    this.port.onmessage = e => {
      const s = e.data, mask = this.ring.length - 1;
      if (s === 'clear') {
        this.read = this.write = this.dry = 0;
        this.playing = false;
        return;
      }
      if (((this.write - this.read) & mask) + s.length >= mask) return;
      for (let i = 0; i < s.length; ++i) { this.ring[this.write] = s[i]; this.write = (this.write + 1) & mask; }
    };
  }
  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1] || left, mask = this.ring.length - 1;
    let held = ((this.write - this.read) & mask) >> 1;
    // Far more than the aim held (the page stalled, then caught up): play on from the aim.
    if (held > 0.25 * sampleRate) {
      const skip = held - Math.round(0.08 * sampleRate);
      this.read = (this.read + 2 * skip) & mask;
      held -= skip;
    }
    if (!this.playing && held >= 0.06 * sampleRate) this.playing = true;
    for (let i = 0; i < left.length; ++i) {
      if (this.playing && held > 0) {
        left[i] = this.ring[this.read];
        right[i] = this.ring[this.read + 1];
        this.read = (this.read + 2) & mask;
        --held;
      } else {
        if (this.playing) ++this.dry;
        left[i] = right[i] = 0;
        this.playing = false;
      }
    }
    if (++this.quanta % 8 === 0) this.port.postMessage({ held, dry: this.dry, playing: this.playing });
    return true;
  }
}
registerProcessor('card-sound', CardSound);
`;
// One audio context for the page, made at the first start (browsers allow sound only after
// a click) and suspended between runs.
let sound = null;
let soundOn = false;  // the running program's sound goes to the worklet
async function soundReady() {
  if (!sound) {
    const context = new AudioContext({ latencyHint: 'interactive' });
    // A data: URL, not a blob: one: a page opened from the disk has an opaque origin, and
    // Chromium refuses it a worklet module from a blob: URL.
    await context.audioWorklet.addModule('data:text/javascript;charset=utf-8,' + encodeURIComponent(workletSource));
    const node = new AudioWorkletNode(context, 'card-sound', { outputChannelCount: [2] });
    const gain = context.createGain();
    node.connect(gain).connect(context.destination);
    sound = { context, node, gain, held: 0, postedSince: 0, dry: 0, playing: false };
    node.port.onmessage = e => {
      sound.held = e.data.held;
      sound.postedSince = 0;
      sound.dry = e.data.dry;
      sound.playing = e.data.playing;
    };
    applyVolume();
  }
  sound.node.port.postMessage('clear');
  sound.held = sound.postedSince = sound.dry = 0;
  sound.playing = false;
  await sound.context.resume();
}
function soundEnded() {
  soundOn = false;
  if (!sound) return;
  sound.node.port.postMessage('clear');
  const ended = sound;
  setTimeout(() => { if (!soundOn) ended.context.suspend(); }, 200);
}
function playSound(interleaved) {
  if (!soundOn) return;
  const copy = interleaved.slice();
  sound.postedSince += copy.length / 2;
  sound.node.port.postMessage(copy, [copy.buffer]);
}
function soundQueuedMs() {
  return soundOn ? (sound.held + sound.postedSince) / sound.context.sampleRate * 1000 : 0;
}
function soundRate() { return soundOn ? sound.context.sampleRate : 0; }
function soundDelayMs() {
  if (!soundOn) return 0;
  return soundQueuedMs() + (sound.context.baseLatency + (sound.context.outputLatency || 0)) * 1000;
}

// The volume, kept for the next visit; heard as loudness, so the slider is squared.
const volume = byId('volume'), mute = byId('mute');
function remembered(key, fallback) {
  try { return localStorage.getItem(key) ?? fallback; } catch (e) { return fallback; }
}
function remember(key, value) {
  try { localStorage.setItem(key, value); } catch (e) { /* a page from the disk may have no storage */ }
}
volume.value = remembered('molk20-volume', volume.value);
mute.setAttribute('aria-pressed', remembered('molk20-muted', 'false'));
function applyVolume() {
  const muted = mute.getAttribute('aria-pressed') === 'true';
  mute.textContent = muted ? 'Unmute' : 'Mute';
  if (sound) sound.gain.gain.value = muted ? 0 : (volume.value / 100) ** 2;
}
volume.addEventListener('input', () => { remember('molk20-volume', volume.value); applyVolume(); });
mute.addEventListener('click', () => {
  mute.setAttribute('aria-pressed', String(mute.getAttribute('aria-pressed') !== 'true'));
  remember('molk20-muted', mute.getAttribute('aria-pressed'));
  applyVolume();
});
applyVolume();

// --- Runs ------------------------------------------------------------------------------
const programs = { intro: 0, adscroll: 1 };
function setIdle(idle) {
  for (const id of ['play', 'start-intro', 'start-adscroll', 'card']) byId(id).disabled = !idle;
  byId('stop').disabled = idle;
}

// The machine waits for the next animation frame whenever it is ahead of the clock; a
// stop wakes it at once, since a hidden tab gets no frames.
let wakeMachine = null;
function nextFrame() {
  return new Promise(resolve => {
    wakeMachine = resolve;
    requestAnimationFrame(() => {
      if (wakeMachine === resolve) wakeMachine = null;
      resolve();
    });
  });
}
function stopRun() {
  if (!running) return;
  Module._molk_stop();
  const wake = wakeMachine;
  wakeMachine = null;
  if (wake) wake();
}

async function startRealtime(name, withSound) {
  const withCard = byId('card').checked;
  setIdle(false);
  byId('play').hidden = true;
  stdoutText = '';
  byId('stdout').textContent = '';
  byId('report').textContent = '';
  delete document.body.dataset.soundFlowing;
  if (withCard && withSound && name === 'intro') {
    try {
      await soundReady();
      soundOn = true;
    } catch (e) {
      noteError('no sound: ' + e);
    }
  }
  running = name;
  escButton.hidden = name !== 'adscroll';
  // The keys are the PC's now: nothing on the page may take them as a press.
  byId('frame').focus();
  const what = `running ${name}; hold Esc for a second to stop`;
  byId('status').textContent = what;
  // Once a second, not at every message from the worklet: a change to the page's
  // attributes costs a style pass.
  const shown = setInterval(() => {
    if (!soundOn) return;
    const d = document.body.dataset;
    d.soundDelayMs = Math.round(soundDelayMs());
    d.soundRanDry = sound.dry;
    if (sound.playing) d.soundFlowing = 'yes';
    byId('status').textContent = `${what}; sound and picture ${d.soundDelayMs} ms behind the machine`;
  }, 1000);
  const exit = await Module.ccall('molk_run', 'number', ['number', 'number', 'number'],
                                  [programs[name], 1, withCard ? 1 : 0], { async: true });
  running = null;
  clearTimeout(escHold);
  escDownAt = null;
  escButton.hidden = true;
  clearInterval(shown);
  soundEnded();
  byId('status').textContent = name + ' ended (exit ' + exit + ')';
  setIdle(true);
  byId(name === 'intro' ? 'start-intro' : 'start-adscroll').focus();
}

async function runFast() {
  byId('status').textContent = 'fast run';
  const started = performance.now();
  const exit = await Module.ccall('molk_run', 'number', ['number', 'number', 'number'], [0, 0, 1], { async: true });
  report('exit ' + exit);
  byId('status').textContent = 'fast run done in ' + Math.round(performance.now() - started) + ' ms';
  document.body.dataset.done = 'fast';
}

const reportLines = [];
function report(line) {
  reportLines.push(line);
  byId('report').textContent = reportLines.join('\n');
}

var Module = {
  noInitialRun: true,
  showPicture, playSound, soundQueuedMs, soundRate, writeStdout, report, nextFrame,
  print: text => console.log(text),
  printErr: text => console.warn(text),
  onAbort: what => noteError('aborted: ' + what),
  onRuntimeInitialized() {
    byId('status').textContent = 'ready';
    setIdle(true);
    if (params.has('fast')) runFast();
    else if (params.get('run') in programs) startRealtime(params.get('run'), params.has('sound'));
  },
};

// The intro's length comes from the build's own run of it (intro-facts.js).
if (typeof introFacts !== 'undefined') byId('intro-length').textContent = `${introFacts.seconds} seconds`;
byId('play').addEventListener('click', () => startRealtime('intro', true));
byId('start-intro').addEventListener('click', () => startRealtime('intro', true));
byId('start-adscroll').addEventListener('click', () => startRealtime('adscroll', true));
byId('stop').addEventListener('click', stopRun);
byId('fullscreen').addEventListener('click', () => byId('stage').requestFullscreen());
// Hiding or closing the tab ends the run, as closing the window does.
document.addEventListener('visibilitychange', () => { if (document.hidden) stopRun(); });
window.addEventListener('pagehide', stopRun);

// The fast mode has a module of its own, built for a run that never waits; a visitor's
// page loads only the realtime one.
const moduleScript = document.createElement('script');
moduleScript.src = params.has('fast') ? 'molk-fast.js' : 'molk.js';
document.body.append(moduleScript);
