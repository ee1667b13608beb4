'use strict';
// A recording or an import asked for while its recognition model is not installed, with the page's
// "transcribe_later": the audio is kept at once, and the transcription waits for the model as a
// refinement the main page queues. Without the flag the service still answers model_required.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { SoundServer, sleep } = require('./sound-server');
const { missing } = require('./recording-helpers');
const { scaled } = require('./test-time');

// Nothing answers here: every download fails as it does offline.
const OFFLINE = { MURLEX_MODEL_BASE_URL: 'http://127.0.0.1:9/' };

function toneWav(file, seconds = 1, rate = 16000) {
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) data.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0); header.writeUInt32LE(36 + data.length, 4); header.write('WAVE', 8);
  header.write('fmt ', 12); header.writeUInt32LE(16, 16); header.writeUInt16LE(1, 20); header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24); header.writeUInt32LE(rate * 2, 28); header.writeUInt16LE(2, 32); header.writeUInt16LE(16, 34);
  header.write('data', 36); header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
  return file;
}

async function waitForEvent(host, match, timeoutMs = 30000) {
  const deadline = Date.now() + scaled(timeoutMs);
  while (Date.now() < deadline) {
    const found = host.events.map((line) => line.event).find(match);
    if (found) return found.payload;
    await sleep(50);
  }
  throw new Error(`event not seen; stderr:\n${host.stderr}`);
}

test('a recording without its model captures at once and hands its transcription to the model queue', { skip: missing, timeout: scaled(120000) }, async (t) => {
  const server = await new SoundServer().start();
  const host = new FakeHost({ env: { ...server.clientEnv(), ...OFFLINE } });
  t.after(async () => { await host.close(); await server.stop(); });
  host.notify('ready');

  const payload = { title: '周会', language: 'zh', num_speakers: -1, target_language: null, refined_model_id: 'funasr-nano-int8', audio_tracks: ['mic'] };
  assert.deepEqual(await host.request('meeting.start', payload), { model_required: ['funasr-nano-int8'] });

  await host.request('native-audio.prepare', { mic: true, system: false, deviceId: '', preview: false });
  const meeting = await host.request('meeting.start', { ...payload, transcribe_later: true });
  assert.equal(meeting.status, 'recording');
  assert.deepEqual(meeting.models_pending, ['funasr-nano-int8']);
  assert.equal(meeting.refined_model_id, 'funasr-nano-int8');
  await host.request('native-audio.start', { meeting_id: meeting.id });
  await server.play(server.speech('speech.wav', 'Hello everyone, this is the weekly meeting.'), 'micfeed');
  await host.request('native-audio.stop', {});
  const stopped = await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 2000 });
  assert.equal(stopped.status, 'recorded');

  // The transcription waits for the model as the page's queued refinement.
  const required = await waitForEvent(host, (e) => e.type === 'model.required' && e.payload.task === 'meeting.refine');
  assert.deepEqual(required, { models: ['funasr-nano-int8'], task: 'meeting.refine', payload: { meeting_id: meeting.id, language: 'zh', refined_model_id: 'funasr-nano-int8' } });
  const record = await host.request('meeting.get', { meeting_id: meeting.id });
  const audio = record.audio && record.audio.playback ? record.audio.playback.mic : null;
  assert.ok(audio && fs.statSync(audio).size > 44 + 16000, 'the captured audio is kept');

  // Offline the download fails, and the meeting with its audio stays.
  await host.request('models.download', { model_id: 'funasr-nano-int8' });
  const failed = await waitForEvent(host, (e) => e.type === 'model.status' && e.payload.model_id === 'funasr-nano-int8' && e.payload.status === 'failed');
  assert.equal(failed.status, 'failed');
  assert.ok((await host.request('meeting.list', {})).some((item) => item.id === meeting.id));
});

test('an import without its model keeps the file as a meeting and waits for the model to transcribe it', { timeout: scaled(120000), skip: !process.env.MURLEX_ENGINE_BIN && 'no engine in this build' }, async (t) => {
  const host = new FakeHost({ env: OFFLINE });
  const folder = tempDir('murlex-import-');
  t.after(async () => { await host.close(); fs.rmSync(folder, { recursive: true, force: true }); });
  host.notify('ready');
  const file = toneWav(path.join(folder, 'interview.wav'), 2);
  await host.request('meeting.select-audio', { path: file });
  const body = { path: file, title: 'Interview', language: 'en', num_speakers: -1, refined_model_id: 'parakeet-tdt-0.6b-v3-int8' };
  assert.deepEqual(await host.request('meeting.import', body), { model_required: ['parakeet-tdt-0.6b-v3-int8'] });

  const meeting = await host.request('meeting.import', { ...body, transcribe_later: true });
  assert.equal(meeting.status, 'recorded');
  assert.deepEqual(meeting.models_pending, ['parakeet-tdt-0.6b-v3-int8']);
  assert.equal(meeting.title, 'Interview');
  assert.ok(meeting.duration_ms >= 1900 && meeting.duration_ms <= 2100);
  // No warning of a broken transcript: it simply has not been made yet.
  assert.ok(!host.events.some((line) => line.event.type === 'worker.warning' && line.event.payload.meeting_id === meeting.id));
  // The refinement the page asks for next waits for the model (the page queues it).
  const refused = await host.request('meeting.refine', { meeting_id: meeting.id, language: 'en', refined_model_id: 'parakeet-tdt-0.6b-v3-int8' });
  assert.ok(refused.model_required.includes('parakeet-tdt-0.6b-v3-int8'));
  assert.ok(fs.existsSync(file), 'the source file is untouched');
});
