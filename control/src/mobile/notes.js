'use strict';
// Notes written on a phone: a phone reads and sends the notes of meetings it recorded; what it
// sends is kept as a proposal, and the computer's notes change only when the user accepts it
// over the notes they compared it with.
const crypto = require('node:crypto');
const { ControlError } = require('../errors');
const payloads = require('../util/payload');
const { cleanNotes, NOTES_MAX } = require('./text');
const { PhoneError } = require('./phone-error');
const { readBody, SMALL_BODY } = require('./bodies');

const NOTES_BODY = NOTES_MAX * 4 + 4096;
const NOTES_CONFLICT = '电脑笔记已更新，请重新核对。';
const FAILED = 'error.operation_failed';

// {store, host, devices, services, log}
function createNotes({ store, host, devices, services, log }) {
  return {
    // POST /v1/notes/get
    async read(req) {
      const device = devices.authenticate(req);
      const body = await readBody(req, SMALL_BODY);
      // A phone reads only the notes of meetings it recorded.
      const record = typeof body.meeting_id === 'string' && store.mobile.deviceMeeting(body.meeting_id, device.id);
      if (!record) throw new PhoneError(404, 'unknown_meeting');
      return { meeting_id: record.id, title: record.title, notes: record.notes };
    },

    // POST /v1/notes
    async propose(req) {
      const device = devices.authenticate(req);
      const body = await readBody(req, NOTES_BODY);
      const notes = cleanNotes(body.notes);
      if (notes === null) throw new PhoneError(typeof body.notes === 'string' ? 413 : 400, typeof body.notes === 'string' ? 'too_large' : 'bad_request');
      const record = typeof body.meeting_id === 'string' && store.mobile.deviceMeeting(body.meeting_id, device.id);
      if (!record) throw new PhoneError(404, 'unknown_meeting');
      devices.touch(device.id);
      // Kept as a proposal: the computer's notes are never overwritten from the phone.
      const id = crypto.randomUUID();
      store.mobile.putProposal(id, record.id, device.id, device.name, notes, Date.now());
      host.emit('mobile.collaboration', { meeting_id: record.id, notes: record.notes });
      return { proposal: id };
    },

    // "mobile.proposals"
    async proposals() {
      return store.mobile.proposals().map((row) => ({
        id: row.id, meeting_id: row.meeting_id, meeting_title: row.meeting_title, device_name: row.device_name, notes: row.notes,
      }));
    },

    // "mobile.resolve-proposal"
    async resolve(payload) {
      const body = payloads.object(payload);
      const id = payloads.string(body, 'id', { max: 64 });
      const meetingId = payloads.string(body, 'meeting_id', { max: 200 });
      const accept = payloads.boolean(body, 'accept');
      const proposal = store.mobile.proposal(id);
      if (!proposal || proposal.meeting_id !== meetingId) throw new ControlError(FAILED, '该笔记版本已失效');
      if (!accept) {
        store.mobile.dropProposal(id);
        const notes = store.meetings.notes(meetingId);
        return { state: 'kept', notes: notes === null ? '' : notes };
      }
      // Applied only over the computer notes the user compared it with.
      const expected = payloads.string(body, 'expected_notes', { max: 5 * 1024 * 1024 });
      const saved = store.db.transaction(() => {
        const result = store.meetings.saveNotes(meetingId, proposal.notes, expected);
        if (result && result.conflict === undefined) store.mobile.dropProposal(id);
        return result;
      })();
      if (!saved) throw new ControlError('error.meeting_not_found', meetingId);
      if (saved.conflict !== undefined) throw new ControlError(NOTES_CONFLICT, NOTES_CONFLICT);
      const listeners = (services.meetings && services.meetings.notesSaved) || [];
      for (const listener of listeners) {
        try { listener(meetingId, saved.record, { notes: saved.notes }); } catch (error) { log(`after taking the phone notes of ${meetingId}: ${error.message}`); }
      }
      host.emit('mobile.collaboration', { meeting_id: meetingId, notes: saved.notes });
      return { state: 'accepted', notes: saved.notes };
    },
  };
}

module.exports = { createNotes };
