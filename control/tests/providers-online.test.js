'use strict';
// Online chat requests against the local fake provider: both request formats, streaming and whole
// answers, and the failure texts the pages match.
const test = require('node:test');
const assert = require('node:assert/strict');
const { chatOnline, requestUrl } = require('../src/providers/online');
const { startFakeProvider } = require('./fake-provider');

const KEY = 'sk-test-0123456789';
const MESSAGES = [
  { role: 'system', content: 'You write meeting notes.' },
  { role: 'user', content: 'Summarise: we ship on Friday.' },
];

test('both formats stream the text piece by piece with the headers and body each service expects', async (t) => {
  const provider = await startFakeProvider({ key: KEY });
  t.after(() => provider.close());
  const cases = [
    { format: 'openai', provider: 'custom-openai', endpoint: `${provider.url}/v1`, path: '/v1/chat/completions' },
    { format: 'claude', provider: 'custom-claude', endpoint: provider.url, path: '/v1/messages' },
  ];
  for (const c of cases) {
    provider.reply({ text: 'Ship on Friday.', chunks: ['Ship ', 'on ', 'Friday.'] });
    const deltas = [];
    const text = await chatOnline({ ...c, model: 'm-1', key: KEY, messages: MESSAGES, maxTokens: 64, temperature: 0.2, onDelta: (piece) => deltas.push(piece) });
    assert.equal(text, 'Ship on Friday.', c.format);
    assert.deepEqual(deltas, ['Ship ', 'on ', 'Friday.'], c.format);
    const request = provider.requests.at(-1);
    assert.equal(request.path, c.path);
    assert.equal(request.body.stream, true);
    assert.equal(request.body.model, 'm-1');
    assert.equal(request.body.max_tokens, 64);
    if (c.format === 'claude') {
      assert.equal(request.headers['x-api-key'], KEY);
      assert.ok(request.headers['anthropic-version']);
      assert.equal(request.headers.authorization, undefined);
      assert.equal(request.body.system, 'You write meeting notes.');
      assert.deepEqual(request.body.messages, [{ role: 'user', content: 'Summarise: we ship on Friday.' }]);
    } else {
      assert.equal(request.headers.authorization, `Bearer ${KEY}`);
      assert.deepEqual(request.body.messages, MESSAGES);
      assert.equal(request.body.temperature, 0.2);
    }
  }
});

test('a service that ignores "stream" and answers one JSON object is read too', async (t) => {
  const provider = await startFakeProvider();
  t.after(() => provider.close());
  for (const format of ['openai', 'claude']) {
    provider.reply({ text: 'Whole answer', json: true });
    const deltas = [];
    const text = await chatOnline({ format, provider: `custom-${format}`, endpoint: provider.url, model: 'm', key: 'k', messages: MESSAGES, maxTokens: 10, onDelta: (piece) => deltas.push(piece) });
    assert.equal(text, 'Whole answer');
    assert.deepEqual(deltas, ['Whole answer']);
  }
});

test('failures carry the texts the pages match, and never the key', async (t) => {
  const provider = await startFakeProvider({ key: KEY });
  t.after(() => provider.close());
  const base = { format: 'openai', provider: 'custom-openai', endpoint: provider.url, model: 'm', messages: MESSAGES, maxTokens: 10 };
  const cases = [
    { name: 'wrong key', options: { key: 'sk-wrong-key-000' }, code: 'error.summary.authentication', detail: 'LLM request failed (401): Incorrect API key provided' },
    { name: 'forbidden (the key may be fine)', reply: { status: 403, body: { error: { message: 'error code: 1010' } } }, code: 'error.summary.failed', detail: 'LLM request failed (403): error code: 1010' },
    { name: 'server error with a text body', reply: { status: 502, body: '<html>Bad gateway</html>', contentType: 'text/html' }, code: 'error.summary.failed', detail: 'LLM request failed (502): <html>Bad gateway</html>' },
    { name: 'echoed key', reply: { status: 400, body: { error: { message: `model not found for key ${KEY}` } } }, code: 'error.summary.failed', detail: 'LLM request failed (400): model not found for key •••' },
    { name: 'error in the stream', reply: { text: 'Half', error: 'Overloaded' }, code: 'error.summary.failed', detail: 'LLM request failed: Overloaded' },
    { name: 'no answer', reply: { hang: true }, options: { timeoutMs: 300 }, code: 'error.summary.failed', detail: 'LLM request failed (timeout)' },
    { name: 'a stream that stops mid-way', reply: { text: 'Half', hangAfterText: true }, options: { timeoutMs: 300 }, code: 'error.summary.failed', detail: 'LLM request failed (timeout)' },
  ];
  for (const c of cases) {
    if (c.reply) provider.reply(c.reply);
    await assert.rejects(chatOnline({ ...base, key: KEY, ...c.options }), (error) => {
      assert.equal(error.code, c.code, c.name);
      assert.equal(error.detail, c.detail, c.name);
      assert.ok(!error.detail.includes(KEY), c.name);
      return true;
    });
  }
  // Nothing listens on a closed port.
  const closed = await startFakeProvider();
  const url = closed.url;
  await closed.close();
  await assert.rejects(chatOnline({ ...base, endpoint: url, key: KEY }), (error) => /^LLM request failed: .*ECONNREFUSED/.test(error.detail));
});

test('an abort ends the request at once, before or during the answer', async (t) => {
  const provider = await startFakeProvider();
  t.after(() => provider.close());
  const base = { format: 'claude', provider: 'custom-claude', endpoint: provider.url, model: 'm', key: 'k', messages: MESSAGES, maxTokens: 10 };
  const early = new AbortController();
  early.abort();
  await assert.rejects(chatOnline({ ...base, signal: early.signal }), { detail: 'LLM request failed (cancelled)' });

  provider.reply({ text: 'one two three four five six', chunks: ['one ', 'two ', 'three ', 'four ', 'five ', 'six'], pauseMs: 200 });
  const controller = new AbortController();
  const deltas = [];
  const started = Date.now();
  const pending = chatOnline({ ...base, signal: controller.signal, onDelta: (piece) => { deltas.push(piece); if (deltas.length === 2) controller.abort(); } });
  await assert.rejects(pending, { detail: 'LLM request failed (cancelled)' });
  assert.deepEqual(deltas, ['one ', 'two ']);
  assert.ok(Date.now() - started < 1000, 'did not wait for the rest');
});

test('request addresses: https only (plain http to this machine), each format its own path', () => {
  const cases = [
    ['https://api.example.com', 'claude', 'https://api.example.com/v1/messages'],
    ['https://api.example.com/v1', 'claude', 'https://api.example.com/v1/messages'],
    ['https://api.example.com/v1/messages', 'claude', 'https://api.example.com/v1/messages'],
    ['https://api.example.com/v1', 'openai', 'https://api.example.com/v1/chat/completions'],
    ['https://api.example.com/compatible-mode/v1/chat/completions/', 'openai', 'https://api.example.com/compatible-mode/v1/chat/completions'],
    ['http://127.0.0.1:11434/v1', 'openai', 'http://127.0.0.1:11434/v1/chat/completions'],
    ['http://localhost:8080', 'openai', 'http://localhost:8080/chat/completions'],
    ['http://[::1]:8080/v1/chat/completions', 'openai', 'http://[::1]:8080/v1/chat/completions'],
  ];
  for (const [endpoint, format, expected] of cases) assert.equal(requestUrl(endpoint, format).href, expected, endpoint);
  const refused = [
    ['http://api.example.com/v1', /must start with https/],
    ['ftp://example.com', /must start with https/],
    ['file:///etc/passwd', /must start with https/],
    ['https://user:secret@example.com', /user name or password/],
    ['not an address', /not a valid address/],
  ];
  for (const [endpoint, pattern] of refused) assert.throws(() => requestUrl(endpoint, 'openai'), (error) => pattern.test(error.detail), endpoint);
});
