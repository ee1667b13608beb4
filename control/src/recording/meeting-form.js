'use strict';
// What a new meeting keeps of the page's form, for a live meeting (the computer's or a phone's) and
// an imported one alike.
const payloads = require('../util/payload');

// A text field the form may leave out, empty or null: null then.
function optionalText(body, key, max = 200) {
  const value = body[key];
  if (value === null || value === undefined || value === '') return null;
  return payloads.string(body, key, { max });
}

function meetingSettings(body) {
  return {
    target_language: optionalText(body, 'target_language', 32),
    refined_model_id: optionalText(body, 'refined_model_id'),
    speaker_segmentation_model_id: optionalText(body, 'speaker_segmentation_model_id'),
    vad_model_id: optionalText(body, 'vad_model_id') || 'silero-vad',
    summary_template: optionalText(body, 'summary_template', 64) || 'general',
    num_speakers: payloads.number(body, 'num_speakers', { optional: true, fallback: -1, min: -1, max: 100, integer: true }),
  };
}

module.exports = { optionalText, meetingSettings };
