'use strict';
// The control pipe with the host: JSON lines on standard input and output. Every request gets
// exactly one reply with its "id"; business failures travel as control error objects inside a
// successful reply; native calls are promises keyed by their "native" number; events go out
// with or without a target window. Standard input ending is the only way the service ends.
const { controlErrorObject, ControlError, INTERNAL } = require('./errors');
const { LineSplitter } = require('./workers/lines');

const MAX_LINE = 64 * 1024 * 1024;
const MAX_DEPTH = 256;

function depthOf(value) {
  // Iterative so that a hostile nesting cannot overflow the stack.
  let max = 0;
  const stack = [[value, 1]];
  while (stack.length) {
    const [item, depth] = stack.pop();
    if (item === null || typeof item !== 'object') continue;
    if (depth > max) max = depth;
    if (max > MAX_DEPTH) return max;
    for (const child of Array.isArray(item) ? item : Object.values(item)) stack.push([child, depth + 1]);
  }
  return max;
}

class HostPipe {
  constructor({ input = process.stdin, output = process.stdout, registry, log = () => {} }) {
    this.input = input;
    this.output = output;
    this.registry = registry;
    this.log = log;
    this.nextNative = 1;
    this.pendingNative = new Map();
    this.lines = new LineSplitter((line) => this.handleLine(line), {
      maxLine: MAX_LINE,
      onOversize: () => this.log('dropping an oversized line from the host'),
    });
    this.closed = false;
    this.inFlight = new Set();
    this.workArea = null;
  }

  start() {
    this.input.setEncoding('utf8');
    this.input.on('data', (chunk) => this.onData(chunk));
    return new Promise((resolve) => {
      this.input.on('end', resolve);
      this.input.on('close', resolve);
      this.input.on('error', resolve);
    }).then(() => this.onEnd());
  }

  onData(chunk) { this.lines.push(chunk); }

  onEnd() {
    if (this.closed) return;
    this.lines.end();
    this.closed = true;
    for (const [, pending] of this.pendingNative) pending.reject(new Error('host closed'));
    this.pendingNative.clear();
  }

  write(value) {
    if (this.closed && !this.output.writable) return;
    try {
      this.output.write(JSON.stringify(value) + '\n');
    } catch (error) {
      this.log(`could not write to the host: ${error.message}`);
    }
  }

  handleLine(line) {
    if (!line.trim()) return;
    let message;
    try {
      message = JSON.parse(line);
    } catch (error) {
      this.log(`unreadable line from the host: ${error.message}`);
      return;
    }
    if (message === null || typeof message !== 'object' || Array.isArray(message)) return;
    if (depthOf(message) > MAX_DEPTH) {
      this.log('refusing a line nested too deeply');
      if (Object.hasOwn(message, 'id') && typeof message.channel === 'string') {
        this.write({ id: message.id, error: 'request nested too deeply' });
      }
      return;
    }
    if (Object.hasOwn(message, 'native')) return this.onNativeReply(message);
    if (typeof message.host === 'string') return this.onHostNotification(message);
    if (Object.hasOwn(message, 'id') && typeof message.channel === 'string') return this.onRequest(message);
    this.log('ignoring a line of unknown shape from the host');
  }

  onRequest(message) {
    const { id, channel } = message;
    const request = { id, label: typeof message.label === 'string' ? message.label : 'host', channel };
    const handler = this.registry.lookup(channel);
    if (!handler) {
      this.write({ id, result: controlErrorObject(new ControlError('error.unknown_channel', `Unknown channel: ${channel}`)) });
      return;
    }
    const task = (async () => {
      try {
        const result = await handler(message.payload === undefined ? {} : message.payload, request);
        this.write({ id, result: result === undefined ? null : result });
      } catch (error) {
        if (!(error instanceof ControlError)) {
          this.log(`channel ${channel} failed: ${(error && error.stack) || error}`);
        }
        const object = controlErrorObject(error);
        if (object.__murlex_error.code === INTERNAL) object.__murlex_error.channel = channel;
        this.write({ id, result: object });
      }
    })();
    this.inFlight.add(task);
    task.finally(() => this.inFlight.delete(task));
  }

  onHostNotification(message) {
    if (message.host === 'work-area' || message.host === 'workarea') this.workArea = message;
    for (const handler of this.registry.hostHandlersFor(message.host)) {
      Promise.resolve()
        .then(() => handler(message))
        .catch((error) => this.log(`host notification ${message.host} failed: ${(error && error.stack) || error}`));
    }
  }

  onNativeReply(message) {
    const pending = this.pendingNative.get(message.native);
    if (!pending) return;
    this.pendingNative.delete(message.native);
    if (Object.hasOwn(message, 'error')) {
      const error = new Error(typeof message.error === 'string' ? message.error : JSON.stringify(message.error));
      error.native = message.error;
      pending.reject(error);
    } else {
      pending.resolve(message.result);
    }
  }

  // A native method of the host; resolves with its result, rejects with its error message.
  native(method, args = {}) {
    if (this.closed) return Promise.reject(new Error('host closed'));
    const native = this.nextNative++;
    return new Promise((resolve, reject) => {
      this.pendingNative.set(native, { resolve, reject });
      this.write({ native, method, args });
    });
  }

  // The outcome of a native request written before this pipe existed, under its "native" value.
  expectNative(native) {
    return new Promise((resolve, reject) => this.pendingNative.set(native, { resolve, reject }));
  }

  emit(type, payload = {}, target) {
    const line = { event: { type, payload } };
    if (target) line.target = target;
    this.write(line);
  }

  async drain() {
    await Promise.allSettled(Array.from(this.inFlight));
  }
}

module.exports = { HostPipe, depthOf };
