'use strict';
// Summaries and translation against a stand-in for the provider layer (processing-provider-stub.js):
// a two-hour transcript is summarised in chunks with progress, drafts and claims that point at real
// segments; a cancelled or failed run leaves the stored summary alone; claim and Markdown saves
// check the text the page last saw; a translation of a segment edited meanwhile is not stored.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir, until } = require('./fake-host');
const { seedMeeting, eventsOf } = require('./processing-helpers');
const { openStore } = require('../src/store/db');
const { scaled } = require('./test-time');

const STUB = path.join(__dirname, 'processing-provider-stub.js');
const SETTINGS = { provider: 'custom', endpoint: 'http://127.0.0.1:9/v1', model: 'test', format: 'openai', key_reference: 'ref-1', language: 'en', consent: true };

function start(t, dataDir, provider = {}) {
  const log = path.join(dataDir, 'provider.log');
  const host = new FakeHost({
    dataDir,
    env: { MURLEX_DATA_DIR: dataDir, NODE_OPTIONS: `--require ${STUB}`, MURLEX_TEST_PROVIDER: JSON.stringify(provider), MURLEX_TEST_PROVIDER_LOG: log },
  });
  t.after(() => host.close());
  hostsOn.set(dataDir, host);
  host.providerLog = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []);
  return host;
}

// Services started on a data folder; the folder goes only once its service has ended (after-hooks
// run in the order they were added, and the service may still write after a summary is ready).
const hostsOn = new Map();

function dataDirFor(t) {
  const dir = tempDir();
  t.after(async () => {
    const host = hostsOn.get(dir);
    hostsOn.delete(dir);
    if (host) await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  return dir;
}

// Two hours, one line every five seconds, two speakers on two tracks.
function longTranscript() {
  const segments = [];
  for (let i = 0; i < 1440; i += 1) {
    segments.push({
      id: `seg-${i}`,
      track: i % 2 ? 'system' : 'mic',
      speaker: i % 2 ? 'system-spk-1' : 'mic-spk-1',
      start_ms: i * 5000,
      end_ms: i * 5000 + 4200,
      text: `point ${i} about the rollout of release ${Math.floor(i / 60)} and its budget`,
    });
  }
  return segments;
}

const OLD_SUMMARY = { markdown: '# Old\n\n- kept line', claims: [], language: 'en' };

test('a two-hour transcript is summarised in chunks; every claim quotes real segments', { timeout: scaled(120000) }, async (t) => {
  const dataDir = dataDirFor(t);
  const segments = longTranscript();
  seedMeeting(dataDir, { id: 'long', title: 'Quarterly planning', segments });
  const host = start(t, dataDir);

  const reply = await host.request('summary.generate', { meeting_id: 'long', ...SETTINGS });
  assert.equal(reply.meeting_id, 'long');

  // A finished summary also starts term detection for its meeting, whose request may or may not
  // have reached the provider by now: the summary's own requests are counted.
  const calls = host.providerLog().filter((call) => !call.system.startsWith('You check speech-recognition transcripts'));
  const extraction = calls.filter((call) => call.system.startsWith('You take meeting minutes'));
  assert.ok(extraction.length >= 10, `the transcript went in ${extraction.length} chunks`);
  assert.ok(extraction.every((call) => call.chars <= 6100), 'each chunk fits the budget');
  assert.equal(calls.length, extraction.length + 1, 'one overview request after the chunks');

  const progress = eventsOf(host, 'summary.progress', 'long').map((event) => event.payload);
  const parts = progress.filter((p) => p.stage === 'summary.extracting');
  assert.equal(parts.length, extraction.length);
  assert.deepEqual(parts.map((p) => p.parts_done), parts.map((_, i) => i + 1));
  assert.ok(parts.every((p) => p.parts_total === extraction.length && Array.isArray(p.preview) && p.preview.length > 0));
  const completed = progress.map((p) => p.completed);
  assert.deepEqual(completed, [...completed].sort((a, b) => a - b));
  const drafts = progress.filter((p) => p.draft_summary);
  assert.ok(drafts.length >= 1, 'a draft of the notes arrives while the overview streams');
  assert.match(drafts[0].draft_summary.markdown, /^# Quarterly planning/);

  const types = host.events.map((line) => line.event.type).filter((type) => type.startsWith('summary.'));
  assert.equal(types[0], 'summary.started');
  assert.deepEqual(types.slice(-2), ['summary.ready', 'summary.finished']);

  const meeting = await host.request('meeting.get', { meeting_id: 'long' });
  const summary = meeting.summary.data;
  assert.ok(meeting.has_summary);
  assert.match(summary.markdown, /The team reviewed the plan and agreed on next steps\./);
  assert.equal(summary.claims.length, 144, 'one claim per tenth line');
  const byId = new Map(segments.map((segment) => [segment.id, segment]));
  const lines = summary.markdown.split('\n');
  for (const claim of summary.claims) {
    assert.equal(claim.sources.length, 1, JSON.stringify(claim));
    const [source] = claim.sources;
    const segment = byId.get(source.segment_id);
    assert.ok(segment, `claim ${claim.id} cites ${source.segment_id}`);
    // The stub states the line it cites: the statement and the quote are the same words.
    assert.ok(claim.text.endsWith(segment.text), `${claim.text} / ${segment.text}`);
    assert.deepEqual([source.text, source.start_ms, source.end_ms, source.track, source.speaker],
      [segment.text, segment.start_ms, segment.end_ms, segment.track, segment.speaker]);
    assert.equal(source.current_segment_id, segment.id, 'the transcript still holds the quote');
    assert.equal(lines.filter((line) => line === claim.line).length, 1, 'each claim states exactly one line');
    assert.equal(claim.status, 'supported');
  }
  assert.deepEqual([...new Set(summary.claims.map((c) => c.kind))].sort(), ['action', 'cause', 'conclusion', 'decision']);
  const cause = summary.claims.find((c) => c.kind === 'cause');
  assert.equal(cause.section, 'the delay');
  assert.equal(cause.line, `${cause.prefix}${cause.text}${cause.suffix}`);
});

test('cancel mid-way and a failed run keep the previous summary', { timeout: scaled(60000) }, async (t) => {
  const dataDir = dataDirFor(t);
  seedMeeting(dataDir, { id: 'long', segments: longTranscript(), summary: OLD_SUMMARY });
  const slow = start(t, dataDir, { delayMs: 150 });
  const reply = slow.request('summary.generate', { meeting_id: 'long', ...SETTINGS });
  await slow.waitFor((m) => m.event && m.event.type === 'summary.progress');
  // Only one summary at a time.
  await assert.rejects(slow.request('summary.generate', { meeting_id: 'long', ...SETTINGS }), (error) => error.code === 'error.tasks.running');
  await slow.request('task.pause', { task: 'summary.generate', meeting_id: 'long' });
  await slow.waitFor((m) => m.event && m.event.type === 'task.status' && m.event.payload.status === 'paused');
  assert.equal((await slow.request('task.cancel', { task: 'summary.generate', meeting_id: 'long' })).status, 'cancelled');
  assert.deepEqual(await reply, { meeting_id: 'long', cancelled: true });
  assert.equal(eventsOf(slow, 'summary.ready').length, 0);
  assert.equal(eventsOf(slow, 'summary.finished', 'long').length, 1);
  const kept = await slow.request('meeting.get', { meeting_id: 'long' });
  assert.deepEqual(kept.summary.data, OLD_SUMMARY);
  await slow.close();

  const failing = start(t, dataDir, { failAt: 3 });
  await assert.rejects(failing.request('summary.generate', { meeting_id: 'long', ...SETTINGS }),
    (error) => error.code === 'error.summary.failed' && error.detail === 'LLM request failed (500)');
  assert.equal(eventsOf(failing, 'summary.finished', 'long').length, 1);
  assert.deepEqual((await failing.request('meeting.get', { meeting_id: 'long' })).summary.data, OLD_SUMMARY);
  await failing.close();

  const empty = start(t, dataDir, { empty: true });
  await assert.rejects(empty.request('summary.generate', { meeting_id: 'long', ...SETTINGS }), (error) => error.code === 'error.summary.empty_response');
  assert.deepEqual((await empty.request('meeting.get', { meeting_id: 'long' })).summary.data, OLD_SUMMARY);
});

test('summary refusals: configuration, consent, empty transcript', { timeout: scaled(30000) }, async (t) => {
  const dataDir = dataDirFor(t);
  seedMeeting(dataDir, { id: 'm1', segments: [{ start_ms: 0, end_ms: 1000, text: 'hello' }] });
  seedMeeting(dataDir, { id: 'blank', segments: [] });
  const unconfigured = start(t, dataDir, { configured: false });
  // Without a connection from the page the stored configuration decides.
  assert.deepEqual(await unconfigured.request('summary.generate', { meeting_id: 'm1', language: 'en', consent: true }), { configuration_required: true });
  assert.equal(eventsOf(unconfigured, 'summary.started').length, 0);
  await unconfigured.close();

  const host = start(t, dataDir);
  await assert.rejects(host.request('summary.generate', { meeting_id: 'blank', ...SETTINGS }), (error) => error.code === 'error.summary.no_transcript');
  await assert.rejects(host.request('summary.generate', { ...SETTINGS, meeting_id: 'm1', consent: false }), (error) => error.code === 'error.invalid_payload');
  await assert.rejects(host.request('summary.generate', { ...SETTINGS, meeting_id: 'gone' }), (error) => error.code === 'error.meeting_not_found');
});

test('claim and Markdown saves check the text the page saw; a dropped line detaches its claim', { timeout: scaled(30000) }, async (t) => {
  const dataDir = dataDirFor(t);
  const claims = [
    { id: 'c1', kind: 'decision', text: 'Ship in May', original_text: 'Ship in May', edited: false, detached: false, status: 'supported', section: 'Decisions', line: '- Ship in May', prefix: '', suffix: '', source_chars: 5, sources: [{ segment_id: 'm1-s1', track: 'mic', text: 'hello', start_ms: 0, end_ms: 1000, speaker: '', seekable: true }] },
    { id: 'c2', kind: 'action', text: 'Write the plan', original_text: 'Write the plan', edited: false, detached: false, status: 'supported', section: 'Action items', line: '- Write the plan', prefix: '', suffix: '', source_chars: 0, sources: [] },
  ];
  seedMeeting(dataDir, { id: 'm1', segments: [{ start_ms: 0, end_ms: 1000, text: 'hello' }], summary: { markdown: '# T\n\n- Ship in May\n- Write the plan', claims, language: 'en' } });
  const host = start(t, dataDir);

  const saved = await host.request('summary.save', { meeting_id: 'm1', claim_id: 'c1', expected_text: 'Ship in May', text: 'Ship in\n  June ' });
  const c1 = saved.claims.find((c) => c.id === 'c1');
  assert.deepEqual([c1.text, c1.original_text, c1.edited, c1.line], ['Ship in June', 'Ship in May', true, '- Ship in June']);
  assert.equal(saved.markdown, '# T\n\n- Ship in June\n- Write the plan');
  assert.equal(c1.sources[0].current_segment_id, 'm1-s1');

  // Another client's edit is not overwritten.
  await assert.rejects(host.request('summary.save', { meeting_id: 'm1', claim_id: 'c1', expected_text: 'Ship in May', text: 'Ship in July' }),
    (error) => error.code === 'error.transcript_conflict');
  await assert.rejects(host.request('summary.save', { meeting_id: 'm1', markdown: '# T', expected_markdown: '# stale' }),
    (error) => error.code === 'error.transcript_conflict');

  const edited = await host.request('summary.save', { meeting_id: 'm1', markdown: '# T\n\n- Ship in June', expected_markdown: saved.markdown });
  assert.deepEqual(edited.claims.map((c) => [c.id, c.detached]), [['c1', false], ['c2', true]]);
  assert.equal((await host.request('meeting.get', { meeting_id: 'm1' })).summary.data.markdown, '# T\n\n- Ship in June');
});

test('translation stores a result only on a segment that still says what was translated', { timeout: scaled(30000) }, async (t) => {
  const dataDir = dataDirFor(t);
  seedMeeting(dataDir, { id: 'm1', segments: [{ id: 'a', start_ms: 0, end_ms: 1000, text: 'hello' }, { id: 'b', start_ms: 1000, end_ms: 2000, text: 'world' }] });
  // Each translation waits at the provider until the test lets it through (holdDir).
  const holdDir = path.join(dataDir, 'provider-hold');
  fs.mkdirSync(holdDir);
  const release = (text) => fs.writeFileSync(path.join(holdDir, encodeURIComponent(text)), '');
  const received = (text) => until(() => fs.existsSync(path.join(holdDir, `${encodeURIComponent(text)}.received`)), `the provider to receive "${text}"`);
  const host = start(t, dataDir, { holdDir });
  const request = (id, text) => host.request('translation.generate', { meeting_id: 'm1', segment_id: id, segment: { text, start_ms: 0, end_ms: 1000, speaker: '', track: 'mic', revision: 1 }, target_language: 'de', consent: true });

  release('hello');
  assert.deepEqual(await request('a', 'hello'), { meeting_id: 'm1', segment_id: 'a', translation: '[German] hello' });
  assert.deepEqual(eventsOf(host, 'translation.ready', 'm1').map((e) => e.payload), [{ meeting_id: 'm1', segment_id: 'a', translation: '[German] hello' }]);

  // The segment is edited while its translation is in flight.
  const inFlight = request('b', 'world');
  await received('world');
  const store = openStore(dataDir);
  store.db.prepare("UPDATE segments SET text = 'world!' WHERE id = 'b'").run();
  store.close();
  release('world');
  assert.deepEqual(await inFlight, { meeting_id: 'm1', segment_id: 'b', cancelled: true });
  // An outdated text is refused at once; a cancel stops what is in flight.
  assert.equal((await request('b', 'world')).cancelled, true);
  const pending = request('b', 'world!');
  await received('world!');
  assert.equal((await host.request('task.cancel', { task: 'translation.generate', meeting_id: 'm1' })).status, 'cancelled');
  assert.equal((await pending).cancelled, true);

  const meeting = await host.request('meeting.get', { meeting_id: 'm1' });
  assert.deepEqual(meeting.current_segments.map((s) => [s.id, s.translation]), [['a', '[German] hello'], ['b', null]]);
  assert.equal(meeting.target_language, 'de');
  await assert.rejects(request('zz', 'x'), (error) => error.code === 'error.segment_not_found');
});
