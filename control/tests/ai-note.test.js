'use strict';
// The note assistant against a scripted transcript (segments written as the recording writes them)
// and the fake provider: when it analyses for each proactivity level, the typing pause, what it
// refuses to propose again, and how suggestions are tied to their segments.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { ChannelRegistry } = require('../src/channels');
const { openStore } = require('../src/store/db');
const { bindRecords } = require('../src/recording/records');
const providers = require('../src/providers');
const aiNote = require('../src/ai-note');
const { noteLineKey, parseAnswer, groundEvidence, parseClock } = require('../src/ai-note/analysis');
const { startFakeProvider } = require('./fake-provider');
const { tempDir } = require('./fake-host');
const { scaled } = require('./test-time');

const KEY = 'sk-notes-7a7a7a7a';
const PROMPT = { instructions: 'INSTRUCTIONS-EN', state_labels: { topic: 'Topic', facts: 'Facts', decisions: 'Decisions', actions: 'Actions', questions: 'Questions' } };

async function until(check, what, timeoutMs = 5000) {
  const started = Date.now();
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() - started > scaled(timeoutMs)) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

const answer = (suggestions) => ({ text: JSON.stringify({ suggestions }), chunks: undefined });

async function setup(t, { proactivity = 'assist', intervalMs = 0 } = {}) {
  const provider = await startFakeProvider({ key: KEY });
  const dataDir = tempDir();
  const store = openStore(dataDir);
  const events = [];
  const logged = [];
  const ctx = {
    env: { MURLEX_AI_NOTE_POLL_MS: '20', MURLEX_AI_NOTE_INTERVAL_MS: String(intervalMs) },
    dataDir, store, registry: new ChannelRegistry(), workers: {},
    services: { models: { list: () => [], isInstalled: () => false } },
    host: { emit: (type, payload) => events.push({ type, payload }) },
    log: (text) => logged.push(text),
  };
  providers.register(ctx);
  const closer = aiNote.register(ctx);
  t.after(async () => { closer.close(); store.close(); await provider.close(); fs.rmSync(dataDir, { recursive: true, force: true }); });
  const call = (channel, payload) => ctx.registry.lookup(channel)(payload);
  const ref = `ai-assist-${crypto.randomUUID()}`;
  const endpoint = `${provider.url}/v1`;
  await call('ai-assist.config.save', { enabled: true, proactivity, provider: 'custom-openai', providers: { 'custom-openai': { model: 'notes-model', endpoint, keyReference: ref } }, apiKey: KEY });
  const records = bindRecords(store.db);
  const meetingId = crypto.randomUUID();
  records.create({ id: meetingId, title: 'Weekly', created_at: Date.now(), started_at: Date.now(), status: 'recording', source: 'record', language: 'en', workspace_id: null, folder: '', data: {}, updated_at: Date.now() });
  let clock = 0;
  const say = (text, { at, length = 4000 } = {}) => {
    const start = at === undefined ? clock : at;
    clock = start + length;
    const id = crypto.randomUUID();
    records.addSegment(meetingId, { id, track: 'mic', start_ms: start, end_ms: start + length, text });
    return { id, start };
  };
  const start = (extra = {}) => call('ai-note.start', {
    meeting_id: meetingId, provider: 'custom-openai', endpoint, model: 'notes-model', format: 'openai', key_reference: ref,
    proactivity, language: 'en', prompt: PROMPT, ...extra,
  });
  const of = (type) => events.filter((event) => event.type === type).map((event) => event.payload);
  return { ctx, provider, call, say, start, events, of, logged, meetingId };
}

test('"assist": enough new speech brings one suggestion tied to the segments its timestamps name', async (t) => {
  const s = await setup(t);
  s.provider.respond = () => answer([{ type: 'decision', text: 'Ship the release on Friday', evidence: ['00:04', '[00:09]'], importance: 'high' }, { type: 'action', text: 'Second item is not sent' }]);
  await s.start();
  await new Promise((resolve) => setTimeout(resolve, 100));
  assert.equal(s.provider.requests.length, 0, 'no speech, no request');

  s.say('Good morning everyone, let us look at the release plan today.');
  const friday = s.say('We agreed that the release ships on Friday after the final checks.');
  const owner = s.say('Anna will prepare the release notes before Thursday evening.');
  const suggestion = await until(() => s.of('ai-note.suggestion')[0], 'a suggestion');
  assert.equal(suggestion.meeting_id, s.meetingId);
  assert.equal(suggestion.type, 'decision');
  assert.equal(suggestion.text, 'Ship the release on Friday');
  assert.equal(suggestion.source_tracked, true);
  assert.deepEqual(suggestion.evidence, ['00:04', '[00:09]']);
  assert.deepEqual(suggestion.sources.map((source) => source.segment_id), [friday.id, owner.id]);
  assert.equal(suggestion.sources[0].text, 'We agreed that the release ships on Friday after the final checks.');
  assert.equal(s.of('ai-note.suggestion').length, 1, 'one proposal per analysis');

  // The request: the page's prompt, the transcript with its timestamps, the stored key.
  const request = s.provider.requests[0];
  assert.equal(request.headers.authorization, `Bearer ${KEY}`);
  assert.equal(request.body.messages[0].content, 'INSTRUCTIONS-EN');
  assert.match(request.body.messages[1].content, /\[00:04\] We agreed that the release ships on Friday/);
  assert.deepEqual(s.of('ai-note.analyzing').map((event) => event.active).slice(0, 2), [true, false]);

  // The claim of an accepted suggestion, for the notes save; accepted claims shape the next prompt.
  const claims = s.ctx.services.aiNote.claimsFor(s.meetingId, [suggestion.id, 'no-such-id']);
  assert.deepEqual(claims.map((claim) => [claim.type, claim.text, claim.sources.length]), [['decision', 'Ship the release on Friday', 2]]);
  s.say('Next, the marketing team wants a short blog post about the release next week.');
  s.say('Ben will draft it and Carla reviews it on Monday before it goes out to customers.');
  await until(() => s.provider.requests.length === 2, 'the second analysis');
  assert.match(s.provider.requests[1].body.messages[1].content, /Decisions:\n- Ship the release on Friday/);
});

test('typing holds automatic analyses until the pause; the notes sent with the pause are respected', async (t) => {
  const s = await setup(t);
  s.provider.respond = () => answer([{ type: 'action', text: '- Anna prepares the release notes。', evidence: ['00:00'] }]);
  await s.start();
  await s.call('ai-note.typing', { meeting_id: s.meetingId, typing: true });
  s.say('Anna will prepare the release notes before Thursday evening, and Ben reviews them.');
  s.say('Then we send everything to the customer on Friday morning at nine.');
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(s.provider.requests.length, 0, 'nothing while typing');

  // The user already wrote the same line: the proposal is dropped, not shown.
  await s.call('ai-note.typing', { meeting_id: s.meetingId, typing: false, notes: '# Weekly\n* Anna prepares the release notes' });
  await until(() => s.provider.requests.length === 1 && s.of('ai-note.analyzing').some((event) => !event.active), 'the analysis after the pause');
  assert.match(s.provider.requests[0].body.messages[1].content, /\* Anna prepares the release notes/);
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(s.of('ai-note.suggestion').length, 0);
});

test('"quiet" waits for a request; dismissed and already proposed texts are never proposed again', async (t) => {
  const s = await setup(t, { proactivity: 'quiet' });
  let reply = [{ type: 'risk', text: 'The vendor may miss the deadline', evidence: ['00:00'] }];
  s.provider.respond = () => answer(reply);
  await s.start();
  s.say('If the vendor slips again we will miss the deadline, that is the main risk for this quarter.');
  s.say('We should also confirm the budget with finance before the end of the month.');
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(s.provider.requests.length, 0, '"quiet" never asks by itself');

  const ask = async (count) => {
    await s.call('ai-note.request', { meeting_id: s.meetingId, notes: '' });
    await until(() => s.provider.requests.length === count && s.of('ai-note.analyzing').filter((event) => !event.active).length === count, `request ${count}`);
  };
  await ask(1);
  assert.equal(s.of('ai-note.suggestion').length, 1);
  await ask(2); // the same text again: already proposed
  assert.equal(s.of('ai-note.suggestion').length, 1);
  reply = [{ type: 'question', text: 'Confirm the budget with finance.', evidence: ['00:05'] }];
  await s.call('ai-note.dismiss', { meeting_id: s.meetingId, text: '- Confirm the budget with finance' });
  await ask(3);
  assert.equal(s.of('ai-note.suggestion').length, 1, 'dismissed (the final punctuation aside)');
  reply = [{ type: 'nonsense', text: 'Finance owns the budget check', evidence: [] }];
  await ask(4);
  const last = s.of('ai-note.suggestion').at(-1);
  assert.equal(last.type, 'conclusion', 'an unknown type reads as a conclusion');
  assert.deepEqual(last.sources, []);
});

test('evidence past the stored transcript arrives later as "ai-note.evidence"; failures and stops are silent', async (t) => {
  const s = await setup(t, { proactivity: 'auto' });
  s.provider.respond = () => answer([{ type: 'number', text: 'Budget is 40,000 euros', evidence: ['00:30'] }]);
  await s.start();
  s.say('The budget for the pilot is forty thousand euros, as finance confirmed this morning.', { at: 0 });
  s.say('That covers the hardware and two months of support for the pilot team.', { at: 8000 });
  const suggestion = await until(() => s.of('ai-note.suggestion')[0], 'a suggestion');
  assert.deepEqual(suggestion.sources, []);
  const late = s.say('Forty thousand is the ceiling, no more than that.', { at: 29000 });
  const evidence = await until(() => s.of('ai-note.evidence')[0], 'the evidence');
  assert.deepEqual(evidence.sources.map((source) => source.segment_id), [late.id]);
  assert.equal(evidence.id, suggestion.id);

  // A failing service: logged, no suggestion, the analysing mark ends.
  s.provider.respond = () => ({ status: 500, body: { error: { message: 'upstream broke' } } });
  const before = s.provider.requests.length;
  s.say('Next topic is hiring, we need two more engineers for the platform team this year.');
  await until(() => s.logged.some((line) => /LLM request failed \(500\): upstream broke/.test(line)), 'the logged failure');
  assert.equal(s.of('ai-note.suggestion').length, 1);
  assert.ok(s.provider.requests.length > before);

  // A stop in the middle of a request ends it; nothing arrives afterwards.
  s.provider.respond = () => ({ hang: true });
  s.say('Hiring managers will share the job descriptions by Wednesday next week, said Carla.');
  await until(() => s.of('ai-note.analyzing').at(-1).active === true, 'a running analysis');
  await s.call('ai-note.stop', { meeting_id: s.meetingId });
  assert.equal(s.of('ai-note.analyzing').at(-1).active, false);
  s.provider.respond = () => answer([{ type: 'action', text: 'Too late', evidence: [] }]);
  s.say('One more sentence that nobody analyses because the assistant stopped already.');
  await new Promise((resolve) => setTimeout(resolve, 150));
  assert.ok(!s.of('ai-note.suggestion').some((event) => event.text === 'Too late'));
  assert.ok(!s.logged.join('\n').includes(KEY));
  assert.deepEqual(await s.call('ai-note.typing', { meeting_id: s.meetingId, typing: true }), { active: false });
});

test('reading answers and timestamps', () => {
  const cases = [
    ['```json\n{"suggestions": [{"type": "date", "text": " Launch  on 3 May ", "evidence": ["01:02:03"]}]}\n```', [{ type: 'date', text: 'Launch on 3 May', evidence: ['01:02:03'], importance: 'medium' }]],
    ['<think>{"suggestions": [{"text": "hidden"}]}</think>{"suggestions": []}', []],
    ['Sure! {"suggestions": [{"type": "topic", "text": "Hiring", "evidence": "00:10", "importance": "high"}]} Hope it helps {', [{ type: 'topic', text: 'Hiring', evidence: ['00:10'], importance: 'high' }]],
    ['no JSON at all', []],
    ['{"suggestions": [{"type": "action"}, {"text": ""}, 7]}', []],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseAnswer(text), expected, text);
  assert.deepEqual(['12:34', '[01:00:05]', '7:05.5', 'noon', 65].map(parseClock), [754000, 3605000, 425000, null, 65000]);
  assert.equal(noteLineKey('  ## Ｓhip   on Friday！'), 'Ship on Friday');
  assert.equal(noteLineKey('12. Ship on Friday.'), 'Ship on Friday');
  const segments = [{ id: 'a', start_ms: 0, end_ms: 5000, text: 'A', track: 'mic' }, { id: 'b', start_ms: 6500, end_ms: 9000, text: 'B', track: 'system' }];
  assert.deepEqual(groundEvidence(['00:02', '00:05', '00:40'], segments).sources.map((source) => source.segment_id), ['a', 'b']);
  assert.equal(groundEvidence(['00:40'], segments).unresolved, 1);
});
