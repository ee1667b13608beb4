'use strict';
// Voice profiles: a name and the embeddings of its samples (float32 blobs).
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
  ],
  bind(db) {
    const list = db.prepare(`SELECT p.id, p.name, p.created_at, p.updated_at,
        (SELECT COUNT(*) FROM speaker_samples s WHERE s.profile_id = p.id) AS sample_count
        FROM speaker_profiles p ORDER BY p.name`);
    return { list() { return list.all(); } };
  },
};
