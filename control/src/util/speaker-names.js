'use strict';
// Speakers as the pages name them: a speaker's given name, else the diarization id read as words
// ("spk-2" is "Speaker 2", "mic-spk-3" "Local Speaker 3", "system-spk-1" "Remote Speaker 1"), the
// local user, or the unidentified speaker, in the interface language. The words come from the
// pages' own catalogue (frontend/i18n-data.js), so an export, a search result and the detail
// view always agree.
const { frontendFile } = require('./frontend-file');

const LOCALES = ['zh', 'en', 'es', 'ja', 'ko', 'fr', 'de', 'ru'];

let catalogue;
function loadCatalogue() {
  if (catalogue !== undefined) return catalogue;
  catalogue = null;
  const found = frontendFile('i18n-data.js');
  if (found) {
    try {
      const data = require(found);
      if (data && typeof data.translate === 'function') catalogue = data;
    } catch (_) { /* the Chinese source texts are used */ }
  }
  return catalogue;
}

const knownLocale = (locale) => (LOCALES.includes(locale) ? locale : 'zh');

// The catalogue's text for a Chinese source text; the source itself without a catalogue.
function translate(key, locale) {
  const data = loadCatalogue();
  return data ? data.translate(key, knownLocale(locale)) : key;
}

// The interface locale whose catalogue text for one of `keys` equals `text` (the page sends
// labels such as "Meeting notes" or "[会议纪要]" in its language), or null.
function localeOfLabel(text, keys) {
  const label = String(text || '').trim().replace(/^\[(.*)\]$/, '$1').trim();
  if (!label) return null;
  for (const locale of LOCALES) {
    if (keys.some((key) => translate(key, locale) === label)) return locale;
  }
  return null;
}

// speaker: {id, name, unidentified}; the words a page shows for it.
function displaySpeakerName(speaker, locale) {
  const name = speaker && speaker.name != null ? String(speaker.name) : '';
  if (!name) return '';
  if (speaker.unidentified) return translate('未识别说话人', locale);
  if (name === 'local-user' || name === 'Local user') return translate('本地用户', locale);
  const match = /^(mic-|system-)?spk-(\d+)$/.exec(name);
  if (match) {
    const key = match[1] === 'mic-' ? '本地说话人 {n}' : match[1] === 'system-' ? '远程说话人 {n}' : '说话人 {n}';
    return translate(key, locale).replaceAll('{n}', match[2]);
  }
  return name;
}

// The speaker of a transcript row as the detail view builds it: the meeting's speaker list names
// the id first, then the row's own speaker name, then the id itself. Diarization marks a row it
// could not attribute as "spk-1" named "Unknown speaker".
function rowSpeaker(speakers, row) {
  const list = Array.isArray(speakers) ? speakers : [];
  const id = row && row.speaker != null ? String(row.speaker) : '';
  const known = list.find((entry) => entry && String(entry.id) === id);
  const listed = known && known.name ? String(known.name) : '';
  const own = row && row.speaker_name ? String(row.speaker_name) : '';
  const unidentified = id === 'spk-1' && own === 'Unknown speaker' && !list.some((entry) => entry && entry.id === 'spk-1');
  return { id, name: listed || own || id, unidentified };
}

function rowSpeakerName(speakers, row, locale) {
  return displaySpeakerName(rowSpeaker(speakers, row), locale);
}

module.exports = { translate, localeOfLabel, displaySpeakerName, rowSpeaker, rowSpeakerName, LOCALES };
