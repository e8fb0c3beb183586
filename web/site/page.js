// The page around the emulated PC: the start buttons, the canvas with the window's sharp
// 4:3 scaling, the keyboard as set-1 scan codes, the card's sound through an AudioWorklet,
// the programs' standard output in the DOS characters, and the fast mode (?fast) that runs
// the whole intro headless and reports what a native run's trace and WAV would say.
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
// As the desktop window does: each pixel repeated a whole number of times to at least the
// canvas size, then that smoothly resized, so only the seams between pixels are blended.
const screen = byId('screen');
const screenContext = screen.getContext('2d');
const source = document.createElement('canvas');
const sourceContext = source.getContext('2d');
const repeated = document.createElement('canvas');
const repeatedContext = repeated.getContext('2d');
let latest = null;
let fresh = false;
// With sound, each picture waits until its sound comes out of the device (what the worklet
// holds, then the device's latency), so picture and sound stay together.
const waiting = [];

function showPicture(rgba, width, height) {
  if (!('firstPictureMs' in document.body.dataset)) document.body.dataset.firstPictureMs = Math.round(performance.now());
  const image = new ImageData(width, height);
  image.data.set(rgba);
  waiting.push({ image, due: performance.now() + soundDelayMs() });
  if (waiting.length > 32) waiting.shift();
}

function soundDelayMs() {
  if (!sound) return 0;
  return soundQueuedMs() + (sound.context.baseLatency + (sound.context.outputLatency || 0)) * 1000;
}

function layout() {
  const stage = byId('stage');
  const full = document.fullscreenElement === stage;
  const roomWidth = full ? window.innerWidth : Math.min(960, stage.parentElement.clientWidth);
  const roomHeight = full ? window.innerHeight : roomWidth * 3 / 4;
  const cssWidth = Math.floor(Math.min(roomWidth, roomHeight * 4 / 3));
  screen.style.width = cssWidth + 'px';
  screen.style.height = Math.floor(cssWidth * 3 / 4) + 'px';
  const ratio = window.devicePixelRatio || 1;
  screen.width = Math.round(cssWidth * ratio);
  screen.height = Math.round(cssWidth * 3 / 4 * ratio);
  fresh = latest !== null;
}

function draw() {
  const now = performance.now();
  while (waiting.length && waiting[0].due <= now) {
    latest = waiting.shift().image;
    fresh = true;
  }
  if (fresh) {
    fresh = false;
    const w = latest.width, h = latest.height;
    if (source.width !== w || source.height !== h) { source.width = w; source.height = h; }
    sourceContext.putImageData(latest, 0, 0);
    const kx = Math.ceil(screen.width / w), ky = Math.ceil(screen.height / h);
    if (repeated.width !== w * kx || repeated.height !== h * ky) { repeated.width = w * kx; repeated.height = h * ky; }
    repeatedContext.imageSmoothingEnabled = false;
    repeatedContext.drawImage(source, 0, 0, repeated.width, repeated.height);
    screenContext.imageSmoothingEnabled = true;
    screenContext.imageSmoothingQuality = 'low';  // bilinear, as the window's sharp scaling
    screenContext.drawImage(repeated, 0, 0, screen.width, screen.height);
  }
  requestAnimationFrame(draw);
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
let running = false;
function forwardKey(event, release) {
  const codes = scanCodes[event.code];
  if (!running || !codes) return;
  event.preventDefault();
  codes.forEach((c, i) => Module._molk_key(release && i === codes.length - 1 ? c | 0x80 : c));
}
window.addEventListener('keydown', e => forwardKey(e, false));
window.addEventListener('keyup', e => forwardKey(e, true));

// --- The sound -------------------------------------------------------------------------
// The worklet plays what it holds and says how much that is; it starts (and starts again
// after running dry) only once 60 ms is held, so a late frame is not heard as a click.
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
    if (++this.quanta % 4 === 0) this.port.postMessage({ held, dry: this.dry });
    return true;
  }
}
registerProcessor('card-sound', CardSound);
`;
let sound = null;
async function startSound() {
  const context = new AudioContext({ latencyHint: 'interactive' });
  const url = URL.createObjectURL(new Blob([workletSource], { type: 'text/javascript' }));
  await context.audioWorklet.addModule(url);
  const node = new AudioWorkletNode(context, 'card-sound', { outputChannelCount: [2] });
  node.connect(context.destination);
  const state = { context, node, held: 0, postedSince: 0 };
  sound = state;
  node.port.onmessage = e => {
    state.held = e.data.held;
    state.postedSince = 0;
    // How long sound takes to be heard (what the worklet holds, then the device): the
    // pictures are held back by as much.
    const delay = e.data.held / context.sampleRate + context.baseLatency + (context.outputLatency || 0);
    document.body.dataset.soundDelayMs = Math.round(delay * 1000);
    document.body.dataset.soundRanDry = e.data.dry;
  };
  await context.resume();
}
function playSound(interleaved) {
  if (!sound) return;
  const copy = interleaved.slice();
  sound.postedSince += copy.length / 2;
  sound.node.port.postMessage(copy, [copy.buffer]);
}
function soundQueuedMs() {
  return sound ? (sound.held + sound.postedSince) / sound.context.sampleRate * 1000 : 0;
}
function soundRate() { return sound ? sound.context.sampleRate : 0; }

// --- Runs ------------------------------------------------------------------------------
const programs = { intro: 0, adscroll: 1 };
function setButtons(idle) {
  byId('start-intro').disabled = !idle;
  byId('start-adscroll').disabled = !idle;
  byId('card').disabled = !idle;
  byId('stop').disabled = idle;
}

async function startRealtime(name, withSound) {
  const withCard = byId('card').checked;
  setButtons(false);
  stdoutText = '';
  byId('stdout').textContent = '';
  byId('report').textContent = '';
  if (withCard && withSound && name === 'intro') {
    try { await startSound(); } catch (e) { noteError('no sound: ' + e); }
  }
  running = true;
  byId('status').textContent = 'running ' + name;
  const shown = setInterval(() => {
    const d = document.body.dataset;
    if (sound && d.soundDelayMs)
      byId('status').textContent = `running ${name}; sound and picture ${d.soundDelayMs} ms behind the machine`;
  }, 1000);
  screen.focus();
  const exit = await Module.ccall('molk_run', 'number', ['number', 'number', 'number'],
                                  [programs[name], 1, withCard ? 1 : 0], { async: true });
  running = false;
  clearInterval(shown);
  byId('status').textContent = name + ' ended (exit ' + exit + ')';
  if (sound) {
    const ending = sound;
    sound = null;
    setTimeout(() => ending.context.close(), 500);
  }
  setButtons(true);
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
  showPicture, playSound, soundQueuedMs, soundRate, writeStdout, report,
  print: text => console.log(text),
  printErr: text => console.warn(text),
  onAbort: what => noteError('aborted: ' + what),
  onRuntimeInitialized() {
    byId('status').textContent = 'ready';
    setButtons(true);
    if (params.has('fast')) runFast();
    else if (params.get('run') in programs) startRealtime(params.get('run'), params.has('sound'));
  },
};

byId('start-intro').addEventListener('click', () => startRealtime('intro', true));
byId('start-adscroll').addEventListener('click', () => startRealtime('adscroll', true));
byId('stop').addEventListener('click', () => Module._molk_stop());
byId('fullscreen').addEventListener('click', () => byId('stage').requestFullscreen());
document.addEventListener('fullscreenchange', layout);
window.addEventListener('resize', layout);
layout();
requestAnimationFrame(draw);
