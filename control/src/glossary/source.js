'use strict';
// Where a mention came from: the transcript line that holds it ("glossary.source") and that
// line's audio, at most a minute of it ("glossary.audio").
const fs = require('node:fs');
const { ControlError } = require('../errors');
const { readClip, wavBytes } = require('../speakers/audio');
const { mentionArgs } = require('./fields');

const CLIP_MAX_MS = 60000;

// meetings: meetings.js.
function createSource({ meetings }) {
  function sourceOf(meetingId, original) {
    const row = meetings.meeting(meetingId);
    const segment = meetings.segments(meetingId).find((s) => s.text.includes(original));
    if (!segment) return { row, segment: null, file: null };
    const files = { ...(row.extra.audio_files || {}) };
    delete files.mix;
    const file = files[segment.track] || Object.values(files)[0] || null;
    return { row, segment, file: file && fs.existsSync(file) ? file : null };
  }

  function text(payload) {
    const [meetingId, original] = mentionArgs(payload);
    const { segment, file } = sourceOf(meetingId, original);
    if (!segment) return { text: '', start_ms: 0 };
    return { text: segment.text, start_ms: segment.start_ms, ...(file ? { audio_path: file } : {}) };
  }

  function audio(payload) {
    const [meetingId, original] = mentionArgs(payload);
    const { segment, file } = sourceOf(meetingId, original);
    if (!segment) throw new ControlError('error.segment_not_found', 'Subtitle segment not found. Refresh and try again.');
    if (!file) throw new ControlError('error.audio_not_found', 'Audio file not found. Check that the file still exists.');
    let pcm;
    try {
      pcm = readClip(file, segment.start_ms, Math.min(segment.end_ms, segment.start_ms + CLIP_MAX_MS));
    } catch (error) {
      throw new ControlError('error.audio_not_found', `Audio file not readable: ${error.message}`);
    }
    return `data:audio/wav;base64,${wavBytes(pcm).toString('base64')}`;
  }

  return { text, audio };
}

module.exports = { createSource };
