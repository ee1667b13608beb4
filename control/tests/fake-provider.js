'use strict';
// A local language-model service for tests, speaking both request formats:
//   POST .../chat/completions   OpenAI-style ("Authorization: Bearer <key>", choices[].delta.content)
//   POST .../messages           Claude-style ("x-api-key", content_block_delta events)
// Both stream server-sent events when the request asks for it, else answer one JSON object.
//
//   const provider = await startFakeProvider({ key: 'sk-test' });
//   provider.url                        http://127.0.0.1:<port>
//   provider.reply({ text, chunks, status, error, delayMs, pauseMs, hang, json, raw })  queue one answer
//     (raw: async (res, isClosed) => ... writes the whole response itself: a hostile service)
//   provider.respond = (request) => answer   compute answers instead of the queue (or a promise of one)
//   provider.requests                   [{ path, headers, body, format }]
//   await provider.close()
// Without a queued answer the reply is the text "OK". A wrong or missing key (when `key` is set)
// gets 401 {"error": {"message": "Incorrect API key provided"}}.
const http = require('node:http');

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

function splitText(text, parts) {
  if (parts) return parts;
  const out = [];
  for (let i = 0; i < text.length; i += 4) out.push(text.slice(i, i + 4));
  return out.length ? out : [''];
}

function openAiEvent(piece, model) {
  return { id: 'chatcmpl-fake', object: 'chat.completion.chunk', model, choices: [{ index: 0, delta: { content: piece }, finish_reason: null }] };
}

async function writeStream(res, format, answer, model, isClosed) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  const send = (event, data) => res.write(`${event ? `event: ${event}\n` : ''}data: ${typeof data === 'string' ? data : JSON.stringify(data)}\n\n`);
  if (format === 'claude') send('message_start', { type: 'message_start', message: { id: 'msg_fake', model, content: [] } });
  if (format === 'claude') send('content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } });
  for (const piece of splitText(answer.text || '', answer.chunks)) {
    if (isClosed()) return;
    if (format === 'claude') send('content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: piece } });
    else send(null, openAiEvent(piece, model));
    if (answer.pauseMs) await sleep(answer.pauseMs);
  }
  if (answer.error) {
    send(format === 'claude' ? 'error' : null, { type: 'error', error: { type: 'overloaded_error', message: answer.error } });
    res.end();
    return;
  }
  if (answer.hangAfterText) return; // the stream stays open
  if (format === 'claude') {
    send('content_block_stop', { type: 'content_block_stop', index: 0 });
    send('message_stop', { type: 'message_stop' });
  } else {
    send(null, '[DONE]');
  }
  res.end();
}

function writeWhole(res, format, answer, model) {
  const body = format === 'claude'
    ? { id: 'msg_fake', type: 'message', model, content: [{ type: 'text', text: answer.text || '' }] }
    : { id: 'chatcmpl-fake', object: 'chat.completion', model, choices: [{ index: 0, message: { role: 'assistant', content: answer.text || '' }, finish_reason: 'stop' }] };
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
}

async function startFakeProvider({ key = null, host = '127.0.0.1' } = {}) {
  const queue = [];
  const requests = [];
  const sockets = new Set();
  const provider = {
    url: null,
    requests,
    respond: null,
    reply(answer) { queue.push(answer); return provider; },
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };

  const server = http.createServer((req, res) => {
    let raw = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { raw += chunk; });
    req.on('end', async () => {
      let closed = false;
      res.on('close', () => { closed = true; });
      const format = /\/messages\/?$/.test(req.url) ? 'claude' : /\/chat\/completions\/?$/.test(req.url) ? 'openai' : null;
      let body = null;
      try { body = JSON.parse(raw); } catch (_) { /* recorded as null */ }
      const record = { path: req.url, method: req.method, headers: req.headers, body, format };
      requests.push(record);
      if (req.method !== 'POST' || !format) {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ error: { message: `no route ${req.method} ${req.url}` } }));
        return;
      }
      const given = format === 'claude' ? req.headers['x-api-key'] : String(req.headers.authorization || '').replace(/^Bearer /, '');
      const answer = (provider.respond && await provider.respond(record)) || queue.shift() || { text: 'OK' };
      if (answer.delayMs) await sleep(answer.delayMs);
      if (answer.hang) return; // never answers: the client's timeout or abort ends it
      if (closed) return;
      if (key && given !== key) {
        res.writeHead(401, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ error: { type: 'authentication_error', message: 'Incorrect API key provided' } }));
        return;
      }
      if (answer.status && answer.status !== 200) {
        res.writeHead(answer.status, { 'content-type': answer.contentType || 'application/json' });
        res.end(typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body || { error: { message: `status ${answer.status}` } }));
        return;
      }
      if (answer.raw) { await answer.raw(res, () => closed); return; }
      const model = body && body.model;
      if (answer.json || !(body && body.stream)) writeWhole(res, format, answer, model);
      else await writeStream(res, format, answer, model, () => closed);
    });
  });
  server.on('connection', (socket) => { sockets.add(socket); socket.on('close', () => sockets.delete(socket)); });
  await new Promise((resolve) => server.listen(0, host, resolve));
  provider.url = `http://${host}:${server.address().port}`;
  return provider;
}

module.exports = { startFakeProvider };
