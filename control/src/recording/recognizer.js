'use strict';
// The recognition model on the shared speech engine. The engine holds one recognizer, and other
// work (imports, refinement) may load another between two of our clips, so a load and the decode
// that needs it run together under one lock kept on the worker, and the model is reloaded when the
// engine restarted or someone else loaded theirs.
const os = require('node:os');

function withWorkerLock(worker, fn) {
  const previous = worker.asrLock || Promise.resolve();
  const run = previous.then(fn, fn);
  worker.asrLock = run.catch(() => {});
  return run;
}

class Recognizer {
  constructor(worker, model, { hotwords = [] } = {}) {
    this.worker = worker;
    this.model = model;
    this.hotwords = hotwords;
    this.maxSpeechSeconds = 20;
    this.key = JSON.stringify([model.path, model.kind, model.language, model.files || [], hotwords]);
  }

  async loadLocked() {
    const loaded = this.worker.asrLoaded;
    if (loaded && loaded.key === this.key && loaded.generation === this.worker.processGeneration && loaded.generation !== 0) return;
    this.worker.asrLoaded = null;
    const result = await this.worker.request('asr.load', {
      path: this.model.path,
      kind: this.model.kind,
      language: this.model.language || 'auto',
      files: this.model.files || [],
      hotwords: this.hotwords,
      threads: Math.max(1, Math.min(4, Math.floor(os.cpus().length / 2))),
    });
    if (result && Number.isFinite(result.max_speech_seconds)) this.maxSpeechSeconds = result.max_speech_seconds;
    this.worker.asrLoaded = { key: this.key, generation: this.worker.processGeneration };
  }

  load() { return withWorkerLock(this.worker, () => this.loadLocked()); }

  // {text, words} of a clip of 16 kHz mono PCM16.
  decode(pcm) {
    return withWorkerLock(this.worker, async () => {
      await this.loadLocked();
      const result = await this.worker.request('asr.decode', { sample_rate: 16000, pcm: pcm.toString('base64') });
      return {
        text: typeof result?.text === 'string' ? result.text.trim() : '',
        words: Array.isArray(result?.words) ? result.words : [],
      };
    });
  }
}

module.exports = { Recognizer, withWorkerLock };
