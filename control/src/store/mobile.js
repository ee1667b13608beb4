'use strict';
// Trusted phones and the note versions they sent. A device's token is kept only as its SHA-256,
// so the database never holds a credential a copy of it could replay.
module.exports = {
  name: 'mobile',
  migrations: [
    `CREATE TABLE mobile_devices (
       id TEXT PRIMARY KEY, name TEXT NOT NULL, token_hash TEXT NOT NULL,
       first_connected_at INTEGER, recording_count INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
     CREATE TABLE mobile_proposals (
       id TEXT PRIMARY KEY, meeting_id TEXT NOT NULL, device_id TEXT NOT NULL, device_name TEXT NOT NULL,
       notes TEXT NOT NULL, created_at INTEGER NOT NULL);
     CREATE UNIQUE INDEX mobile_proposals_one ON mobile_proposals (meeting_id, device_id);`,
  ],
  bind(db) {
    const all = db.prepare('SELECT * FROM mobile_devices ORDER BY created_at, id');
    const one = db.prepare('SELECT * FROM mobile_devices WHERE id = ?');
    const insert = db.prepare(`INSERT INTO mobile_devices (id, name, token_hash, first_connected_at, recording_count, created_at)
      VALUES (?, ?, ?, ?, 0, ?)`);
    const remove = db.prepare('DELETE FROM mobile_devices WHERE id = ?');
    const removeProposals = db.prepare('DELETE FROM mobile_proposals WHERE device_id = ?');
    const proposals = db.prepare(`SELECT p.*, m.title AS meeting_title FROM mobile_proposals p
      JOIN meetings m ON m.id = p.meeting_id WHERE m.deleted_at IS NULL ORDER BY p.created_at, p.id`);
    const proposal = db.prepare('SELECT * FROM mobile_proposals WHERE id = ?');
    const putProposal = db.prepare(`INSERT INTO mobile_proposals (id, meeting_id, device_id, device_name, notes, created_at)
      VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(meeting_id, device_id) DO UPDATE SET
      id = excluded.id, device_name = excluded.device_name, notes = excluded.notes, created_at = excluded.created_at`);
    const dropProposal = db.prepare('DELETE FROM mobile_proposals WHERE id = ?');
    const counted = db.prepare('UPDATE mobile_devices SET recording_count = recording_count + 1 WHERE id = ?');
    const meeting = db.prepare('SELECT id, title, notes FROM meetings WHERE id = ? AND deleted_at IS NULL');
    const deviceMeeting = db.prepare(`SELECT id, title, notes FROM meetings WHERE id = ? AND deleted_at IS NULL
      AND json_valid(data) AND json_extract(data, '$.phone_device_id') = ?`);
    return {
      devices() { return all.all(); },
      device(id) { return one.get(id) || null; },
      addDevice(id, name, tokenHash, now) { insert.run(id, name, tokenHash, now, now); return one.get(id); },
      removeDevice: db.transaction((id) => { removeProposals.run(id); return remove.run(id).changes > 0; }),
      proposals() { return proposals.all(); },
      proposal(id) { return proposal.get(id) || null; },
      // A newer version from the same phone for the same meeting replaces the waiting one.
      putProposal(id, meetingId, deviceId, deviceName, notes, now) { putProposal.run(id, meetingId, deviceId, deviceName, notes, now); },
      dropProposal(id) { dropProposal.run(id); },
      // One more meeting recorded with this phone.
      countRecording(id) { counted.run(id); },
      // A meeting that is not in the trash.
      meeting(id) { return meeting.get(id) || null; },
      // A meeting this phone may read or propose notes for: one it recorded, not in the trash.
      deviceMeeting(id, deviceId) { return deviceMeeting.get(id, deviceId) || null; },
    };
  },
};
