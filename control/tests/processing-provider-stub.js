'use strict';
// Loaded into the service with node's --require by the summary and translation tests: stands in
// for the language-model provider layer (ctx.services.providers: chat and configured). Its replies
// follow what the service asks for, so a test can check where each claim points:
//   an extraction request ("KIND | statement | tags") -> one item for every tenth transcript line (S1, S11,
//     ...), citing that line's tag, with the line's own words in the statement;
//   an overview request -> a fixed sentence, streamed in pieces through onDelta;
//   a translation request -> "[<language>] " and the text.
// MURLEX_TEST_PROVIDER: {"delayMs": per request, "failAt": n (the n-th request fails),
// "configured": false, "empty": true}; every request is appended to MURLEX_TEST_PROVIDER_LOG.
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

let count = 0;
require(path.join(__dirname, '..', 'src', 'domains.js')).push({
  name: 'test-providers',
  register(ctx) {
    ctx.services.providers = {
      configured: async () => options.configured !== false,
      async chat({ purpose, messages, signal, onDelta }) {
        count += 1;
        const system = messages[0].content;
        const user = messages[messages.length - 1].content;
        if (logFile) fs.appendFileSync(logFile, `${JSON.stringify({ n: count, purpose, system: system.slice(0, 40), chars: user.length })}\n`);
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
          const lines = user.split('\n').filter((line) => /^\[S\d+\]/.test(line));
          const items = [];
          lines.forEach((line) => {
            const tag = /^\[(S\d+)\]/.exec(line)[1];
            if (Number(tag.slice(1)) % 10 !== 1) return;
            const words = line.split(': ').slice(1).join(': ');
            const kind = ['decision', 'action', 'conclusion', 'cause'][items.length % 4];
            items.push(kind === 'cause' ? `cause | because ${words} | ${tag} | the delay` : `${kind} | ${words} | ${tag}`);
          });
          return { text: `Here are the items:\n${items.join('\n')}\n`, provider: 'test', model: 'test' };
        }
        const pieces = ['The team ', 'reviewed the plan ', 'and agreed on next steps.'];
        let text = '';
        for (const piece of pieces) {
          text += piece;
          if (onDelta) onDelta(piece);
          await wait(5, signal);
        }
        return { text, provider: 'test', model: 'test' };
      },
    };
  },
});
