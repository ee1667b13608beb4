'use strict';
// Voice profiles put names on the speakers of a refined transcript. Each speaker's speech (up to
// half a minute of their segments) is embedded with the model the profiles were enrolled with and
// compared with every profile's voice; a speaker takes the name of the best profile that passes
// the matching threshold. Embeddings of another model, or of another length, are never compared:
// their scores would mean nothing.
const { readClip } = require('./audio');

const BYTES_PER_MS = 32;
const EMBED_MS = 30 * 1000;

function cosine(a, b) {
  if (!a || !b || a.length !== b.length) return 0;
  let dot = 0; let na = 0; let nb = 0;
  for (let i = 0; i < a.length; i += 1) { dot += a[i] * b[i]; na += a[i] * a[i]; nb += b[i] * b[i]; }
  if (na === 0 || nb === 0) return 0;
  return dot / Math.sqrt(na * nb);
}

// The profile's voice: the mean of its samples' unit-length embeddings.
function centroid(vectors) {
  if (vectors.length === 0) return null;
  const out = new Float64Array(vectors[0].length);
  for (const v of vectors) {
    let norm = 0;
    for (const x of v) norm += x * x;
    norm = Math.sqrt(norm) || 1;
    for (let i = 0; i < out.length && i < v.length; i += 1) out[i] += v[i] / norm;
  }
  return out;
}

const clamp = (value) => Math.max(0, Math.min(1, value));

// The best profile for `embedding` among `samples` ([{profileId, name, model, embedding}]), or
// null. Only samples of the same model (when both are known) and the same length take part.
function bestProfile(embedding, samples, { model = '', threshold }) {
  const byProfile = new Map();
  for (const sample of samples) {
    if (model && sample.model && sample.model !== model) continue;
    if (!sample.embedding || sample.embedding.length !== embedding.length) continue;
    if (!byProfile.has(sample.profileId)) byProfile.set(sample.profileId, { name: sample.name, vectors: [] });
    byProfile.get(sample.profileId).vectors.push(sample.embedding);
  }
  let best = null;
  for (const [id, { name, vectors }] of byProfile) {
    const score = clamp(cosine(centroid(vectors), embedding));
    if (score >= threshold && (!best || score > best.score)) best = { profile_id: id, name, score };
  }
  return best;
}

// One profile names one speaker: when several speakers match the same profile, the best score
// takes the name and the others stay unnamed (diarization told them apart).
function assignNames(matches) {
  const winner = new Map();
  for (const [speaker, match] of matches) {
    const held = winner.get(match.profile_id);
    if (!held || match.score > held.match.score) winner.set(match.profile_id, { speaker, match });
  }
  const names = new Map();
  for (const { speaker, match } of winner.values()) names.set(speaker, match);
  return names;
}

// Each speaker's clip: their segments in order, cut at EMBED_MS, read from the segment's track.
function speakerClips(segments, audioFiles) {
  const clips = new Map();
  for (const segment of segments) {
    if (!segment.speaker || !(segment.end_ms > segment.start_ms)) continue;
    const file = audioFiles[segment.track];
    if (!file) continue;
    const clip = clips.get(segment.speaker) || { parts: [], bytes: 0 };
    clips.set(segment.speaker, clip);
    const room = EMBED_MS * BYTES_PER_MS - clip.bytes;
    if (room <= 0) continue;
    const end = Math.min(segment.end_ms, segment.start_ms + room / BYTES_PER_MS);
    const pcm = readClip(file, segment.start_ms, end);
    clip.parts.push(pcm);
    clip.bytes += pcm.length;
  }
  return new Map([...clips].map(([speaker, clip]) => [speaker, Buffer.concat(clip.parts)]));
}

// Names for the refined speakers: Map speaker id -> {profile_id, name, score}. `request` sends
// an engine request (the refinement's own worker, so pause and cancel hold it too); `cancelled`
// tells a cancel from a failure. Anything else that goes wrong leaves the speakers unnamed.
async function nameSpeakers({ segments, audioFiles, samples, model, threshold, minimumMs, request, cancelled, log }) {
  if (!samples.length) return new Map();
  if (!model) { log('speaker names skipped: the voiceprint model is not installed'); return new Map(); }
  const usable = samples.filter((s) => !s.model || s.model === model.id);
  if (!usable.length) {
    log(`speaker names skipped: the voice profiles were enrolled with another voiceprint model than ${model.id}`);
    return new Map();
  }
  let clips;
  try { clips = speakerClips(segments, audioFiles); } catch (error) {
    log(`speaker names skipped: ${error.message}`);
    return new Map();
  }
  const matches = new Map();
  let mismatched = 0;
  for (const [speaker, pcm] of clips) {
    if (pcm.length < minimumMs * BYTES_PER_MS) continue;
    let embedding;
    try {
      const result = await request('speaker.embed', { path: model.path, sample_rate: 16000, pcm: pcm.toString('base64') });
      embedding = Array.isArray(result && result.embedding) && result.embedding.every(Number.isFinite) ? result.embedding : null;
    } catch (error) {
      if (cancelled()) throw error;
      log(`no voiceprint for ${speaker}: ${error.message}`);
      continue;
    }
    if (!embedding || !embedding.length) continue;
    if (!usable.some((s) => s.embedding.length === embedding.length)) { mismatched += 1; continue; }
    const match = bestProfile(embedding, usable, { model: model.id, threshold });
    if (match) matches.set(speaker, match);
  }
  if (mismatched) log(`speaker names skipped for ${mismatched} speaker(s): the voice profiles' embeddings have another length than ${model.id}'s`);
  return assignNames(matches);
}

module.exports = { nameSpeakers, bestProfile, assignNames, speakerClips, cosine, centroid, EMBED_MS };
