'use strict';
// The advanced settings record: sections of fields with their defaults and bounds, and the checks
// that a saved record must pass. The recognition, diarization and voice-profile code reads the
// effective values through ctx.services.settings.advanced(), so what the page shows is what runs.

// Live recognition decodes the open segment in windows of this length with this overlap; a
// voice-detection segment must hold at least the minimum speech, one overlap and two windows.
const SPEECH_WINDOW_SECONDS = 0.5;
const SPEECH_OVERLAP_SECONDS = 0.5;
const SPEECH_CAP_DEFAULT_SECONDS = 22;
const SPEECH_CAP_MINIMUM = 2;
// Long-audio diarization below one minute per chunk loses speakers across chunk borders.
const DIARIZATION_CHUNK_FLOOR_MS = 60000;
const VAD_RUNTIME = 'sherpa-onnx';

// [default, constraints]
const n = (value, min, max, step, more = {}) => [value, { min, max, step, ...more }];

const FIELDS = {
  audio: {
    sample_rate: n(16000, 16000, 16000, 1, { read_only: true }),
    chunk_seconds: n(0.5, 0.1, 5, 0.1),
    mix_max_delay_ms: n(200, 0, 2000, 10),
    microphone_target_rms: n(0.1, 0.01, 0.5, 0.01),
    microphone_minimum_rms: n(0.005, 0, 0.1, 0.001),
    microphone_max_gain: n(8, 1, 32, 0.5),
    microphone_peak: n(0.95, 0.1, 1, 0.01),
  },
  asr: {
    refined_window_seconds: n(30, 5, 120, 1),
    quiet_speech_recovery: n(1, 0, 1, 1),
    quiet_speech_min_seconds: n(0.3, 0.1, 10, 0.1),
    quiet_speech_max_seconds: n(3, 0.1, 30, 0.1),
    quiet_speech_level_ratio: n(0.3, 0, 1, 0.01, { exclusive_min: true }),
  },
  live_asr: {
    max_speech_seconds: n(0, 0, 60, 1),
  },
  diarization: {
    segmentation_model_id: ['pyannote-segmentation-3.0', {}],
    cluster_threshold: n(0.5, 0.05, 1, 0.01),
    online_similarity_threshold: n(0.6, 0.1, 1, 0.01),
    minimum_embedding_seconds: n(1, 0.2, 10, 0.1),
    boundary_tail_seconds: n(0, 0, 5, 0.1),
    speaker_change_detection: n(0, 0, 1, 1),
    num_speakers: n(-1, -1, 20, 1, { exclude: [0] }),
    min_duration_on: n(0.3, 0, 5, 0.05),
    min_duration_off: n(0.5, 0, 5, 0.05),
    diarization_chunk_ms: n(60000, DIARIZATION_CHUNK_FLOOR_MS, 600000, 1000),
    diarization_timeout_seconds: n(300, 30, 3600, 1),
    diarization_overlap_ms: n(5000, 0, 30000, 100),
    embedding_window_ms: n(1500, 500, 10000, 100),
    max_auto_speakers: n(8, 2, 20, 1),
    min_auto_speaker_windows: n(2, 1, 50, 1),
    min_auto_speaker_duration_ms: n(2000, 0, 60000, 100),
    auto_cluster_score_tolerance: n(0.05, 0, 0.5, 0.01),
  },
  refinement: {
    max_refine_seconds: n(14400, 600, 43200, 60),
  },
  vad: {
    default: {
      threshold: n(0.5, 0.05, 0.95, 0.01),
      min_silence_duration: n(0.5, 0.1, 5, 0.05),
      min_speech_duration: n(0.25, 0.05, 5, 0.05),
      max_speech_duration: n(20, 1, 60, 0.5),
    },
    zh: {
      threshold: n(0.5, 0.05, 0.95, 0.01),
      min_silence_duration: n(0.4, 0.1, 5, 0.05),
      min_speech_duration: n(0.25, 0.05, 5, 0.05),
      max_speech_duration: n(15, 1, 60, 0.5),
    },
  },
  voice_profiles: {
    max_samples: n(10, 1, 50, 1),
    max_total_seconds: n(300, 30, 3600, 1),
    voiceprint_similarity_threshold: n(0.7, 0.1, 1, 0.01),
  },
  meetings: {
    deleted_retention_days: n(30, 1, 365, 1),
  },
  llm: {
    timeout_seconds: n(120, 10, 1800, 1),
  },
};

// Reserved fields with no effect yet: kept in the record (an older build may have stored them),
// not shown.
const INACTIVE_FIELDS = ['diarization.boundary_tail_seconds', 'diarization.speaker_change_detection'];

const isLeaf = (entry) => Array.isArray(entry);

// Every field as [dotted path, default, constraints].
function fieldList(node = FIELDS, prefix = []) {
  const out = [];
  for (const [key, entry] of Object.entries(node)) {
    if (isLeaf(entry)) out.push([[...prefix, key].join('.'), entry[0], entry[1]]);
    else out.push(...fieldList(entry, [...prefix, key]));
  }
  return out;
}
const FIELD_LIST = fieldList();
const FIELD_BY_PATH = new Map(FIELD_LIST.map(([path, value, constraints]) => [path, { value, constraints }]));

function getPath(object, dotted) {
  let node = object;
  for (const part of dotted.split('.')) {
    if (!node || typeof node !== 'object' || !Object.hasOwn(node, part)) return undefined;
    node = node[part];
  }
  return node;
}

function setPath(object, dotted, value) {
  const parts = dotted.split('.');
  let node = object;
  for (const part of parts.slice(0, -1)) {
    if (!node[part] || typeof node[part] !== 'object') node[part] = {};
    node = node[part];
  }
  node[parts[parts.length - 1]] = value;
}

function defaults() {
  const out = {};
  for (const [path, value] of FIELD_LIST) setPath(out, path, value);
  return out;
}

function constraints() {
  const out = {};
  for (const [path, , bounds] of FIELD_LIST) if (Object.keys(bounds).length) out[path] = { ...bounds };
  return out;
}

// The shortest maximum speech duration that still fits the minimum speech, one overlap and two
// decode windows, rounded up to whole windows.
function requiredMaxSpeech(minSpeech) {
  const window = SPEECH_WINDOW_SECONDS;
  return Math.max(1, Math.ceil((minSpeech + SPEECH_OVERLAP_SECONDS + 2 * window) / window - 1e-9) * window);
}

// Stored values over the defaults; a stored value of the wrong kind (from an older build) gives
// way to the default.
function effective(stored) {
  const out = defaults();
  for (const [path, fallback] of FIELD_LIST) {
    const value = getPath(stored, path);
    if (value !== undefined && typeof value === typeof fallback) setPath(out, path, value);
  }
  return out;
}

const decimals = (step) => {
  const text = String(step);
  return text.includes('.') ? text.split('.')[1].length : 0;
};

// Problems of a complete record, each {field, message}; empty when it may be saved.
function problems(settings) {
  const found = [];
  const add = (field, message) => found.push({ field, message });
  for (const [path, fallback, bounds] of FIELD_LIST) {
    const value = getPath(settings, path);
    if (typeof fallback === 'string') {
      if (typeof value !== 'string') add(path, 'expected text');
      else if (!value.trim() || value.length > 200) add(path, 'expected a short non-empty text');
      continue;
    }
    if (typeof value !== 'number' || !Number.isFinite(value)) { add(path, 'expected a number'); continue; }
    if (bounds.read_only) { if (value !== fallback) add(path, `is read-only (${fallback})`); continue; }
    if (bounds.exclusive_min && value <= bounds.min) add(path, `must be greater than ${bounds.min}`);
    else if (bounds.min !== undefined && value < bounds.min) add(path, `must be at least ${bounds.min}`);
    if (bounds.max !== undefined && value > bounds.max) add(path, `must be at most ${bounds.max}`);
    if (bounds.step === 1 && !Number.isInteger(value)) add(path, 'must be a whole number');
    else if (bounds.step && bounds.step < 1 && Number(value.toFixed(decimals(bounds.step))) !== value) {
      add(path, `must not have more than ${decimals(bounds.step)} decimals`);
    }
    if (Array.isArray(bounds.exclude) && bounds.exclude.includes(value)) add(path, `must not be ${value}`);
  }
  if (found.length) return found;
  let cap = 0;
  for (const group of Object.keys(FIELDS.vad)) {
    const needed = requiredMaxSpeech(settings.vad[group].min_speech_duration);
    cap = Math.max(cap, needed);
    if (settings.vad[group].max_speech_duration < needed) add(`vad.${group}.max_speech_duration`, `must be at least ${needed}`);
  }
  cap = cap || SPEECH_CAP_MINIMUM;
  const live = settings.live_asr.max_speech_seconds || SPEECH_CAP_DEFAULT_SECONDS;
  if (live < cap) add('live_asr.max_speech_seconds', `must be 0 or at least ${cap}`);
  if (settings.asr.quiet_speech_min_seconds > settings.asr.quiet_speech_max_seconds) {
    add('asr.quiet_speech_min_seconds', 'must not exceed asr.quiet_speech_max_seconds');
  }
  return found;
}

// Unknown sections or fields in a saved record; they would be stored and never read.
function unknownPaths(settings, node = FIELDS, prefix = []) {
  const out = [];
  for (const [key, value] of Object.entries(settings || {})) {
    const path = [...prefix, key];
    const entry = node[key];
    if (entry === undefined) out.push(path.join('.'));
    else if (!isLeaf(entry)) {
      if (!value || typeof value !== 'object' || Array.isArray(value)) out.push(path.join('.'));
      else out.push(...unknownPaths(value, entry, path));
    }
  }
  return out;
}

function record(stored) {
  return {
    settings: effective(stored),
    defaults: defaults(),
    field_constraints: constraints(),
    inactive_fields: INACTIVE_FIELDS,
    speech_window_seconds: SPEECH_WINDOW_SECONDS,
    speech_overlap_seconds: SPEECH_OVERLAP_SECONDS,
    speech_cap_minimum: SPEECH_CAP_MINIMUM,
    speech_cap_default_seconds: SPEECH_CAP_DEFAULT_SECONDS,
    diarization_chunk_floor_ms: DIARIZATION_CHUNK_FLOOR_MS,
    vad_runtime: VAD_RUNTIME,
  };
}

module.exports = {
  FIELDS, INACTIVE_FIELDS, FIELD_LIST, FIELD_BY_PATH, defaults, constraints, effective, problems, unknownPaths, record,
  requiredMaxSpeech, getPath, setPath,
  SPEECH_WINDOW_SECONDS, SPEECH_OVERLAP_SECONDS, SPEECH_CAP_DEFAULT_SECONDS, SPEECH_CAP_MINIMUM,
  DIARIZATION_CHUNK_FLOOR_MS,
};
