'use strict';
// Printed figures, never pass/fail: the note assistant's first suggestion after speech arrives
// (fake provider, the service's own one-second transcript poll), and the local chat model through
// the provider layer against the engine alone (the engine's generated GGUF test models).
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const root = path.join(__dirname, '..', '..', 'control');
const { ChannelRegistry } = require(path.join(root, 'src/channels'));
const { openStore } = require(path.join(root, 'src/store/db'));
const { bindRecords } = require(path.join(root, 'src/recording/records'));
const { EngineWorker } = require(path.join(root, 'src/workers/engine'));
const { LocalModel } = require(path.join(root, 'src/providers/local'));
const providers = require(path.join(root, 'src/providers'));
const aiNote = require(path.join(root, 'src/ai-note'));
const { startFakeProvider } = require(path.join(root, 'tests/fake-provider'));

const stats = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, n=${values.length}`;
};

async function firstSuggestion() {
  const provider = await startFakeProvider({ key: 'k-bench-1234' });
  provider.respond = () => ({ text: JSON.stringify({ suggestions: [{ type: 'decision', text: `Decision ${crypto.randomUUID()}`, evidence: ['00:00'] }] }) });
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-ai-bench-'));
  const store = openStore(dataDir);
  const events = [];
  const ctx = {
    env: {}, dataDir, store, registry: new ChannelRegistry(), workers: {}, log: () => {},
    services: { models: { list: () => [], isInstalled: () => false } },
    host: { emit: (type, payload) => events.push({ type, payload, at: performance.now() }) },
  };
  providers.register(ctx);
  const closer = aiNote.register(ctx);
  const call = (channel, payload) => ctx.registry.lookup(channel)(payload);
  const ref = `ai-assist-${crypto.randomUUID()}`;
  await call('ai-assist.config.save', { provider: 'custom-openai', providers: { 'custom-openai': { model: 'm', endpoint: provider.url, keyReference: ref } }, apiKey: 'k-bench-1234' });
  const records = bindRecords(store.db);
  const latencies = [];
  for (let run = 0; run < 8; run += 1) {
    const meetingId = crypto.randomUUID();
    records.create({ id: meetingId, title: 'Bench', created_at: Date.now(), started_at: Date.now(), status: 'recording', source: 'record', language: 'en', workspace_id: null, folder: '', data: {}, updated_at: Date.now() });
    await call('ai-note.start', { meeting_id: meetingId, provider: 'custom-openai', endpoint: provider.url, model: 'm', format: 'openai', key_reference: ref, proactivity: 'auto' });
    const spoke = performance.now();
    records.addSegment(meetingId, { id: crypto.randomUUID(), track: 'mic', start_ms: 0, end_ms: 4000, text: 'We decided to ship the release on Friday after the final checks are done by the team.' });
    for (;;) {
      const found = events.find((e) => e.type === 'ai-note.suggestion' && e.payload.meeting_id === meetingId);
      if (found) { latencies.push(found.at - spoke); break; }
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    await call('ai-note.stop', { meeting_id: meetingId });
  }
  closer.close();
  store.close();
  await provider.close();
  fs.rmSync(dataDir, { recursive: true, force: true });
  console.log(`ai-note first suggestion after speech (fake provider, 1 s transcript poll): ${stats(latencies)}`);
}

async function localModel() {
  const program = process.env.MURLEX_ENGINE_BIN;
  const fixtures = process.env.MURLEX_LLAMA_FIXTURE_DIR;
  if (!program || !fixtures || !fs.existsSync(path.join(fixtures, 'plain.gguf'))) {
    console.log('local model: skipped (no engine or GGUF test models in this build)');
    return;
  }
  const file = path.join(fixtures, 'chatml.gguf');
  const worker = new EngineWorker({ name: 'llm', program });
  const messages = [{ role: 'user', content: 'Say hi' }];
  try {
    await worker.request('llama.load', { path: file, context_size: 8192, threads: 2 });
    const local = new LocalModel({ worker, threads: 2, models: { isInstalled: () => true, loadSpec: () => ({ kind: 'llama-chat', files: [file] }) } });
    // Alternated, so that both see the same load on the machine.
    const direct = [];
    const through = [];
    for (let i = 0; i < 20; i += 1) {
      let started = performance.now();
      await worker.request('llama.generate', { prompt: 'Say hi', chat: true, max_tokens: 32, temperature: 0.3 });
      direct.push(performance.now() - started);
      started = performance.now();
      await local.chat({ model: 'fixture', messages, maxTokens: 32, temperature: 0.3, onDelta: () => {} });
      through.push(performance.now() - started);
    }
    console.log(`local chat request, engine alone (2 threads): ${stats(direct)}`);
    console.log(`local chat request, through the provider layer (load check + generate, partial text streamed): ${stats(through)}`);
    await worker.request('llama.load', { path: path.join(fixtures, 'plain.gguf'), context_size: 8192, threads: 2 });
    const started = performance.now();
    const tokens = 2000;
    await worker.request('llama.generate', { prompt: 'l', max_tokens: tokens, emit_partials: true }, { onEvent: () => {} });
    const seconds = (performance.now() - started) / 1000;
    console.log(`engine tokens per second (test model, ${tokens} tokens, partials on): ${(tokens / seconds).toFixed(0)}`);
  } finally {
    await worker.close();
  }
}

(async () => {
  await firstSuggestion();
  await localModel();
})().catch((error) => { console.error(error); process.exit(1); });
