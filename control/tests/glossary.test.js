'use strict';
// The glossary through the service and its provider layer, against the fake language-model
// service: mentions found after a summary, answers and the library, the source sentence and its
// audio, and the summary review.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { FakeHost, tempDir } = require('./fake-host');
const { startFakeProvider } = require('./fake-provider');
const { seedMeetings } = require('./meeting-fixtures');
const { wavHeader } = require('../src/recording/wav');
const { scaled } = require('./test-time');

const KEY = 'sk-glossary-test';

// The summary feature configured for the fake service (OpenAI-style), answering `replies` in
// order; `key` lets a test configure a wrong key.
async function setup(replies, { key = KEY } = {}) {
  const provider = await startFakeProvider({ key: KEY });
  for (const reply of replies) provider.reply(reply);
  const dir = tempDir('murlex-glossary-');
  const data = path.join(dir, 'data');
  fs.mkdirSync(data);
  const mic = path.join(dir, 'mic.wav');
  const pcm = Buffer.alloc(16000 * 2 * 4);
  for (let i = 0; i < pcm.length / 2; i += 1) pcm.writeInt16LE(i % 100, i * 2);
  fs.writeFileSync(mic, Buffer.concat([wavHeader(pcm.length), pcm]));
  seedMeetings(data, [{
    id: 'm1', title: 'Weekly', workspace_id: 'w1', summary: '# Minutes\nWe use A S R today.',
    data: { audio_files: { mic } },
    segments: [
      { id: 's1', start_ms: 0, end_ms: 1000, text: 'Welcome everyone.' },
      { id: 's2', start_ms: 1000, end_ms: 2500, text: 'We use A S R to transcribe, and the 城被 office joins.' },
    ],
  }]);
  const host = new FakeHost({ env: { MURLEX_DATA_DIR: data, NODE_OPTIONS: `--require ${path.join(__dirname, 'emit-channel.js')}` } });
  await host.request('summary.config.save', {
    version: 2, enabled: true, language: 'en', provider: 'custom-openai',
    providers: { 'custom-openai': { model: 'fake-model', endpoint: `${provider.url}/v1`, keyReference: `summary-${crypto.randomUUID()}` } },
    apiKey: key,
  });
  const asked = () => provider.requests.map((r) => ({ path: r.path, messages: r.body.messages }));
  const close = async () => {
    await host.close();
    await provider.close();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return { dir, host, asked, close };
}

async function until(check, what) {
  for (const deadline = Date.now() + scaled(5000); ;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const SCAN = JSON.stringify([
  { original: 'A S R', suggestion: 'ASR', meaning: 'Automatic speech recognition.', reason: 'spelled out letters' },
  { original: '城被', suggestion: '城北', meaning: '', reason: 'place name' },
  { original: 'not in the transcript', suggestion: 'x' },
  { original: 42 },
]);

test('a finished summary finds pending terms; resolve, dismiss, library, settings', async () => {
  const { host, asked, close } = await setup([{ text: 'Here you go:\n```json\n' + SCAN + '\n```' }, { text: '[]' }]);
  try {
    const empty = await host.request('glossary.list');
    assert.deepEqual(empty.settings, { enabled: true, sensitivity: 'balanced' });
    await host.request('test.emit', { type: 'summary.ready', payload: { meeting_id: 'm1' } });
    const listed = await until(async () => { const s = await host.request('glossary.list'); return s.mentions.length === 2 && s.scanning.length === 0 && s; }, 'mentions');
    assert.deepEqual(listed.mentions.map((m) => [m.original, m.suggestion, m.name, m.title, m.workspace_id]),
      [['A S R', 'ASR', null, 'Weekly', 'w1'], ['城被', '城北', null, 'Weekly', 'w1']]);
    assert.equal(asked()[0].path, '/v1/chat/completions');
    assert.ok(asked()[0].messages[1].content.includes('城被'), 'the transcript went to the model');
    assert.ok(host.events.some((l) => l.event.type === 'glossary.updated'));

    await host.request('glossary.update', { action: 'resolve', meeting_id: 'm1', original: 'A S R', workspace_id: 'w1', name: 'ASR', meaning: 'Speech to text.' });
    await host.request('glossary.update', { action: 'dismiss', meeting_id: 'm1', original: '城被' });
    const after = await host.request('glossary.list');
    assert.deepEqual(after.mentions.map((m) => [m.original, m.name, m.scope]), [['A S R', 'ASR', 'w1']]);
    assert.deepEqual(after.entries, [{ name: 'ASR', meaning: 'Speech to text.', scope: 'w1' }]);
    assert.deepEqual(after.regeneration, [{ id: 'm1', title: 'Weekly' }], 'the summary predates the confirmed term');

    // A second scan does not ask again about answered or dismissed words.
    await host.request('test.emit', { type: 'summary.ready', payload: { meeting: { id: 'm1' } } });
    await until(() => asked().length === 2, 'second scan');
    await until(async () => (await host.request('glossary.list')).scanning.length === 0, 'scan end');
    assert.ok(asked()[1].messages[0].content.includes('ASR'), 'confirmed terms are named to the model');
    assert.equal((await host.request('glossary.list')).mentions.length, 1);

    await host.request('glossary.update', { action: 'save', workspace_id: '', name: 'RAG', meaning: 'Retrieval.' });
    await host.request('glossary.update', { action: 'edit', original_name: 'RAG', workspace_id: '', name: 'RAG+', meaning: 'Retrieval, augmented.' });
    await assert.rejects(host.request('glossary.update', { action: 'edit', original_name: 'nope', workspace_id: '', name: 'x', meaning: '' }), { code: 'error.invalid_payload' });
    await host.request('glossary.update', { action: 'delete', workspace_id: 'w1', name: 'ASR' });
    assert.deepEqual((await host.request('glossary.list')).entries, [{ name: 'RAG+', meaning: 'Retrieval, augmented.', scope: '' }]);
    await assert.rejects(host.request('glossary.update', { action: 'save', workspace_id: 'nope', name: 'x' }), { code: 'error.workspace_not_found' });
    await assert.rejects(host.request('glossary.update', { action: 'save', workspace_id: '', name: 'x'.repeat(81) }), { code: 'error.invalid_payload' });
    await assert.rejects(host.request('glossary.update', { action: 'settings', enabled: true, sensitivity: 'extreme' }), { code: 'error.invalid_payload' });
    await host.request('glossary.update', { action: 'settings', enabled: false, sensitivity: 'high' });
    assert.deepEqual((await host.request('glossary.list')).settings, { enabled: false, sensitivity: 'high' });
    await host.request('test.emit', { type: 'summary.ready', payload: { meeting_id: 'm1' } });
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(asked().length, 2, 'detection switched off asks nothing');
  } finally {
    await close();
  }
});

test('source sentence, its audio as a WAV data address, and a failed detection', async () => {
  const { host, close } = await setup([], { key: 'sk-wrong' });
  try {
    const source = await host.request('glossary.source', { meeting_id: 'm1', original: 'A S R' });
    assert.equal(source.text, 'We use A S R to transcribe, and the 城被 office joins.');
    assert.equal(source.start_ms, 1000);
    assert.ok(source.audio_path.endsWith('mic.wav'));
    const url = await host.request('glossary.audio', { meeting_id: 'm1', original: 'A S R' });
    assert.ok(url.startsWith('data:audio/wav;base64,'));
    const bytes = Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
    assert.equal(bytes.toString('ascii', 0, 4), 'RIFF');
    assert.equal(bytes.length, 44 + 1500 * 32, 'exactly the segment: 1.5 s of 16 kHz PCM16');
    assert.equal(bytes.readInt16LE(44), 16000 % 100, 'starting at the segment start');
    assert.equal((await host.request('glossary.source', { meeting_id: 'm1', original: 'absent' })).text, '');
    await assert.rejects(host.request('glossary.audio', { meeting_id: 'm1', original: 'absent' }), { code: 'error.segment_not_found' });
    await assert.rejects(host.request('glossary.source', { meeting_id: 'gone', original: 'x' }), { code: 'error.meeting_not_found' });

    await host.request('test.emit', { type: 'summary.ready', payload: { meeting_id: 'm1' } });
    const failed = await until(() => host.events.find((l) => l.event.type === 'glossary.failed'), 'glossary.failed');
    assert.equal(failed.event.payload.meeting_id, 'm1');
    assert.match(failed.event.payload.message, /LLM request failed \(401\)/);
    assert.deepEqual((await host.request('glossary.list')).scanning, []);
  } finally {
    await close();
  }
});

test('review: the summary is revised with the confirmed term through the provider, only with consent', async () => {
  const { host, asked, close } = await setup([
    { text: JSON.stringify([{ original: 'A S R', suggestion: 'ASR' }]) },
    { text: '```markdown\n# Minutes\nWe use ASR today.\n```' },
  ]);
  try {
    await host.request('test.emit', { type: 'summary.ready', payload: { meeting_id: 'm1' } });
    await until(async () => (await host.request('glossary.list')).mentions.length === 1, 'mention');
    const body = { meeting_id: 'm1', original: 'A S R', provider: 'local', model: 'x', format: 'openai', key_reference: '', consent: true };
    await assert.rejects(host.request('glossary.review', body), { code: 'error.invalid_payload' }, 'not confirmed yet');
    await host.request('glossary.update', { action: 'resolve', meeting_id: 'm1', original: 'A S R', workspace_id: 'public', name: 'ASR', meaning: '' });
    await assert.rejects(host.request('glossary.review', { ...body, consent: false }), { code: 'error.sharing_not_confirmed' });
    const reviewed = await host.request('glossary.review', body);
    assert.equal(reviewed.before, '# Minutes\nWe use A S R today.');
    assert.equal(reviewed.summary.data.markdown, '# Minutes\nWe use ASR today.');
    assert.ok(asked()[1].messages[1].content.includes('Confirmed term: ASR'));
    const record = await host.request('meeting.get', { meeting_id: 'm1' });
    assert.equal(record.summary.data.markdown, '# Minutes\nWe use ASR today.');
  } finally {
    await close();
  }
});
