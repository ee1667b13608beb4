'use strict';
// The local chat model through the real engine, with a generated GGUF test model.
const test = require('node:test');
const assert = require('node:assert/strict');
const { EngineWorker } = require('../src/workers/engine');
const { LocalModel } = require('../src/providers/local');
const { FakeHost } = require('./fake-host');
const { missing, installChatModel, fixturePath, CHAT_ANSWER, engineProgram } = require('./chat-model-fixture');
const { scaled } = require('./test-time');

const MESSAGES = [{ role: 'system', content: 'Answer briefly.' }, { role: 'user', content: 'Say hi' }];

test('the local model answers as one chat turn, streaming its text; missing models and aborts are clear', { skip: missing, timeout: scaled(120000) }, async (t) => {
  const worker = new EngineWorker({ name: 'llm', program: engineProgram });
  t.after(() => worker.close());
  const installed = new Map([['fixture-chat', fixturePath('chatml')], ['not-a-chat-model', fixturePath('chatml')]]);
  const models = {
    isInstalled: (id) => installed.has(id),
    loadSpec: (id) => ({ id, kind: id === 'fixture-chat' ? 'llama-chat' : 'asr', files: [installed.get(id)] }),
  };
  const local = new LocalModel({ worker, models });

  const deltas = [];
  const text = await local.chat({ model: 'fixture-chat', messages: MESSAGES, maxTokens: 32, temperature: 0, onDelta: (piece) => deltas.push(piece) });
  assert.equal(text, CHAT_ANSWER);
  assert.equal(deltas.join(''), CHAT_ANSWER);

  await assert.rejects(local.chat({ model: 'qwen-absent', messages: MESSAGES, maxTokens: 8 }), { code: 'error.summary.failed', detail: 'Local chat model not installed: qwen-absent' });
  await assert.rejects(local.chat({ model: 'not-a-chat-model', messages: MESSAGES, maxTokens: 8 }), { detail: 'Not a chat model: not-a-chat-model' });

  // A caller that gives up is answered at once; the next request still works.
  const controller = new AbortController();
  const pending = local.chat({ model: 'fixture-chat', messages: MESSAGES, maxTokens: 32, signal: controller.signal });
  controller.abort();
  await assert.rejects(pending, { detail: 'LLM request failed (cancelled)' });
  assert.equal(await local.chat({ model: 'fixture-chat', messages: MESSAGES, maxTokens: 32 }), CHAT_ANSWER);

  // Requests from two features never interleave their load and generation.
  const both = await Promise.all([1, 2, 3].map(() => local.chat({ model: 'fixture-chat', messages: MESSAGES, maxTokens: 32 })));
  assert.deepEqual(both, [CHAT_ANSWER, CHAT_ANSWER, CHAT_ANSWER]);
});

test('"built-in" end to end through the service: the connection test loads the installed model and answers its time', { skip: missing, timeout: scaled(120000) }, async (t) => {
  const host = new FakeHost();
  t.after(() => host.close());
  installChatModel(host.dataDir);
  const tested = await host.request('summary.test', { provider: 'built-in', model: 'qwen3.5-2b-q4_k_m', format: 'openai' });
  assert.ok(Number.isInteger(tested.elapsed_ms) && tested.elapsed_ms >= 0);
  await assert.rejects(host.request('summary.test', { provider: 'built-in', model: 'qwen3.5-4b-q4_k_m', format: 'openai' }),
    { code: 'error.summary.failed', detail: 'Local chat model not installed: qwen3.5-4b-q4_k_m' });
});
