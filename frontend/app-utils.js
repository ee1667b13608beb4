// Pure helpers shared by the main page's scripts: no DOM, no globals, no side effects.

function formatBytes(bytes = 0) {
  const value = Number(bytes) || 0;
  const gib = 1024 ** 3;
  const mib = 1024 ** 2;
  if (value >= gib) return `${(value / gib).toFixed(2)} GiB`;
  if (value >= mib) return `${(value / mib).toFixed(2)} MiB`;
  return `${Math.round(value / 1024)} KiB`;
}

function formatMeetingTime(milliseconds = 0) {
  const total = Math.max(0, Math.floor((Number(milliseconds) || 0) / 1000));
  const minutes = Math.floor(total / 60);
  const rest = total % 60;
  return `${String(minutes).padStart(2, "0")}:${String(rest).padStart(2, "0")}`;
}

// The meeting language a new meeting starts with in each interface locale.
function defaultMeetingLanguage(localeCode) {
  return localeCode === "zh" || localeCode === "ja" || localeCode === "ko" ? localeCode : "auto";
}

// Recognition models whose refined output keeps the live segments' timestamps.
const timestampAlignedRefinedModels = new Set([
  "qwen3-asr-0.6b-int8",
  "funasr-nano-int8",
  "parakeet-tdt-0.6b-v3-int8",
  "parakeet-tdt-110m-int8",
  "parakeet-redux-int8",
  "parakeet-ultra-int8",
  "nemotron-unified-0.6b-mlx",
  "qwen3-asr-0.6b-mlx",
  "qwen3-asr-1.7b-mlx",
  "whisper-large-v3-turbo-mlx",
  "funasr-nano-mlx",
  "parakeet-tdt-0.6b-v3-mlx",
]);

function refinedModelSupportsTimestamps(modelId) {
  return timestampAlignedRefinedModels.has(modelId);
}

// Literal, case-sensitive, non-overlapping; lazy so previews can stop early.
function* textMatchOffsets(text, query) {
  for (const [start] of textMatchRanges(text, query)) yield start;
}

// The same matches as [start, end) ranges of `text`. With ignoreCase the text and the query are
// compared lower-cased, a character at a time; lower-casing may change a text's length ("İ" becomes
// "i" and a combining dot), so the ranges are mapped back onto the original text, and a match that
// ends or starts inside one character's lower-cased form covers that whole character.
function* textMatchRanges(text, query, { ignoreCase = false } = {}) {
  const original = String(text ?? "");
  const needle = ignoreCase ? String(query ?? "").toLowerCase() : String(query ?? "");
  if (!needle) return;
  let haystack = original;
  let starts = null;
  let ends = null;
  if (ignoreCase) {
    haystack = "";
    starts = [];
    ends = [];
    for (let index = 0; index < original.length;) {
      const character = String.fromCodePoint(original.codePointAt(index));
      const folded = character.toLowerCase();
      for (let unit = 0; unit < folded.length; unit += 1) {
        starts.push(index);
        ends.push(index + character.length);
      }
      haystack += folded;
      index += character.length;
    }
  }
  let from = 0;
  while (from <= haystack.length) {
    const at = haystack.indexOf(needle, from);
    if (at < 0) return;
    from = at + needle.length;
    yield starts ? [starts[at], ends[from - 1]] : [at, from];
  }
}

// How full a level meter is drawn for a capture level (the root mean square of the samples, 1.0 at
// full scale): on a decibel scale from -54 dB (empty) to 0 dB, as a person reads a meter — normal
// speech (an RMS of about 0.03 to 0.1) near the middle, loud peaks near the top.
const METER_FLOOR_DB = -54;
function meterFill(level) {
  const value = Number(level);
  if (!Number.isFinite(value) || value <= 0) return 0;
  const db = 20 * Math.log10(Math.min(1, value));
  return Math.max(0, Math.min(1, (db - METER_FLOOR_DB) / -METER_FLOOR_DB));
}
