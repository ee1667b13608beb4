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
      const payload = { prompt: promptOf(messages), chat: true, max_tokens: maxTokens, emit_partials: Boolean(onDelta) };
      if (temperature !== undefined) payload.temperature = temperature;
      const result = await this.worker.request('llama.generate', payload, {
        onEvent: (event) => {
          if (onDelta && !expired && !(signal && signal.aborted) && typeof event.text === 'string' && event.text) {
            try { onDelta(event.text); } catch (_) { /* a listener's fault must not end the request */ }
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

module.exports = { LocalModel, promptOf };
