'use strict';
// Meeting records for the library: the list (with the deleted ones on request), search, title /
// date / workspace changes, the trash (delete, restore, purge) and the library totals.
const fs = require('node:fs');
const path = require('node:path');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { registerNoteImages } = require('./note-images');
const { createTrash } = require('./trash');

const TITLE_MAX = 200;
// The longest page of "meeting.list".
const MAX_PAGE = 1000;
// The longest notes the pages send (they cut longer notes to this many characters).
const MAX_NOTES_CHARS = 5 * 1024 * 1024;
// The pages match this text to offer the conflict dialog: keep it exactly.
const NOTES_CONFLICT = '电脑笔记已更新，请重新核对。';

function notFound(id) { return new ControlError('error.meeting_not_found', `no meeting ${id}`); }

function validDate(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return false;
  const [year, month, day] = match.slice(1).map(Number);
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

// The meeting's recording folder, or null when its path would leave the recordings folder (a
// folder column pointing elsewhere, "..", a symbolic link in a parent) or name the root itself.
function recordingFolder(recordingsRoot, row) {
  const root = path.resolve(recordingsRoot);
  const target = row.folder ? path.resolve(root, row.folder) : path.resolve(root, String(row.id));
  const inside = (base, candidate) => {
    const relative = path.relative(base, candidate);
    return relative !== '' && !relative.startsWith('..') && !path.isAbsolute(relative);
  };
  if (!inside(root, target)) return null;
  let realRoot;
  try { realRoot = fs.realpathSync(root); } catch (_) { return { path: target, exists: false }; }
  let realParent;
  try { realParent = fs.realpathSync(path.dirname(target)); } catch (_) { return { path: target, exists: false }; }
  if (realParent !== realRoot && !inside(realRoot, realParent)) return null;
  return { path: target, exists: fs.existsSync(target) || isLink(target) };
}

function isLink(file) {
  try { return fs.lstatSync(file).isSymbolicLink(); } catch (_) { return false; }
}

function register(ctx) {
  const { registry, store, log } = ctx;
  ctx.services.meetings = {
    list: (options) => store.meetings.list(options),
    totals: () => store.meetings.totals(),
    // Listeners (meeting id, saved record, the updates sent) called after notes were saved, e.g.
    // for the note assistant's accepted suggestions.
    notesSaved: [],
  };
  // The note assistant (registered before this domain) keeps the claims of accepted suggestions.
  if (ctx.services.aiNote && typeof ctx.services.aiNote.notesSaved === 'function') {
    ctx.services.meetings.notesSaved.push(ctx.services.aiNote.notesSaved);
  }

  const meetingId = (body) => payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
  const existing = (id) => {
    const row = store.meetings.raw(id);
    if (!row) throw notFound(id);
    return row;
  };

  // Both read on the store's reader thread (ctx.reader), so a large library never holds back the
  // other requests and the live events. Without "limit" the list is the whole library; with it, one
  // page newest first, after "cursor" ({created_at, id} of the last record of the page before).
  // "deleted_only" lists the recently deleted meetings alone.
  registry.handle('meeting.list', async (payload) => {
    const body = payloads.object(payload);
    const includeDeleted = payloads.boolean(body, 'include_deleted', { optional: true, fallback: false });
    const deletedOnly = payloads.boolean(body, 'deleted_only', { optional: true, fallback: false });
    const limit = payloads.number(body, 'limit', { optional: true, min: 1, max: MAX_PAGE, integer: true });
    let cursor;
    if (body.cursor !== undefined && body.cursor !== null) {
      if (limit === undefined) payloads.fail('cursor', 'a cursor needs a limit');
      const given = payloads.object(body.cursor, 'cursor');
      const id = payloads.string(given, 'id', { max: 200 });
      const createdAt = payloads.string(given, 'created_at', { max: 40 });
      if (!Number.isFinite(Date.parse(createdAt))) payloads.fail('cursor', 'created_at is not a time');
      cursor = { id, created_at: createdAt };
    }
    return ctx.reader.read('list', { includeDeleted, deletedOnly, limit, cursor });
  });

  registry.handle('meeting.search', async (payload) => {
    const body = payloads.object(payload);
    // The search and its limits load with the first search.
    const query = payloads.string(body, 'query', { max: require('../store/meeting-search').MAX_QUERY });
    const includeDeleted = payloads.boolean(body, 'include_deleted', { optional: true, fallback: false });
    const limit = payloads.number(body, 'limit', { optional: true, fallback: 50, min: 1, max: 500, integer: true });
    const desktop = ctx.services.desktop;
    const locale = desktop && typeof desktop.locale === 'function' ? desktop.locale() : 'zh';
    return ctx.reader.read('search', { query, includeDeleted, limit, locale });
  });

  registry.handle('meeting.update', async (payload) => {
    const body = payloads.object(payload);
    const id = meetingId(body);
    const updates = payloads.object(body.updates, 'updates');
    const change = {};
    if (updates.title !== undefined) {
      const title = payloads.string(updates, 'title', { max: TITLE_MAX * 4, allowEmpty: false }).trim();
      if (title.length > TITLE_MAX) payloads.fail('title', 'too long');
      change.title = title;
    }
    if (updates.meeting_date !== undefined) {
      const date = updates.meeting_date === null ? null : payloads.string(updates, 'meeting_date', { max: 10 });
      if (date !== null && date !== '' && !validDate(date)) payloads.fail('meeting_date', 'expected a year-month-day date');
      change.meetingDate = date || null;
    }
    if (updates.workspace_id !== undefined) {
      const workspace = updates.workspace_id === null ? '' : payloads.string(updates, 'workspace_id', { max: 200 });
      if (workspace && !store.workspaces.exists(workspace)) throw new ControlError('error.workspace_not_found', `no workspace ${workspace}`);
      change.workspaceId = workspace || null;
    }
    const notes = updates.notes !== undefined ? payloads.string(updates, 'notes', { max: MAX_NOTES_CHARS }) : undefined;
    const expected = payloads.string(body, 'expected_notes', { optional: true, max: MAX_NOTES_CHARS });
    // Suggestion ids only matter to the note assistant's source tracking; checked here so a bad
    // list is refused before anything is written.
    if (updates.accepted_suggestion_ids !== undefined) {
      for (const item of payloads.array(updates, 'accepted_suggestion_ids', { max: 1000 })) {
        if (typeof item !== 'string') payloads.fail('accepted_suggestion_ids', 'expected texts');
      }
    }
    if (!Object.keys(change).length && notes === undefined) {
      payloads.fail('updates', 'nothing to change (title, meeting_date, workspace_id, notes)');
    }
    const apply = store.db.transaction(() => {
      let saved = null;
      if (notes !== undefined) {
        saved = store.meetings.saveNotes(id, notes, expected);
        if (!saved) throw notFound(id);
        if (saved.conflict !== undefined) throw new ControlError(NOTES_CONFLICT, NOTES_CONFLICT);
      }
      const record = Object.keys(change).length ? store.meetings.update(id, change) : saved.record;
      if (!record) throw notFound(id);
      return saved ? { ...record, notes: saved.notes } : record;
    });
    const record = apply();
    if (notes !== undefined && ctx.services.meetings.notesSaved) {
      for (const listener of ctx.services.meetings.notesSaved) {
        try { listener(id, record, updates); } catch (error) { log(`after saving the notes of ${id}: ${error.message}`); }
      }
    }
    return record;
  });

  const meetingFolder = (row) => recordingFolder(ctx.locations().recordings, row);
  const trash = createTrash({ ctx, existing, meetingFolder });
  registry.handle('meeting.delete', async (payload) => trash.remove(meetingId(payloads.object(payload))));
  registry.handle('meeting.restore', async (payload) => trash.restore(meetingId(payloads.object(payload))));
  registry.handle('meeting.purge', async (payload) => trash.purge(meetingId(payloads.object(payload))));

  registerNoteImages(ctx, { meetingFolder, existing });
}

module.exports = { register, recordingFolder, validDate, MAX_NOTES_CHARS, NOTES_CONFLICT };
