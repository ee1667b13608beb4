'use strict';
// Loaded into the service with node's --require by the summary and translation tests: stands in
// for the language-model provider layer (ctx.services.providers: chat and configured). Its replies
// follow what the service asks for, so a test can check where each claim points:
//   an extraction request ("KIND | statement | tags") -> one item for every tenth transcript line
//     (S1, S11, ...), citing that line's tag, with the line's own words in the statement;
//   an overview request -> a fixed sentence, streamed in pieces through onDelta;
//   a translation request -> "[<language>] " and the text.
// MURLEX_TEST_PROVIDER: {"delayMs": per request, "failAt": n (the n-th request fails),
// "configured": false, "empty": true}; every request is appended to MURLEX_TEST_PROVIDER_LOG with
// the time it took here ("ms").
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

async function answer(count, { messages, signal, onDelta }) {
  const system = messages[0].content;
  const user = messages[messages.length - 1].content;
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
  let text = '';
  for (const piece of ['The team ', 'reviewed the plan ', 'and agreed on next steps.']) {
    text += piece;
    if (onDelta) onDelta(piece);
    await wait(5, signal);
  }
  return { text, provider: 'test', model: 'test' };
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
