'use strict';
// What a phone sends is untrusted text: names lose control and formatting characters and are cut
// to a short length; notes keep their lines but lose NUL and other control characters. A lone
// surrogate (JSON lets "\ud800" through) becomes U+FFFD here, so nothing past this edge holds text
// that is not valid UTF-8.
const NAME_MAX = 64;
const NOTES_MAX = 256 * 1024;

function cleanName(value, max = NAME_MAX) {
  if (typeof value !== 'string') return '';
  value = value.toWellFormed();
  // eslint-disable-next-line no-control-regex
  const flat = value.replace(/[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069\ufeff]/g, ' ').replace(/\s+/g, ' ').trim();
  return Array.from(flat).slice(0, max).join('');
}

function cleanNotes(value) {
  if (typeof value !== 'string' || value.length > NOTES_MAX) return null;
  // eslint-disable-next-line no-control-regex
  return value.toWellFormed().replace(/\r\n?/g, '\n').replace(/[\u0000-\u0008\u000b-\u001f\u007f]/g, '');
}

module.exports = { cleanName, cleanNotes, NAME_MAX, NOTES_MAX };
