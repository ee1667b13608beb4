'use strict';
// Summaries and translation through the real provider layer against the fake provider server: the
// stored key goes to the configured address, the claims of a summary made in chunks point at real
// segments, a rejected key keeps the previous summary and answers the authentication error, and an
// unknown provider or missing configuration answers {configuration_required}.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { FakeHost, tempDir } = require('./fake-host');
const { startFakeProvider } = require('./fake-provider');
const { seedMeeting, eventsOf } = require('./processing-helpers');
const { scaled } = require('./test-time');

const KEY = 'sk-test-7d1e';

// Answers like a model that follows the extraction format: one decision per fifth tagged line.
function respond(record) {
  const messages = record.body && record.body.messages ? record.body.messages : [];
  const system = messages[0] ? messages[0].content : '';
  const user = messages.length ? messages[messages.length - 1].content : '';
  if (system.startsWith('You take meeting minutes')) {
    const items = user.split("\n").map((line) => /^\[(S(\d+))\] \S+ \S+: (.*)$/.exec(line))
      .filter((match) => match && Number(match[2]) % 5 === 0)
      .map((match) => `decision | ${match[3]} | ${match[1]}`);
    return { text: items.join('\n') };
  }
  if (system.startsWith('Translate')) return { text: `FR: ${user}` };
  return { text: 'A short overview of the meeting.' };
}

test('summary and translation through the provider layer and the fake provider', { timeout: scaled(60000) }, async (t) => {
  const provider = await startFakeProvider({ key: KEY });
  provider.respond = respond;
  const dataDir = tempDir();
  const segments = Array.from({ length: 400 }, (_, i) => ({ id: `seg-${i}`, start_ms: i * 6000, end_ms: i * 6000 + 5000, speaker: 'spk-1', text: `topic ${i} needs an owner and a date` }));
  seedMeeting(dataDir, { id: 'm1', segments, summary: { markdown: '# Before', claims: [], language: 'en' } });
  const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  t.after(async () => { await host.close(); await provider.close(); fs.rmSync(dataDir, { recursive: true, force: true }); });

  // Nothing configured yet.
  assert.deepEqual(await host.request('summary.generate', { meeting_id: 'm1', language: 'en', consent: true }), { configuration_required: true });
  assert.deepEqual(await host.request('summary.generate', { meeting_id: 'm1', provider: 'no-such-service', model: 'x', language: 'en', consent: true }), { configuration_required: true });

  const ref = `summary-${crypto.randomUUID()}`;
  const endpoint = `${provider.url}/v1`;
  await host.request('summary.config.save', {
    version: 2, enabled: true, language: 'en', provider: 'custom-openai',
    providers: { 'custom-openai': { model: 'fake-model', endpoint, keyReference: ref } }, apiKey: KEY,
  });
  const connection = { provider: 'custom-openai', endpoint, model: 'fake-model', format: 'openai', key_reference: ref };

  const reply = await host.request('summary.generate', { meeting_id: 'm1', ...connection, language: 'en', consent: true });
  const summary = reply.summary;
  const extraction = provider.requests.filter((r) => r.body.messages[0].content.startsWith('You take meeting minutes'));
  assert.ok(extraction.length >= 3, `${extraction.length} chunks`);
  assert.ok(provider.requests.every((r) => r.headers.authorization === `Bearer ${KEY}` && r.body.model === 'fake-model'));
  assert.equal(summary.claims.length, 80);
  const byId = new Map(segments.map((segment) => [segment.id, segment]));
  for (const claim of summary.claims) {
    const segment = byId.get(claim.sources[0].segment_id);
    assert.equal(claim.text, segment.text);
    assert.equal(claim.sources[0].start_ms, segment.start_ms);
  }
  assert.match(summary.markdown, /A short overview of the meeting\./);
  assert.ok(eventsOf(host, 'summary.progress', 'm1').some((event) => event.payload.draft_summary), 'the streamed overview gives drafts');

  // A stored key is never sent to another address, and a rejected request keeps the summary.
  const elsewhere = await host.request('summary.generate', { meeting_id: 'm1', ...connection, endpoint: 'http://127.0.0.1:9/v1', language: 'en', consent: true })
    .then(() => null, (error) => error);
  assert.equal(elsewhere.code, 'error.summary.authentication');
  provider.respond = () => ({ status: 401, body: { error: { message: 'Incorrect API key provided' } } });
  const rejected = await host.request('summary.generate', { meeting_id: 'm1', ...connection, language: 'en', consent: true }).then(() => null, (error) => error);
  assert.equal(rejected.code, 'error.summary.authentication');
  assert.match(rejected.detail, /LLM request failed \(401\)/);
  assert.deepEqual((await host.request('meeting.get', { meeting_id: 'm1' })).summary.data.claims.length, 80, 'the previous summary is kept');

  provider.respond = respond;
  const translated = await host.request('translation.generate', {
    meeting_id: 'm1', segment_id: 'seg-3', segment: { text: 'topic 3 needs an owner and a date', start_ms: 18000, end_ms: 23000, speaker: 'spk-1', track: 'mic', revision: 1 },
    target_language: 'fr', consent: true,
  });
  assert.deepEqual(translated, { meeting_id: 'm1', segment_id: 'seg-3', translation: 'FR: topic 3 needs an owner and a date' });

  // A failed translation says it is the translation that failed (not the meeting notes), keeping
  // the service's words; a refused key keeps its own code.
  const words = require('../../frontend/i18n-data.js');
  const translate = () => host.request('translation.generate', {
    meeting_id: 'm1', segment_id: 'seg-4', segment: { text: 'topic 4 needs an owner and a date', start_ms: 24000, end_ms: 29000, speaker: 'spk-1', track: 'mic', revision: 1 },
    target_language: 'fr', consent: true,
  }).then(() => null, (error) => error);
  provider.respond = () => ({ status: 500, body: { error: { message: 'model overloaded' } } });
  const failed = await translate();
  assert.equal(failed.code, 'error.translation.failed');
  assert.match(failed.detail, /LLM request failed \(500\): model overloaded/);
  // Worded by its cause (the service's own fault, not the key or the model), the diagnosis after.
  for (const [locale, expected] of [['en', /^The service is having a problem of its own\. Try again later\. · LLM request failed \(500\)/], ['zh', /^服务暂时出现故障/]]) {
    const shown = words.errorText(failed, locale);
    assert.match(shown, expected);
    assert.doesNotMatch(shown, /meeting notes|会议纪要/);
  }
  provider.respond = () => ({ status: 401, body: { error: { message: 'Incorrect API key provided' } } });
  assert.equal((await translate()).code, 'error.summary.authentication');
  provider.respond = respond;
  assert.ok(!host.stderr.includes(KEY) && !JSON.stringify(host.lines).includes(KEY), 'the key appears in no log line, reply or event');
});
