'use strict';
// Live recognition settings: the advanced settings when the settings domain offers them, else the
// engine's defaults. Voice detection has a group per language ("zh") and a "default" group; the
// audio section shapes the microphone track and how audio is handed to voice detection; the
// recognition section's quiet-speech fields drive the second look at quiet segments.
const VAD_DEFAULTS = { threshold: 0.5, min_silence_duration: 0.5, min_speech_duration: 0.25, max_speech_duration: 20 };
const DEFAULT_MAX_SPEECH_SECONDS = 22;
const AUDIO_DEFAULTS = { chunk_seconds: 0.5, mix_max_delay_ms: 200, microphone_target_rms: 0.1, microphone_minimum_rms: 0.005, microphone_max_gain: 8, microphone_peak: 0.95 };
const QUIET_DEFAULTS = { quiet_speech_recovery: 1, quiet_speech_min_seconds: 0.3, quiet_speech_max_seconds: 3, quiet_speech_level_ratio: 0.3 };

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

// {vad: "vad.load" settings, chunkSeconds, gain, quiet} for a meeting in `language` with a model
// whose longest clip is `modelMaxSeconds`.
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
  // A segment never exceeds the live sentence cap ("0 uses the default") nor what the model takes.
  const asrCap = finite(advanced.live_asr && advanced.live_asr.max_speech_seconds, 0, (v) => v >= 0) || DEFAULT_MAX_SPEECH_SECONDS;
  vad.max_speech_duration = Math.min(vad.max_speech_duration, asrCap, modelMaxSeconds || asrCap);
  const audio = advanced.audio || {};
  const asr = advanced.asr || {};
  const pick = (section, defaults, key, ok) => finite(section[key], defaults[key], ok);
  return {
    vad,
    chunkSeconds: pick(audio, AUDIO_DEFAULTS, 'chunk_seconds', (v) => v > 0 && v <= 60),
    gain: {
      targetRms: pick(audio, AUDIO_DEFAULTS, 'microphone_target_rms', (v) => v > 0 && v <= 1),
      minimumRms: pick(audio, AUDIO_DEFAULTS, 'microphone_minimum_rms', (v) => v >= 0 && v <= 1),
      maxGain: pick(audio, AUDIO_DEFAULTS, 'microphone_max_gain', (v) => v >= 1 && v <= 100),
      peak: pick(audio, AUDIO_DEFAULTS, 'microphone_peak', (v) => v > 0 && v <= 1),
    },
    quiet: {
      enabled: pick(asr, QUIET_DEFAULTS, 'quiet_speech_recovery', (v) => v === 0 || v === 1) === 1,
      minSeconds: pick(asr, QUIET_DEFAULTS, 'quiet_speech_min_seconds', (v) => v >= 0),
      maxSeconds: pick(asr, QUIET_DEFAULTS, 'quiet_speech_max_seconds', (v) => v > 0),
      levelRatio: pick(asr, QUIET_DEFAULTS, 'quiet_speech_level_ratio', (v) => v > 0 && v <= 1),
    },
  };
}

// How far the mix of the microphone and system tracks may move the system audio to line up its
// echo ("audio.mix_max_delay_ms"; 0 mixes the tracks as recorded).
async function mixMaxDelayMs(ctx) {
  const audio = (await advancedSettings(ctx)).audio || {};
  return finite(audio.mix_max_delay_ms, AUDIO_DEFAULTS.mix_max_delay_ms, (v) => v >= 0 && v <= 2000);
}

module.exports = { liveSettings, mixMaxDelayMs, VAD_DEFAULTS, AUDIO_DEFAULTS, QUIET_DEFAULTS };
