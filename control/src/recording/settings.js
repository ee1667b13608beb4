'use strict';
// Live recognition settings: the advanced settings when the settings domain offers them, else the
// engine's defaults. Voice detection has a group per language ("zh") and a "default" group.
const VAD_DEFAULTS = { threshold: 0.5, min_silence_duration: 0.5, min_speech_duration: 0.25, max_speech_duration: 20 };
const DEFAULT_MAX_SPEECH_SECONDS = 22;

function finite(value, fallback, ok) {
  return typeof value === 'number' && Number.isFinite(value) && ok(value) ? value : fallback;
}

async function advancedSettings(ctx) {
  const settings = ctx.services && ctx.services.settings;
  if (!settings || typeof settings.advanced !== 'function') return {};
  try {
    const record = (await settings.advanced()) || {};
    return (record.settings && typeof record.settings === 'object') ? record.settings : record;
  } catch (error) {
    ctx.log(`advanced settings unreadable, using defaults: ${error.message}`);
    return {};
  }
}

// {vad: "vad.load" settings} for a meeting in `language` with a model whose longest clip is
// `modelMaxSeconds`.
async function liveSettings(ctx, language, modelMaxSeconds = DEFAULT_MAX_SPEECH_SECONDS) {
  const advanced = await advancedSettings(ctx);
  const vadSection = advanced.vad || {};
  const group = { ...(vadSection.default || {}), ...((language && vadSection[language]) || {}) };
  const vad = {
    threshold: finite(group.threshold, VAD_DEFAULTS.threshold, (v) => v > 0 && v < 1),
    min_silence_duration: finite(group.min_silence_duration, VAD_DEFAULTS.min_silence_duration, (v) => v > 0 && v <= 600),
    min_speech_duration: finite(group.min_speech_duration, VAD_DEFAULTS.min_speech_duration, (v) => v >= 0 && v <= 600),
    max_speech_duration: finite(group.max_speech_duration, VAD_DEFAULTS.max_speech_duration, (v) => v > 0 && v <= 600),
  };
  // A segment never exceeds what the recognizer is told to take ("0 uses the default").
  const asrCap = finite(advanced.asr && advanced.asr.max_speech_seconds, 0, (v) => v >= 0) || DEFAULT_MAX_SPEECH_SECONDS;
  vad.max_speech_duration = Math.min(vad.max_speech_duration, asrCap, modelMaxSeconds || asrCap);
  return { vad };
}

module.exports = { liveSettings, VAD_DEFAULTS };
