'use strict';
// A language-model service that misbehaves cannot hold the service: a stream of keep-alive lines
// ends at the request's deadline, an answer without line breaks is cut off at a size cap, and the
// AI timeout setting is the deadline of every provider request (online, the connection test and
// the local model). Deadlines are driven by a fake clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { chatOnline } = require('../src/providers/online');
const { LocalModel } = require('../src/providers/local');
const { ChannelRegistry } = require('../src/channels');
const { openStore } = require('../src/store/db');
const providers = require('../src/providers');
const { startFakeProvider } = require('./fake-provider');
const { tempDir } = require('./fake-host');

const MESSAGES = [{ role: 'user', content: 'Summarise.' }];
const turn = () => new Promise((resolve) => setImmediate(resolve));

function drained(res) {
  return new Promise((resolve) => {
    const done = () => { res.off('drain', done); res.off('close', done); resolve(); };
    res.on('drain', done);
    res.on('close', done);
  });
}

async function until(condition) {
  while (!condition()) await turn();
}

// Tracks whether a promise settled, without letting its rejection go unhandled.
function watch(promise) {
  const state = { settled: false, error: null, value: undefined };
  state.done = promise.then((value) => { state.settled = true; state.value = value; }, (error) => { state.settled = true; state.error = error; });
  return state;
}

// Sends a comment line (an SSE keep-alive) every few milliseconds for as long as the client stays.
function keepAliveOnly(counter) {
  return async (res, isClosed) => {
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    await new Promise((resolve) => {
      const timer = setInterval(() => {
        if (isClosed()) { clearInterval(timer); resolve(); return; }
        res.write(': keep-alive\n\n');
        counter.lines += 1;
      }, 5);
    });
  };
}

test('a service sending only keep-alive lines is cut off at the deadline, not held for ever', async (t) => {
  const provider = await startFakeProvider();
  t.after(() => provider.close());
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const counter = { lines: 0 };
  provider.reply({ raw: keepAliveOnly(counter) });
  const state = watch(chatOnline({ format: 'openai', provider: 'custom-openai', endpoint: provider.url, model: 'm', key: 'k', messages: MESSAGES, maxTokens: 8, timeoutMs: 5000 }));
  await until(() => counter.lines >= 20);
  t.mock.timers.tick(4999);
  await turn();
  assert.equal(state.settled, false, 'still within the deadline');
  t.mock.timers.tick(1);
  await state.done;
  assert.equal(state.error && state.error.detail, 'LLM request failed (timeout)');
});

test('an answer without line breaks is refused at a size cap instead of being searched again and again', async (t) => {
  const provider = await startFakeProvider();
  t.after(() => provider.close());
  const piece = 'x'.repeat(64 * 1024);
  let sent = 0;
  const total = 16 * 1024 * 1024;
  provider.reply({
    raw: async (res, isClosed) => {
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      res.write('data: {"choices":[{"delta":{"content":"');
      while (sent < total && !isClosed()) {
        if (!res.write(piece)) await drained(res);
        sent += piece.length;
      }
      res.end('"}}]}');
    },
  });
  await assert.rejects(
    chatOnline({ format: 'openai', provider: 'custom-openai', endpoint: provider.url, model: 'm', key: 'k', messages: MESSAGES, maxTokens: 8 }),
    { code: 'error.summary.failed', detail: 'LLM request failed: the service sent a line that is too long' },
  );
  await until(() => provider.requests.length === 1);
  assert.ok(sent < total, `the client hung up early (${sent} bytes sent)`);
});

test('the AI timeout setting is the deadline of the connection test, of chat and of the local model', async (t) => {
  const provider = await startFakeProvider();
  const dataDir = tempDir();
  const store = openStore(dataDir);
  t.after(async () => { store.close(); await provider.close(); fs.rmSync(dataDir, { recursive: true, force: true }); });
  let seconds = 10;
  const never = new Promise(() => {});
  const worker = { available: true, request: () => never };
  const models = { list: () => [], isInstalled: () => true, loadSpec: () => ({ kind: 'llama-chat', files: ['/models/chat.gguf'] }) };
  const ctx = {
    env: {}, dataDir, store, registry: new ChannelRegistry(), workers: { llm: worker }, log: () => {},
    services: { models, settings: { advanced: () => ({ llm: { timeout_seconds: seconds } }) } },
  };
  providers.register(ctx);
  const ref = `summary-${crypto.randomUUID()}`;
  await ctx.registry.lookup('summary.config.save')({ provider: 'custom-openai', providers: { 'custom-openai': { model: 'm', endpoint: provider.url, keyReference: ref } }, apiKey: 'sk-1234' });
  t.mock.timers.enable({ apis: ['setTimeout'] });

  const cases = [
    ['summary.test', () => ctx.registry.lookup('summary.test')({ provider: 'custom-openai', endpoint: provider.url, model: 'm', apiKey: 'sk-1234' }), 10],
    ['chat, summary', () => ctx.services.providers.chat({ purpose: 'summary', messages: MESSAGES }), 10],
    ['chat, 25 s', () => ctx.services.providers.chat({ purpose: 'summary', messages: MESSAGES }), 25],
    ['local model', () => ctx.services.providers.chat({ messages: MESSAGES, connection: { provider: 'built-in', model: 'chat' } }), 10],
  ];
  for (const [name, start, limit] of cases) {
    seconds = limit;
    const before = provider.requests.length;
    provider.reply({ hang: true });
    const state = watch(start());
    if (name !== 'local model') await until(() => provider.requests.length > before);
    else await turn();
    t.mock.timers.tick(limit * 1000 - 1);
    await turn();
    assert.equal(state.settled, false, `${name}: within the deadline`);
    t.mock.timers.tick(1);
    await state.done;
    assert.equal(state.error && state.error.detail, 'LLM request failed (timeout)', name);
  }
});

test('a local request whose deadline passed while it waited for its turn never starts', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const calls = [];
  let release;
  const worker = {
    available: true,
    request: (type) => { calls.push(type); return type === 'llama.load' && calls.length === 1 ? new Promise((resolve) => { release = resolve; }) : Promise.resolve({ text: 'ok' }); },
  };
  const models = { isInstalled: () => true, loadSpec: () => ({ kind: 'llama-chat', files: ['/m.gguf'] }) };
  const local = new LocalModel({ worker, models });
  const first = watch(local.chat({ model: 'a', messages: MESSAGES, maxTokens: 4, timeoutMs: 5000 }));
  const second = watch(local.chat({ model: 'a', messages: MESSAGES, maxTokens: 4, timeoutMs: 1000 }));
  await turn();
  t.mock.timers.tick(1000);
  await second.done;
  assert.equal(second.error.detail, 'LLM request failed (timeout)');
  release();
  await first.done;
  assert.equal(first.value, 'ok');
  await turn();
  assert.deepEqual(calls, ['llama.load', 'llama.generate'], 'only the first request reached the engine');
});
