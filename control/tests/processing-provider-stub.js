'use strict';
// Loaded into the service with node's --require by the summary and translation tests: stands in
// for the language-model provider layer (ctx.services.providers: chat and configured). Its replies
// follow what the service asks for, so a test can check where each claim points:
//   an extraction request ("KIND | statement | tags") -> one item for every tenth transcript line
//     (S1, S11, ...), citing that line's tag, with the line's own words in the statement;
//   an overview request -> a fixed sentence, streamed in pieces through onDelta;
//   a translation request -> "[<language>] " and the text.
// MURLEX_TEST_PROVIDER: {"delayMs": per request, "failAt": n (the n-th request fails),
// "configured": false, "empty": true, "localStream": "whole" or "delta" (below), "holdDir": a folder}; every request is appended to
// MURLEX_TEST_PROVIDER_LOG with the time it took here ("ms"). With "holdDir", a translation of text T
// writes "<holdDir>/<T>.received" and answers only once "<holdDir>/<T>" exists (or is cancelled), so a
// test changes things while the request is surely in flight.
const fs = require('node:fs');
const path = require('node:path');

const options = JSON.parse(process.env.MURLEX_TEST_PROVIDER || '{}');
const logFile = process.env.MURLEX_TEST_PROVIDER_LOG || '';

function wait(ms, signal) {
  return new Promise((resolve, reject) => {
    if (signal && signal.aborted) { reject(new Error('aborted')); return; }
    const timer = setTimeout(resolve, ms);
    if (signal) signal.addEventListener('abort', () => { clearTimeout(timer); reject(new Error('aborted')); }, { once: true });
  });
}

async function held(text, signal) {
  const file = path.join(options.holdDir, encodeURIComponent(text));
  fs.writeFileSync(`${file}.received`, '');
  while (!fs.existsSync(file)) await wait(10, signal);
}

async function answer(count, { messages, signal, onDelta }) {
  const system = messages[0].content;
  const user = messages[messages.length - 1].content;
  if (options.holdDir && system.startsWith('Translate')) await held(user, signal);
  await wait(options.delayMs || 0, signal);
  if (options.failAt === count) {
    const { ControlError } = require(path.join(__dirname, '..', 'src', 'errors.js'));
    throw new ControlError('error.summary.failed', 'LLM request failed (500)');
  }
  if (options.empty) return { text: '', provider: 'test', model: 'test' };
  if (system.startsWith('Translate')) {
    const language = /into (.+?)\./.exec(system)[1];
    return { text: `[${language}] ${user}`, provider: 'test', model: 'test' };
  }
  if (system.startsWith('You take meeting minutes')) {
    const items = [];
    for (const line of user.split('\n')) {
      const tag = /^\[(S\d+)\]/.exec(line);
      if (!tag || Number(tag[1].slice(1)) % 10 !== 1) continue;
      const words = line.split(': ').slice(1).join(': ');
      const kind = ['decision', 'action', 'conclusion', 'cause'][items.length % 4];
      items.push(kind === 'cause' ? `cause | because ${words} | ${tag[1]} | the delay` : `${kind} | ${words} | ${tag[1]}`);
    }
    return { text: `Here are the items:\n${items.join('\n')}\n`, provider: 'test', model: 'test' };
  }
  if (options.localStream) return localOverview(options.localStream, { messages, signal, onDelta });
  let text = '';
  for (const piece of ['The team ', 'reviewed the plan ', 'and agreed on next steps.']) {
    text += piece;
    if (onDelta) onDelta(piece);
    await wait(5, signal);
  }
  return { text, provider: 'test', model: 'test' };
}

// The overview through the real local-model provider over a fake engine whose partial events
// carry the whole text so far ("whole") or only the change ("delta"); a stop string cuts "END" back
// out, as the engine does. Events come 300 ms apart, so each one makes a draft.
async function localOverview(kind, { messages, signal, onDelta }) {
  const { LocalModel } = require(path.join(__dirname, '..', 'src', 'providers', 'local.js'));
  const final = 'The team reviewed the plan and agreed on next steps.';
  const events = kind === 'whole'
    ? [{ text: 'The team ' }, { text: 'The team reviewed END' }, { text: 'The team reviewed ' }, { text: final }]
    : [{ start: 0, text: 'The team ' }, { start: 9, text: 'reviewed END' }, { start: 18, text: '' }, { start: 18, text: 'the plan and agreed on next steps.' }];
  const worker = {
    available: true,
    async request(type, payload, { onEvent } = {}) {
      if (type !== 'llama.generate') return {};
      for (const event of events) {
        if (payload.emit_partials) onEvent(event);
        await wait(300, signal);
      }
      return { text: final };
    },
  };
  const models = { isInstalled: () => true, loadSpec: () => ({ kind: 'llama-chat', files: ['/fake.gguf'] }) };
  const text = await new LocalModel({ worker, models }).chat({ model: 'fake', messages, signal, onDelta, maxTokens: 64 });
  return { text, provider: 'built-in', model: 'fake' };
}

let count = 0;
require(path.join(__dirname, '..', 'src', 'domains.js')).push({
  name: 'test-providers',
  register(ctx) {
    ctx.services.providers = {
      configured: async () => options.configured !== false,
      async chat(request) {
        count += 1;
        const n = count;
        const started = process.hrtime.bigint();
        const system = request.messages[0].content;
        const user = request.messages[request.messages.length - 1].content;
        try {
          return await answer(n, request);
        } finally {
          const ms = Number(process.hrtime.bigint() - started) / 1e6;
          if (logFile) fs.appendFileSync(logFile, `${JSON.stringify({ n, purpose: request.purpose, system: system.slice(0, 40), chars: user.length, ms })}\n`);
        }
      },
    };
  },
});
