'use strict';
// The AI feature configurations and their keys through the service's channels: what is stored,
// where the key goes (never the database, a reply, an event or the log), how a stored key stays
// bound to its address, and the connection test against the fake provider.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');
const { startFakeProvider } = require('./fake-provider');

const KEY = 'sk-live-SECRET-4f1c2a9e';
const reference = (prefix = 'summary') => `${prefix}-${crypto.randomUUID()}`;

// Every byte the service left behind outside the key file: database (and its journal), log, replies
// and events.
function everythingVisible(host, replies) {
  let text = host.stderr + JSON.stringify(host.lines) + JSON.stringify(replies);
  for (const name of fs.readdirSync(host.dataDir)) {
    if (name.startsWith('murlex.db')) text += fs.readFileSync(path.join(host.dataDir, name)).toString('latin1');
  }
  return text;
}

async function failure(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure');
}

test('a typed key is stored under its reference in a private file, used by the connection test, and seen nowhere else', async (t) => {
  const provider = await startFakeProvider({ key: KEY });
  const dataDir = tempDir();
  const host = new FakeHost({ dataDir, env: { MURLEX_DATA_DIR: dataDir } });
  t.after(async () => { await host.close(); await provider.close(); fs.rmSync(dataDir, { recursive: true, force: true }); });
  const replies = [];
  const ref = reference();
  const endpoint = `${provider.url}/v1`;

  assert.equal(await host.request('summary.config.get'), null, 'nothing stored yet');
  const saved = await host.request('summary.config.save', {
    version: 2, enabled: true, language: 'en', provider: 'custom-openai',
    providers: { 'custom-openai': { model: 'fake-model', endpoint, keyReference: ref, apiKey: 'smuggled' }, openai: { model: 'gpt-5-mini' } },
    apiKey: ` ${KEY}\n`,
  });
  replies.push(saved);
  assert.deepEqual(saved, {
    version: 2, enabled: true, language: 'en', provider: 'custom-openai',
    providers: { 'custom-openai': { model: 'fake-model', endpoint, keyReference: ref, keyLength: KEY.length }, openai: { model: 'gpt-5-mini' } },
  });
  replies.push(await host.request('summary.config.get'));
  assert.deepEqual(replies.at(-1), saved);

  const keyFile = path.join(host.dataDir, 'secrets.json');
  assert.equal(fs.statSync(keyFile).mode & 0o777, 0o600);
  assert.deepEqual(JSON.parse(fs.readFileSync(keyFile, 'utf8')), { [ref]: KEY });

  // The stored key reaches the address it was saved for.
  const tested = await host.request('summary.test', { provider: 'custom-openai', endpoint, model: 'fake-model', format: 'openai', key_reference: ref });
  replies.push(tested);
  assert.ok(Number.isInteger(tested.elapsed_ms) && tested.elapsed_ms >= 0);
  assert.equal(provider.requests.at(-1).headers.authorization, `Bearer ${KEY}`);
  assert.equal(provider.requests.at(-1).body.model, 'fake-model');

  // Another address with the same reference gets nothing: the key is bound to its address.
  const other = await startFakeProvider();
  t.after(() => other.close());
  const refused = await failure(host.request('summary.test', { provider: 'custom-openai', endpoint: `${other.url}/v1`, model: 'fake-model', format: 'openai', key_reference: ref }));
  assert.equal(refused.code, 'error.summary.authentication');
  assert.match(refused.detail, /API key/);
  assert.equal(other.requests.length, 0);
  // Nor does the reference work for a named service (its own fixed address).
  assert.match((await failure(host.request('summary.test', { provider: 'openai', model: 'gpt-5-mini', format: 'openai', key_reference: ref }))).detail, /API key missing/);

  // A wrong typed key: the provider's refusal with the text the pages match.
  const wrong = await failure(host.request('summary.test', { provider: 'custom-openai', endpoint, model: 'fake-model', format: 'openai', apiKey: 'sk-wrong-1234' }));
  assert.equal(wrong.code, 'error.summary.authentication');
  assert.equal(wrong.detail, 'LLM request failed (401): Incorrect API key provided');

  // Saving the same provider without a key keeps the stored key.
  replies.push(await host.request('summary.config.save', { ...saved, enabled: false }));
  assert.equal(replies.at(-1).providers['custom-openai'].keyReference, ref);
  assert.deepEqual(JSON.parse(fs.readFileSync(keyFile, 'utf8')), { [ref]: KEY });

  await host.close();
  const visible = everythingVisible(host, replies);
  assert.ok(!visible.includes(KEY), 'the key appeared in the database, the log, a reply or an event');
  assert.ok(!visible.includes('smuggled'));
});

test('a new key replaces the old one, keys nobody refers to are removed, and shared references survive', async (t) => {
  const provider = await startFakeProvider();
  const host = new FakeHost();
  t.after(async () => { await host.close(); await provider.close(); });
  const keyFile = path.join(host.dataDir, 'secrets.json');
  const first = reference();
  const second = reference();
  const claude = (ref, key) => ({ version: 2, enabled: true, provider: 'claude', providers: { claude: { model: 'claude-sonnet-4-6', keyReference: ref } }, apiKey: key });

  await host.request('summary.config.save', claude(first, 'key-one-1111'));
  // The first-run flow gives AI notes the same provider entries (no key of their own).
  const notes = await host.request('ai-assist.config.save', { version: 2, enabled: true, proactivity: 'auto', provider: 'claude', providers: { claude: { model: 'claude-sonnet-4-6', keyReference: first, keyLength: 12 } } });
  assert.equal(notes.proactivity, 'auto');
  await host.request('summary.config.save', claude(second, 'key-two-2222'));
  assert.deepEqual(JSON.parse(fs.readFileSync(keyFile, 'utf8')), { [first]: 'key-one-1111', [second]: 'key-two-2222' }, 'AI notes still use the first key');
  await host.request('ai-assist.config.save', { version: 2, enabled: false, provider: 'built-in', providers: {} });
  assert.deepEqual(JSON.parse(fs.readFileSync(keyFile, 'utf8')), { [second]: 'key-two-2222' });
});

test('stored configurations are read by each feature\'s rules; bad saves are refused and change nothing', async (t) => {
  const host = new FakeHost();
  t.after(() => host.close());
  const ref = reference('ai-assist');

  const refusals = [
    ['summary.config.save', { provider: 'no-such-service' }, /provider/],
    ['summary.config.save', { providers: [] }, /providers/],
    ['summary.config.save', { language: '../../x' }, /language/],
    ['ai-assist.config.save', { proactivity: 'loud' }, /proactivity/],
    ['ai-assist.config.save', { provider: 'custom-openai', providers: { 'custom-openai': { model: 'm', endpoint: 'http://example.com/v1', keyReference: ref } }, apiKey: 'k-123456' }, /https/],
    ['ai-assist.config.save', { provider: 'custom-openai', providers: { 'custom-openai': { model: 'm', endpoint: 'https://example.com/v1', keyReference: '../../etc/passwd' } } }, /keyReference/],
    ['ai-assist.config.save', { provider: 'built-in', providers: {}, apiKey: 'k-123456' }, /apiKey/],
    ['ai-assist.config.save', { provider: 'openai', providers: { openai: { model: 'gpt-5-mini' } }, apiKey: 'k-123456' }, /keyReference/],
    ['ai-assist.config.save', { provider: 'openai', providers: { openai: { model: 'x'.repeat(129) } } }, /model/],
  ];
  for (const [channel, payload, pattern] of refusals) {
    const error = await failure(host.request(channel, { version: 2, ...payload }));
    assert.equal(error.code, 'error.invalid_payload', JSON.stringify(payload));
    assert.match(error.detail, pattern);
  }
  assert.equal(await host.request('ai-assist.config.get'), null);
  assert.equal(fs.existsSync(path.join(host.dataDir, 'secrets.json')), false);

  // Loose values are read as the defaults: AI notes off and "assist"; summaries on.
  assert.deepEqual(await host.request('ai-assist.config.save', { providers: { openai: { model: ' gpt-5-mini ', keyLength: 9 }, bogus: {} } }),
    { version: 2, enabled: false, proactivity: 'assist', provider: 'built-in', providers: { openai: { model: 'gpt-5-mini' } } });
  assert.deepEqual(await host.request('summary.config.save', {}), { version: 2, enabled: true, provider: 'built-in', providers: {} });
});

test('keys go to the Secret Service when the session has one, on standard input only', async (t) => {
  const dir = tempDir('murlex-secret-tool-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // A stand-in for secret-tool that keeps secrets in a folder and records its command lines.
  const tool = path.join(dir, 'secret-tool');
  fs.writeFileSync(tool, `#!/bin/sh
echo "$*" >> "${dir}/calls.log"
store="${dir}/store"; mkdir -p "$store"
case "$1" in
  store) cat > "$store/$6" ;;
  lookup) [ -f "$store/$5" ] || exit 1; cat "$store/$5" ;;
  clear) rm -f "$store/$5" ;;
esac
`, { mode: 0o755 });
  const provider = await startFakeProvider({ key: KEY });
  const host = new FakeHost({ env: { MURLEX_SECRET_TOOL: tool } });
  t.after(async () => { await host.close(); await provider.close(); });
  const ref = reference();
  const endpoint = provider.url;
  await host.request('summary.config.save', { provider: 'custom-claude', providers: { 'custom-claude': { model: 'c', endpoint, keyReference: ref } }, apiKey: KEY });
  assert.equal(fs.readFileSync(path.join(dir, 'store', ref), 'utf8'), KEY);
  assert.equal(fs.existsSync(path.join(host.dataDir, 'secrets.json')), false, 'no file copy');
  await host.request('summary.test', { provider: 'custom-claude', endpoint, model: 'c', format: 'claude', key_reference: ref });
  assert.equal(provider.requests.at(-1).headers['x-api-key'], KEY);
  await host.request('summary.config.save', { provider: 'built-in', providers: {} });
  assert.equal(fs.existsSync(path.join(dir, 'store', ref)), false, 'an unused key is cleared');
  const calls = fs.readFileSync(path.join(dir, 'calls.log'), 'utf8');
  assert.ok(!calls.includes(KEY), 'the key was on a command line');
  assert.match(calls, new RegExp(`^store --label=Murlex API key application murlex reference ${ref}$`, 'm'));
});

test('ctx.services.providers: chat with the stored configuration of each purpose, configured() says which can run', async (t) => {
  const { ChannelRegistry } = require('../src/channels');
  const { openStore } = require('../src/store/db');
  const providers = require('../src/providers');
  const provider = await startFakeProvider({ key: KEY });
  const dataDir = tempDir();
  const store = openStore(dataDir);
  t.after(async () => { store.close(); await provider.close(); fs.rmSync(dataDir, { recursive: true, force: true }); });
  const logged = [];
  const ctx = { env: {}, dataDir, store, registry: new ChannelRegistry(), services: { models: { list: () => [], isInstalled: () => false } }, workers: {}, log: (text) => logged.push(text) };
  providers.register(ctx);
  const service = ctx.services.providers;
  const ref = reference();

  assert.equal(service.configured('summary'), false, 'the local model with none installed');
  await assert.rejects(service.chat({ purpose: 'ai-assist', messages: [{ role: 'user', content: 'hi' }] }), { code: 'error.summary.failed', detail: 'LLM provider is not configured' });
  await assert.rejects(service.chat({ purpose: 'summary', messages: [] }), { code: 'error.invalid_payload' });
  await assert.rejects(service.chat({ purpose: 'minutes', messages: [{ role: 'user', content: 'hi' }] }), { code: 'error.invalid_payload' });

  await ctx.registry.lookup('summary.config.save')({ provider: 'custom-claude', providers: { 'custom-claude': { model: 'c-1', endpoint: provider.url, keyReference: ref } }, apiKey: KEY });
  assert.equal(service.configured('summary'), true);
  assert.equal(service.configured('ai-assist'), false);
  provider.reply({ text: 'Decision: ship Friday.', chunks: ['Decision: ', 'ship Friday.'] });
  const deltas = [];
  const answer = await service.chat({ purpose: 'summary', messages: [{ role: 'system', content: 'Notes.' }, { role: 'user', content: 'We ship Friday.' }], maxTokens: 200, onDelta: (piece) => deltas.push(piece) });
  assert.deepEqual(answer, { text: 'Decision: ship Friday.', provider: 'custom-claude', model: 'c-1' });
  assert.deepEqual(deltas, ['Decision: ', 'ship Friday.']);
  assert.equal(provider.requests.at(-1).body.max_tokens, 200);
  assert.ok(!logged.join('\n').includes(KEY));
});
