'use strict';
// Post-meeting processing: refinement of a saved meeting ("meeting.refine"), meeting-notes
// summaries ("summary.generate", "summary.save"), translation of segments ("translation.generate")
// and the control of running tasks ("task.pause/resume/cancel" -> "task.status"). A task that is
// cancelled or fails leaves the stored transcript and summary as they were: results are written
// in one transaction only after the last unit of work.
//
//   meeting-rows.js    the meeting a request names (there, not in the trash, live or not)
//   tasks.js           the task table: one task per name and meeting, pause, resume, cancel
//   refine-request.js  meeting.refine: checks, models, the task, writing the refined transcript
//   refine.js          the refinement's engine work (loaded with the first refinement)
//   summary.js         summary.generate: the notes built from the model's extractions
//   summary-edits.js   summary.save: the user's edits of stored notes
//   translation.js     translation.generate and cancelling a meeting's translations
//   record-extras.js   what "meeting.get" adds: the live transcript a refinement keeps, the checked summary
const payloads = require('../util/payload');
const { bindRecords } = require('../recording/records');
const { TaskTable } = require('./tasks');
const { meetingRows, meetingIdOf } = require('./meeting-rows');
const { refiner, speakerModelIds } = require('./refine-request');
const { summaryGenerator } = require('./summary');
const { summaryEditor } = require('./summary-edits');
const { translator } = require('./translation');

const TASK_NAMES = ['meeting.refine', 'summary.generate'];

// "task.pause", "task.resume", "task.cancel": `act` on the named task of a meeting.
// Translations are single requests: a cancel stops every one of that meeting.
function taskControl(act, tasks, translations) {
  return async (payload) => {
    const body = payloads.object(payload);
    const name = payloads.oneOf(body, 'task', [...TASK_NAMES, 'translation.generate']);
    const meetingId = meetingIdOf(body);
    if (name === 'translation.generate') {
      const stopped = act === 'cancel' ? translations.cancel(meetingId) : 0;
      return { task: name, meeting_id: meetingId, status: stopped ? 'cancelled' : 'idle' };
    }
    const task = tasks.get(name, meetingId);
    if (!task) return { task: name, meeting_id: meetingId, status: 'idle' };
    task[act]();
    return { task: name, meeting_id: meetingId, status: task.status() };
  };
}

function register(ctx) {
  const { registry, store, host, log, services } = ctx;
  const records = bindRecords(store.db);
  const rows = meetingRows(records);
  const emitMain = (type, payload) => host.emit(type, payload, 'main');
  const tasks = new TaskTable((task) => emitMain('task.status', { task: task.name, meeting_id: task.meetingId, status: task.status() }));
  ctx.storageGuards = ctx.storageGuards || [];

  const refinements = refiner({ ctx, store, services, log, records, rows, tasks, emitMain, storageGuards: ctx.storageGuards });
  const translations = translator({ store, services, log, rows, emitMain });

  const channels = {
    'meeting.refine': refinements.refine,
    'summary.generate': summaryGenerator({ store, services, log, records, rows, tasks, emitMain }),
    'summary.save': summaryEditor({ store, rows }),
    'translation.generate': translations.generate,
    'task.pause': taskControl('pause', tasks, translations),
    'task.resume': taskControl('resume', tasks, translations),
    'task.cancel': taskControl('cancel', tasks, translations),
  };
  for (const [channel, handler] of Object.entries(channels)) registry.handle(channel, handler);

  return {
    async close() { tasks.cancelAll(); },
  };
}

module.exports = { register, speakerModelIds };
