'use strict';
// One meeting's contents to files: one content to the file the user picks ("meeting.export"), or
// several ("meeting.export-bundle"): one to its file, notes and cause analysis side by side, any
// other choice as one ZIP.
const fs = require('node:fs');
const path = require('node:path');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');
const { CONTENTS } = require('./content');
const { progressOf, within } = require('./progress');
const files = require('./files');

// loadMeeting: record.js; items: items.js; dialogs: dialogs.js; writeZip: zip.js;
// host: for the progress events.
function createMeetingExport({ loadMeeting, items, dialogs, writeZip, host }) {
  async function one(payload, request) {
    const body = payloads.object(payload);
    const meeting = await loadMeeting(payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false }));
    const item = items.readItem(meeting, body);
    const target = await dialogs.saveDialog(request, item.name, item.format);
    if (!target) return null;
    const report = progressOf(host, request, { kind: 'single', meeting_id: meeting.id });
    report(0);
    await items.writeItem(meeting, item, target, request, report);
    return { path: target, paths: [target] };
  }

  async function bundle(payload, request) {
    const body = payloads.object(payload);
    const meeting = await loadMeeting(payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false }));
    const mode = payloads.oneOf(body, 'mode', ['save', 'system'], { optional: true, fallback: 'save' });
    const list = payloads.array(body, 'items', { max: CONTENTS.length });
    if (!list.length) payloads.fail('items', 'select what to export first');
    const chosen = list.map((entry, index) => items.readItem(meeting, payloads.object(entry, `items[${index}]`)));
    if (new Set(chosen.map((item) => item.content)).size !== chosen.length) payloads.fail('items', 'a content is listed twice');
    if (mode === 'system') {
      throw new ControlError('error.export.share_sheet', 'The system share sheet is not available on this desktop');
    }
    const report = progressOf(host, request, { kind: 'bundle', meeting_id: meeting.id });
    if (chosen.length === 1) {
      const target = await dialogs.saveDialog(request, chosen[0].name, chosen[0].format);
      if (!target) return null;
      report(0);
      await items.writeItem(meeting, chosen[0], target, request, report);
      return { paths: [target] };
    }
    const contents = chosen.map((item) => item.content).sort().join(',');
    if (contents === 'analysis,notes') {
      // Notes and cause analysis go side by side: the dialog names the notes, the analysis takes a
      // free name beside it. When the second write fails the first is taken back.
      const notes = chosen.find((item) => item.content === 'notes');
      const analysis = chosen.find((item) => item.content === 'analysis');
      const target = await dialogs.saveDialog(request, notes.name, notes.format);
      if (!target) return null;
      const second = files.freeName(path.dirname(target), analysis.name, new Set([target]));
      const existed = files.exists(target);
      report(0);
      await items.writeItem(meeting, notes, target, request, within(report, 0, 0.5));
      try {
        await items.writeItem(meeting, analysis, second, request, within(report, 0.5, 1));
      } catch (error) {
        if (!existed) await fs.promises.rm(target, { force: true }).catch(() => {});
        throw error;
      }
      return { paths: [target, second] };
    }
    const zipName = files.exportFileName({ title: meeting.title, extension: 'zip' });
    const target = await dialogs.saveDialog(request, zipName, 'zip');
    if (!target) return null;
    report(0);
    await writeZip(meeting, chosen, target, request, report);
    return { paths: [target] };
  }

  return { one, bundle };
}

module.exports = { createMeetingExport };
