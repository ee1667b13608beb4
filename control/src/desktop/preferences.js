'use strict';
// The desktop preferences: one object in the settings table. Every value that comes from a page is
// checked against its own rule before it is kept, so a bad save leaves the stored object as it was.
const fs = require('node:fs');
const path = require('node:path');
const { ControlError } = require('../errors');

const KEY = 'desktop.preferences';
const DEFAULT_RECORDING_SHORTCUT = 'Alt+CommandOrControl+R';
const CAPTURE_MODES = ['phone', 'both', 'mic', 'system'];

// Closing quits unless the user chose the tray: a desktop without a tray host would otherwise
// leave a hidden window with no way back.
const DEFAULTS = Object.freeze({
  closeBehavior: 'quit',
  trayVisibility: 'always',
  autoCapsule: true,
  meetingPrompts: true,
  meetingApps: [],
  recordingShortcut: DEFAULT_RECORDING_SHORTCUT,
  pauseShortcut: '',
  lastCaptureMode: 'both',
});

// Held modifiers, then one key: a letter, a digit or F1-F24. A modifier may appear once.
const MODIFIERS = ['Control', 'Alt', 'Shift', 'Command', 'CommandOrControl'];
const KEY_PATTERN = /^(?:[A-Z]|[0-9]|F(?:[1-9]|1[0-9]|2[0-4]))$/;

function validAccelerator(text) {
  if (text === '') return true;
  const parts = text.split('+');
  const key = parts.pop();
  if (!KEY_PATTERN.test(key) || parts.length === 0) return false;
  if (new Set(parts).size !== parts.length) return false;
  return parts.every((part) => MODIFIERS.includes(part));
}

function invalid(detail) { return new ControlError('error.invalid_payload', detail); }

const RULES = {
  closeBehavior: (v) => ['hide', 'quit'].includes(v),
  trayVisibility: (v) => ['always', 'background'].includes(v),
  autoCapsule: (v) => typeof v === 'boolean',
  meetingPrompts: (v) => typeof v === 'boolean',
  recordingShortcut: (v) => typeof v === 'string' && v.length <= 64 && validAccelerator(v),
  pauseShortcut: (v) => typeof v === 'string' && v.length <= 64 && validAccelerator(v),
  lastCaptureMode: (v) => CAPTURE_MODES.includes(v),
};

// A stored object from an older build (or edited by hand) is read member by member: anything that
// fails its rule falls back to the default instead of reaching the pages.
function normalise(stored) {
  const value = stored && typeof stored === 'object' ? stored : {};
  const out = { ...DEFAULTS, meetingApps: [] };
  for (const [key, rule] of Object.entries(RULES)) if (Object.hasOwn(value, key) && rule(value[key])) out[key] = value[key];
  if (Array.isArray(value.meetingApps)) {
    for (const app of value.meetingApps) {
      if (app && typeof app.id === 'string' && typeof app.name === 'string' && path.isAbsolute(app.id)) out.meetingApps.push({ id: app.id, name: app.name });
    }
  }
  return out;
}

// Programs that may never be a meeting application: web browsers (their meetings are recognised by
// window title) and this application itself.
const REFUSED_PROGRAMS = new Set([
  'chrome', 'google-chrome', 'google-chrome-stable', 'chromium', 'chromium-browser', 'firefox', 'firefox-esr',
  'msedge', 'microsoft-edge', 'microsoft-edge-stable', 'brave', 'brave-browser', 'opera', 'vivaldi', 'epiphany',
  'murlex', 'murlex-audio', 'murlex-engine', 'node',
]);

// The application the user picked: an absolute path to an executable regular file that is neither a
// browser nor part of Murlex. Returns {id, name} or throws "error.meeting_app.invalid".
function meetingAppFromPath(file, { ownPrograms = [] } = {}) {
  const refuse = (why) => new ControlError('error.meeting_app.invalid', why);
  if (typeof file !== 'string' || !path.isAbsolute(file)) throw refuse('not an absolute path');
  let real;
  try { real = fs.realpathSync(file); } catch (_) { throw refuse('the file does not exist'); }
  let stat;
  try { stat = fs.statSync(real); } catch (_) { throw refuse('the file does not exist'); }
  if (!stat.isFile()) throw refuse('not a file');
  try { fs.accessSync(real, fs.constants.X_OK); } catch (_) { throw refuse('not a program'); }
  const base = path.basename(real).toLowerCase().replace(/\.(exe|appimage)$/, '');
  if (REFUSED_PROGRAMS.has(base) || REFUSED_PROGRAMS.has(path.basename(file).toLowerCase())) throw refuse('browsers and Murlex cannot be added');
  if (ownPrograms.filter(Boolean).some((own) => { try { return fs.realpathSync(own) === real; } catch (_) { return false; } })) {
    throw refuse('browsers and Murlex cannot be added');
  }
  const stem = path.basename(file).replace(/\.(exe|appimage)$/i, '');
  const name = stem ? stem.charAt(0).toUpperCase() + stem.slice(1) : stem;
  // The scan sees the program by the path the kernel reports, which is the resolved one.
  return { id: real, name };
}

// The stored shortcuts that this build no longer takes (an older one kept keys it now refuses):
// {recordingShortcut: text}. They are replaced by the default; the settings say which was dropped.
function unsupportedShortcuts(stored) {
  const out = {};
  for (const key of ['recordingShortcut', 'pauseShortcut']) {
    const value = stored && typeof stored === 'object' ? stored[key] : undefined;
    if (typeof value === 'string' && value !== '' && !RULES[key](value)) out[key] = value.slice(0, 64);
  }
  return out;
}

class Preferences {
  constructor(settings) {
    this.settings = settings;
    const stored = settings.get(KEY, null);
    this.value = normalise(stored);
    this.unsupported = unsupportedShortcuts(stored);
  }

  get() { return { ...this.value, meetingApps: this.value.meetingApps.map((app) => ({ ...app })) }; }

  // {key: value} with exactly one member.
  save(body) {
    if (!body || typeof body !== 'object' || Array.isArray(body)) throw invalid('payload: expected an object');
    const keys = Object.keys(body);
    if (keys.length !== 1) throw invalid('payload: expected exactly one preference');
    const [key] = keys;
    if (!Object.hasOwn(RULES, key)) throw invalid(`${key}: not a desktop preference`);
    if (!RULES[key](body[key])) throw invalid(`${key}: invalid value`);
    delete this.unsupported[key];
    return this.write({ ...this.value, [key]: body[key] });
  }

  addMeetingApp(app) {
    if (this.value.meetingApps.some((known) => known.id === app.id)) return this.get();
    return this.write({ ...this.value, meetingApps: [...this.value.meetingApps, app] });
  }

  removeMeetingApp(id) {
    return this.write({ ...this.value, meetingApps: this.value.meetingApps.filter((app) => app.id !== id) });
  }

  write(next) {
    this.value = normalise(next);
    this.settings.set(KEY, this.value);
    return this.get();
  }
}

module.exports = { Preferences, DEFAULTS, DEFAULT_RECORDING_SHORTCUT, validAccelerator, normalise, meetingAppFromPath };
