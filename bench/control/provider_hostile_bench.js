// Printed figures, never pass/fail: how fast the control pipe answers ("workspace.list", a cheap
// request) while "summary.test" talks to a language-model service that misbehaves:
//   quiet          no provider request running (the floor)
//   no-breaks      an answer streamed as one endless line (64 KiB writes, no line break)
//   keep-alive     a stream of nothing but keep-alive comment lines, as fast as the socket takes them
//   tiny-chunks    a valid answer sent one byte per write
// For each: the pipe's answer time (median, p99, max), how long the provider request lasted and
// how it ended, and the service's peak resident memory. Arguments pick some of the cases.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const { FakeHost, tempDir } = require('../../control/tests/fake-host');
const { startFakeProvider } = require('../../control/tests/fake-provider');

const WINDOW_MS = 8000;
const TIMEOUT_SECONDS = 10;

const pct = (values, q) => values.slice().sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];

function rssOf(pid) {
  try {
    const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
    return Number(line.replace(/\D+/g, '')) / 1024;
  } catch (_) { return 0; }
}

function drained(res) {
  return new Promise((resolve) => {
    const done = () => { res.off('drain', done); res.off('close', done); resolve(); };
    res.on('drain', done);
    res.on('close', done);
  });
}

const hostile = {
  'no-breaks': async (res, isClosed) => {
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    res.write('data: {"choices":[{"delta":{"content":"');
    const piece = 'x'.repeat(64 * 1024);
    while (!isClosed()) {
      if (!res.write(piece)) await drained(res);
    }
  },
  'keep-alive': async (res, isClosed) => {
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    const batch = ': keep-alive\n\n'.repeat(4096);
    while (!isClosed()) {
      if (!res.write(batch)) await drained(res);
    }
  },
  'tiny-chunks': async (res, isClosed) => {
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    const events = [];
    for (let i = 0; i < 2000; i += 1) events.push(`data: ${JSON.stringify({ choices: [{ delta: { content: 'word ' } }] })}\n\n`);
    const text = events.join('') + 'data: [DONE]\n\n';
    for (let i = 0; i < text.length && !isClosed(); i += 1) {
      if (!res.write(text[i])) await drained(res);
      if (i % 256 === 0) await new Promise((resolve) => setImmediate(resolve));
    }
    res.end();
  },
};

async function run(kind) {
  const provider = await startFakeProvider();
  const host = new FakeHost({ dataDir: tempDir() });
  try {
    await host.request('settings.advanced.save', { settings: { llm: { timeout_seconds: TIMEOUT_SECONDS } } });
    const ref = `summary-${crypto.randomUUID()}`;
    await host.request('summary.config.save', { provider: 'custom-openai', providers: { 'custom-openai': { model: 'm', endpoint: provider.url, keyReference: ref } }, apiKey: 'sk-bench-1234' });
    let outcome = 'none';
    let lasted = 0;
    let running = false;
    if (hostile[kind]) {
      provider.respond = () => ({ raw: hostile[kind] });
      const started = performance.now();
      running = true;
      host.raw('summary.test', { provider: 'custom-openai', endpoint: provider.url, model: 'm', key_reference: ref }).then((reply) => {
        running = false;
        lasted = performance.now() - started;
        const error = reply.result && reply.result.__murlex_error;
        outcome = error ? error.detail : 'answered';
      });
    }
    const times = [];
    let peak = 0;
    const until = performance.now() + WINDOW_MS;
    while (performance.now() < until || running) {
      const t0 = performance.now();
      await host.request('workspace.list');
      times.push(performance.now() - t0);
      peak = Math.max(peak, rssOf(host.child.pid));
      await new Promise((resolve) => setTimeout(resolve, 20));
      if (performance.now() > until + TIMEOUT_SECONDS * 1000 * 3) break;
    }
    const provider_ = hostile[kind] ? `; provider request ended after ${(lasted / 1000).toFixed(1)} s: ${outcome}` : '';
    console.log(`${kind.padEnd(12)} pipe answer median ${pct(times, 0.5).toFixed(1)} ms, p99 ${pct(times, 0.99).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms (n=${times.length}); service peak RSS ${peak.toFixed(0)} MB${provider_}`);
  } finally {
    await host.close();
    await provider.close();
    fs.rmSync(host.dataDir, { recursive: true, force: true });
  }
}

(async () => {
  console.log(`control pipe while a language-model service misbehaves (AI timeout ${TIMEOUT_SECONDS} s, window ${WINDOW_MS / 1000} s)`);
  const kinds = process.argv.slice(2).length ? process.argv.slice(2) : ['quiet', 'no-breaks', 'keep-alive', 'tiny-chunks'];
  for (const kind of kinds) await run(kind);
})().catch((error) => { console.error(error); process.exit(1); });
