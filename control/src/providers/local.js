'use strict';
// The local chat model: "llama.load" then "llama.generate" on the language-model engine process.
// Load and generate run as one step under a lock, so that two features using different models
// never generate with each other's model. The engine cannot stop a generation half-way: a caller
// that gives up, or whose deadline passes, is answered at once while the engine finishes on its
// own; a request whose deadline passed while it waited for its turn never starts.
const os = require('node:os');
const { ControlError } = require('../errors');

const FAILED = 'error.summary.failed';
const DEFAULT_CONTEXT = 8192;

function defaultThreads() {
  const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
  return Math.max(1, Math.min(8, Math.floor(cores / 2) || 1));
}

// The engine takes one user turn: system text first, then the turns in order.
function promptOf(messages) {
  return messages.map((message) => message.content).filter((text) => text && text.trim()).join('\n\n');
}

// The text so far of a generation, from its partial events. An event either carries the whole text
// so far ({text}) or, when the request asked for deltas, what replaces the text from a UTF-8 byte
// offset on ({start, text}: nearly always the end, so it is an addition; a stop string that
// completes cuts back). take() answers the text added at the end, '' when the text was cut back
// (the caller then reads `text`), or null when the event changes nothing.
class PartialText {
  constructor() { this.text = ''; this.bytes = 0; }

  take(event) {
    if (!event || typeof event.text !== 'string') return null;
    let next;
    if (Number.isInteger(event.start) && event.start >= 0) {
      if (event.start === this.bytes) {
        if (!event.text) return null;
        this.text += event.text;
        this.bytes += Buffer.byteLength(event.text);
        return event.text;
      }
      next = Buffer.from(this.text).subarray(0, Math.min(event.start, this.bytes)).toString() + event.text;
    } else {
      next = event.text;
      if (next.length >= this.text.length && next.startsWith(this.text)) {
        const added = next.slice(this.text.length);
        if (!added) return null;
        this.text = next;
        this.bytes += Buffer.byteLength(added);
        return added;
      }
    }
    if (next === this.text) return null;
    const grows = next.startsWith(this.text);
    const added = grows ? next.slice(this.text.length) : '';
    this.text = next;
    this.bytes = Buffer.byteLength(next);
    return added;
  }
}

class LocalModel {
  constructor({ worker, models, log = () => {}, threads = defaultThreads() }) {
    this.worker = worker;
    this.threads = threads;
    this.models = models;
    this.log = log;
    this.chain = Promise.resolve();
  }

  modelFile(modelId) {
    if (!this.models || !this.models.isInstalled(modelId)) {
      throw new ControlError(FAILED, `Local chat model not installed: ${modelId}`, { reason: 'model_missing', model_id: modelId });
    }
    const load = this.models.loadSpec(modelId);
    if (load.kind !== 'llama-chat') {
      throw new ControlError(FAILED, `Not a chat model: ${modelId}`, { reason: 'model_missing', model_id: modelId });
    }
    return load.files[0];
  }

  chat({ model, messages, maxTokens, temperature, signal, onDelta, timeoutMs = 0, contextSize = DEFAULT_CONTEXT }) {
    if (!this.worker || !this.worker.available) {
      return Promise.reject(new ControlError(FAILED, 'The inference engine is not installed', { reason: 'local' }));
    }
    let file;
    try {
      file = this.modelFile(model);
    } catch (error) {
      return Promise.reject(error);
    }
    const cancelled = () => new ControlError(FAILED, 'LLM request failed (cancelled)', { reason: 'cancelled' });
    const timedOut = () => new ControlError(FAILED, 'LLM request failed (timeout)', { reason: 'timeout' });
    if (signal && signal.aborted) return Promise.reject(cancelled());
    let expired = false;

    const run = async () => {
      if (signal && signal.aborted) throw cancelled();
      if (expired) throw timedOut();
      await this.worker.request('llama.load', { path: file, context_size: contextSize, threads: this.threads });
      if (signal && signal.aborted) throw cancelled();
      if (expired) throw timedOut();
      // "partial_delta": each event carries only what changed since the one before, so the
      // events of a long answer stay linear in its length on the pipe.
      const payload = { prompt: promptOf(messages), chat: true, max_tokens: maxTokens, emit_partials: Boolean(onDelta), partial_delta: Boolean(onDelta) };
      if (temperature !== undefined) payload.temperature = temperature;
      const partial = new PartialText();
      const result = await this.worker.request('llama.generate', payload, {
        onEvent: (event) => {
          const delta = partial.take(event);
          if (onDelta && delta !== null && !expired && !(signal && signal.aborted)) {
            try { onDelta(delta, partial.text); } catch (_) { /* a listener's fault must not end the request */ }
          }
        },
      });
      return result && typeof result.text === 'string' ? result.text : '';
    };
    const step = this.chain.then(run, run);
    this.chain = step.catch(() => {});
    const answered = step.catch((error) => {
      if (error instanceof ControlError) throw error;
      throw new ControlError(FAILED, `Local model failed: ${error.message}`, { reason: 'local' });
    });
    if (!signal && !(timeoutMs > 0)) return answered;
    return new Promise((resolve, reject) => {
      const onAbort = () => reject(cancelled());
      const timer = timeoutMs > 0 ? setTimeout(() => { expired = true; reject(timedOut()); }, timeoutMs) : null;
      if (signal) signal.addEventListener('abort', onAbort, { once: true });
      answered.then(resolve, reject).finally(() => {
        clearTimeout(timer);
        if (signal) signal.removeEventListener('abort', onAbort);
      });
    });
  }
}

module.exports = { LocalModel, PartialText, promptOf };
