'use strict';
// Voice profiles: a name and the embeddings of its samples (float32 blobs), each sample with the
// clip it was taken from (a WAV in the data folder) and where it came from.
module.exports = {
  name: 'speakers',
  migrations: [
    `CREATE TABLE speaker_profiles (
       id TEXT PRIMARY KEY,
       name TEXT NOT NULL,
       created_at INTEGER NOT NULL,
       updated_at INTEGER NOT NULL
     );
     CREATE TABLE speaker_samples (
       id TEXT PRIMARY KEY,
       profile_id TEXT NOT NULL REFERENCES speaker_profiles(id) ON DELETE CASCADE,
       meeting_id TEXT,
       segment_id TEXT,
       embedding BLOB NOT NULL,
       duration_ms INTEGER NOT NULL DEFAULT 0,
       created_at INTEGER NOT NULL
     );
     CREATE INDEX speaker_samples_profile ON speaker_samples (profile_id);`,
    `ALTER TABLE speaker_samples ADD COLUMN audio_path TEXT NOT NULL DEFAULT '';`,
    // The voiceprint model that made the embedding ('' for samples from before it was kept).
    `ALTER TABLE speaker_samples ADD COLUMN model TEXT NOT NULL DEFAULT '';`,
  ],
  bind(db) {
    const list = db.prepare(`SELECT p.id, p.name, p.created_at, p.updated_at,
        (SELECT COUNT(*) FROM speaker_samples s WHERE s.profile_id = p.id) AS sample_count,
        (SELECT COALESCE(SUM(duration_ms), 0) FROM speaker_samples s WHERE s.profile_id = p.id) AS duration_ms
        FROM speaker_profiles p ORDER BY p.name COLLATE NOCASE, p.created_at`);
    const one = db.prepare(`SELECT p.id, p.name, p.created_at, p.updated_at,
        (SELECT COUNT(*) FROM speaker_samples s WHERE s.profile_id = p.id) AS sample_count,
        (SELECT COALESCE(SUM(duration_ms), 0) FROM speaker_samples s WHERE s.profile_id = p.id) AS duration_ms
        FROM speaker_profiles p WHERE p.id = ?`);
    const byName = db.prepare('SELECT id FROM speaker_profiles WHERE lower(name) = lower(?) AND id != ?');
    const insert = db.prepare('INSERT INTO speaker_profiles (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)');
    const rename = db.prepare('UPDATE speaker_profiles SET name = ?, updated_at = ? WHERE id = ?');
    const touch = db.prepare('UPDATE speaker_profiles SET updated_at = ? WHERE id = ?');
    const remove = db.prepare('DELETE FROM speaker_profiles WHERE id = ?');
    const samples = db.prepare('SELECT id, profile_id, meeting_id, segment_id, audio_path, duration_ms, created_at FROM speaker_samples WHERE profile_id = ? ORDER BY created_at, id');
    const sample = db.prepare('SELECT id, profile_id, audio_path FROM speaker_samples WHERE id = ? AND profile_id = ?');
    const owner = db.prepare('SELECT profile_id FROM speaker_samples WHERE meeting_id = ? AND segment_id = ?');
    const embeddings = db.prepare('SELECT embedding, model FROM speaker_samples WHERE profile_id = ?');
    const allEmbeddings = db.prepare('SELECT profile_id, embedding, model FROM speaker_samples');
    const insertSample = db.prepare(`INSERT INTO speaker_samples (id, profile_id, meeting_id, segment_id, embedding, model, duration_ms, audio_path, created_at)
        VALUES (@id, @profile_id, @meeting_id, @segment_id, @embedding, @model, @duration_ms, @audio_path, @created_at)`);
    const removeSample = db.prepare('DELETE FROM speaker_samples WHERE id = ?');
    const vector = (blob) => new Float32Array(blob.buffer.slice(blob.byteOffset, blob.byteOffset + blob.byteLength));
    return {
      list() { return list.all(); },
      get(id) { return one.get(id) || null; },
      nameTaken(name, exceptId = '') { return Boolean(byName.get(name, exceptId)); },
      create(id, name) { const now = Date.now(); insert.run(id, name, now, now); return one.get(id); },
      rename(id, name) { return rename.run(name, Date.now(), id).changes > 0; },
      remove(id) { return remove.run(id).changes > 0; },
      samples(profileId) { return samples.all(profileId); },
      sample(profileId, sampleId) { return sample.get(sampleId, profileId) || null; },
      ownerOf(meetingId, segmentId) { const row = owner.get(meetingId, segmentId); return row ? row.profile_id : null; },
      embeddings(profileId) { return embeddings.all(profileId).map((row) => ({ embedding: vector(row.embedding), model: row.model })); },
      allEmbeddings() { return allEmbeddings.all().map((row) => ({ profileId: row.profile_id, model: row.model, embedding: vector(row.embedding) })); },
      addSample(row) {
        const embedding = Float32Array.from(row.embedding);
        insertSample.run({ model: '', ...row, embedding: Buffer.from(embedding.buffer), created_at: Date.now() });
        touch.run(Date.now(), row.profile_id);
      },
      removeSample(id, profileId) { const done = removeSample.run(id).changes > 0; if (done) touch.run(Date.now(), profileId); return done; },
    };
  },
};
