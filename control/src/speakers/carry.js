'use strict';
// Carrying the user's speaker work over to a transcript written anew (a refinement diarizes the
// audio again: its speakers are new ids and its rows new boundaries). The pure part: given the
// rows and speakers before, the new rows and the names voice profiles gave the new speakers, it
// says which speaker, name and profile each new row gets.
//
// - A speaker the user named (renamed, or gave rows to) names the new speaker it shares the most
//   speech with, when that speaker shares the most with it too. A name no new speaker takes this
//   way keeps its rows: the new rows that are mostly its speech go to a speaker of that name (the
//   user told those voices apart; the new diarization did not).
// - A row the user gave to a speaker gives every new row that is mostly its speech to that
//   speaker, with the voice profile the user chose for it.
// - Names voice profiles matched are made again by each refinement: they name the new speakers
//   the user's names left, unless the user already gave that name to another speaker.
const { sharedSpeech } = require('../corrections/carry');

const add = (map, key, ms) => map.set(key, (map.get(key) || 0) + ms);
// The key with the largest value (the first of equals), or null.
function largest(map) {
  let best = null; let most = 0;
  for (const [key, value] of map) if (value > most) { best = key; most = value; }
  return best;
}

// A stored name that is only a diarization id ("system-spk-1") is no name: the pages read it as
// the id's label.
const ownName = (name) => (/^(mic-|system-)?spk-\d+$/.test(name) ? '' : name);

// The old speakers the user named or gave rows to: {id -> {name, profile_id}}. A name voice
// profiles matched (marked `matched`) is not the user's, unless the user gave rows to that speaker.
function userSpeakers(oldRows, oldSpeakers) {
  const listed = new Map((oldSpeakers || []).map((s) => [String(s.id), s]));
  const assignedTo = new Set(oldRows.filter((row) => row.speaker_assigned).map((row) => row.speaker));
  const out = new Map();
  for (const row of oldRows) {
    if (!row.speaker || out.has(row.speaker)) continue;
    const entry = listed.get(row.speaker);
    const name = ownName(entry && entry.name ? String(entry.name) : String(row.speaker_name || ''));
    const assigned = assignedTo.has(row.speaker);
    if (!assigned && (!name || (entry && entry.matched))) continue;
    // The speaker's voice profile: the one its rows hold, when they hold one only.
    const profiles = new Set(oldRows.filter((r) => r.speaker === row.speaker && r.profile_id).map((r) => r.profile_id));
    out.set(row.speaker, { name, profile_id: profiles.size === 1 ? [...profiles][0] : null });
  }
  return out;
}

// oldRows: [{track, start_ms, end_ms, speaker, speaker_name, profile_id, speaker_assigned}];
// oldSpeakers: the meeting's speaker list; newRows: [{track, start_ms, end_ms, speaker}];
// matched: Map new speaker id -> {name, profile_id} (voice profiles' names).
// Gives {rows: per new row {speaker, speaker_name, profile_id, speaker_assigned}, speakers:
// [{id, name, matched?}], kept: {names, rows}, lost: {names, rows}}.
function carrySpeakers({ oldRows, oldSpeakers, newRows, matched = new Map() }) {
  const named = userSpeakers(oldRows, oldSpeakers);
  const sharedWith = sharedSpeech(oldRows.filter((row) => row.end_ms > row.start_ms));
  const shared = new Map(); // new speaker -> Map(old speaker -> ms)
  const perRow = newRows.map((row) => {
    const bySpeaker = new Map();
    const byAssigned = new Map(); // old row given by hand -> ms
    let total = 0;
    for (const [old, ms] of sharedWith(row)) {
      total += ms;
      if (old.speaker) add(bySpeaker, old.speaker, ms);
      if (old.speaker_assigned && old.speaker) add(byAssigned, old, ms);
    }
    if (!shared.has(row.speaker)) shared.set(row.speaker, new Map());
    for (const [speaker, ms] of bySpeaker) add(shared.get(row.speaker), speaker, ms);
    return { bySpeaker, byAssigned, total };
  });

  // Named old speaker -> new speaker, both each other's largest share (so one to one).
  const target = new Map();
  const bestNew = new Map(); // old speaker -> [new speaker, ms]
  for (const [speaker, olds] of shared) {
    for (const [old, ms] of olds) if (!bestNew.has(old) || ms > bestNew.get(old)[1]) bestNew.set(old, [speaker, ms]);
  }
  for (const [speaker, olds] of shared) {
    const old = largest(olds);
    if (old && named.has(old) && bestNew.get(old)[0] === speaker) target.set(old, speaker);
  }
  const mapped = new Set(target.keys());
  // A name without a new speaker gets one: its own old id when free, else a new number.
  const newIds = new Set(newRows.map((row) => row.speaker));
  let top = 0;
  for (const id of [...newIds, ...named.keys()]) { const m = /(?:^|-)spk-(\d+)$/.exec(id || ''); if (m) top = Math.max(top, Number(m[1])); }
  const targetOf = (old) => {
    if (!target.has(old)) {
      const id = newIds.has(old) ? `spk-${(top += 1)}` : old;
      newIds.add(id);
      target.set(old, id);
    }
    return target.get(old);
  };

  const rows = newRows.map((row, index) => {
    const { bySpeaker, byAssigned, total } = perRow[index];
    // A row the user gave to a speaker, when it is most of this row's speech.
    const hand = largest(byAssigned);
    if (hand && named.has(hand.speaker) && byAssigned.get(hand) > total / 2) {
      return { speaker: targetOf(hand.speaker), profile_id: hand.profile_id || null, speaker_assigned: true };
    }
    // Mostly the speech of a named speaker whose name found no new speaker.
    const old = largest(bySpeaker);
    if (old && named.has(old) && !mapped.has(old) && bySpeaker.get(old) > total / 2) {
      return { speaker: targetOf(old), profile_id: null, speaker_assigned: false };
    }
    return { speaker: row.speaker, profile_id: null, speaker_assigned: false };
  });
  const names = new Map(); // new speaker id -> {name, profile_id, matched}
  for (const [old, id] of target) names.set(id, { ...named.get(old) });

  // Profile names for the speakers still unnamed, unless the user holds that name elsewhere.
  const userNames = new Set([...names.values()].map((entry) => entry.name).filter(Boolean));
  for (const [id, match] of matched) {
    const entry = names.get(id);
    if ((!entry || !entry.name) && !userNames.has(match.name)) names.set(id, { name: match.name, profile_id: match.profile_id, matched: true });
  }
  const speakers = [];
  for (const row of rows) {
    if (speakers.some((s) => s.id === row.speaker)) continue;
    const entry = names.get(row.speaker);
    speakers.push({ id: row.speaker, name: entry ? entry.name : '', ...(entry && entry.matched ? { matched: true } : {}) });
  }
  for (const row of rows) {
    const entry = names.get(row.speaker);
    row.speaker_name = entry ? entry.name : '';
    row.profile_id = row.profile_id || (entry && entry.profile_id) || null;
  }
  const keptNames = new Set(speakers.filter((s) => s.name && !s.matched).map((s) => s.name));
  const handRows = oldRows.filter((row) => row.speaker_assigned).length;
  const keptRows = rows.filter((row) => row.speaker_assigned).length;
  const lostNames = [...new Set([...named.values()].map((entry) => entry.name).filter(Boolean))].filter((name) => !keptNames.has(name)).length;
  return { rows, speakers, kept: { names: keptNames.size, rows: keptRows }, lost: { names: lostNames, rows: Math.max(0, handRows - keptRows) } };
}

module.exports = { carrySpeakers };
