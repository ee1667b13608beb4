'use strict';
// The control pipe with the host: JSON lines on standard input and output. Every request gets
// exactly one reply with its "id"; business failures travel as control error objects inside a
// successful reply; native calls are promises keyed by their "native" number; events go out
// with or without a target window. The service ends when the host's pipe closes: its standard
// input ends, or a write to its standard output fails (the host is gone: EPIPE, EIO).
const { controlErrorObject, ControlError, NativeError, INTERNAL } = require('./errors');
const { LineSplitter } = require('./workers/lines');
const { Composite, serializeParts, carriesRaw, wellFormedJson } = require('./util/raw-json');

const MAX_LINE = 64 * 1024 * 1024;
const MAX_DEPTH = 256;

// The host writes a request's members in name order: "channel", then "id". That is enough to
// answer a request whose line was too long to read.
const REQUEST_HEAD = /^\s*\{\s*"channel"\s*:\s*"(?:[^"\\]|\\.)*"\s*,\s*"id"\s*:\s*(\d{1,20})\s*[,}]/;
const LONE_SURROGATE_ESCAPE = /\\u[dD][89a-fA-F][0-9a-fA-F]{2}/;

// The scalar members of a line's top-level object that the line still carries whole, read from
// its beginning up to where it stops making sense (cut short, a bad value): name -> raw JSON text
// of the value. A value counts only when a "," or "}" follows it, so a number cut short ("id":12
// of "id":123) is never taken. The first of two same names wins.
function completeMembers(line) {
  const found = new Map();
  let i = 0;
  const skip = () => { while (i < line.length && ' \t\r\n'.includes(line[i])) i += 1; };
  // The end of the string that opens at i (just past its closing quote), or -1.
  const stringEnd = (at) => {
    for (let k = at + 1; k < line.length; k += 1) {
      if (line[k] === '\\') k += 1;
      else if (line[k] === '"') return k + 1;
    }
    return -1;
  };
  skip();
  if (line[i] !== '{') return found;
  i += 1;
  for (;;) {
    skip();
    if (line[i] !== '"') return found;
    const nameEnd = stringEnd(i);
    if (nameEnd < 0) return found;
    let name;
    try { name = JSON.parse(line.slice(i, nameEnd)); } catch (_) { return found; }
    i = nameEnd;
    skip();
    if (line[i] !== ':') return found;
    i += 1;
    skip();
    const start = i;
    let scalar = true;
    if (line[i] === '"') {
      i = stringEnd(i);
      if (i < 0) return found;
    } else if (line[i] === '{' || line[i] === '[') {
      scalar = false;
      let depth = 0;
      while (i < line.length) {
        const c = line[i];
        if (c === '"') {
          i = stringEnd(i);
          if (i < 0) return found;
          continue;
        }
        if (c === '{' || c === '[') depth += 1;
        else if (c === '}' || c === ']') depth -= 1;
        i += 1;
        if (depth === 0) break;
      }
      if (depth !== 0) return found;
    } else {
      while (i < line.length && !',} \t\r\n'.includes(line[i])) i += 1;
    }
    const raw = line.slice(start, i);
    skip();
    if (line[i] !== ',' && line[i] !== '}') return found;
    if (scalar && !found.has(name)) found.set(name, raw);
    if (line[i] === '}') return found;
    i += 1;
  }
}

// A request number as the host writes it: a non-negative integer, kept as its text (a number past
// 2^53 must come back digit for digit).
const REQUEST_NUMBER = /^(0|[1-9]\d{0,19})$/;

// The same value with every lone surrogate (which JSON text may spell as "\ud800") replaced by
// U+FFFD, in keys too: such text is not valid UTF-8 and must not reach the store or the pages.
function wellFormed(value, depth = 0) {
  if (typeof value === 'string') return value.toWellFormed();
  if (value === null || typeof value !== 'object' || depth > MAX_DEPTH) return value;
  if (Array.isArray(value)) return value.map((item) => wellFormed(item, depth + 1));
  const out = {};
  for (const [key, item] of Object.entries(value)) out[key.toWellFormed()] = wellFormed(item, depth + 1);
  return out;
}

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

function hostGone(method) {
  return new ControlError('error.host_unavailable', 'host closed', { method });
}

// A request id the service answers: a request number, or a name of up to 200 characters.
const requestId = (id) => (Number.isSafeInteger(id) && id >= 0) || (typeof id === 'string' && id.length > 0 && id.length <= 200);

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
      onOversize: (head) => this.onOversize(head),
    });
    this.closed = false;
    // The host can no longer read us: nothing more is written (nothing piles up in memory).
    this.broken = false;
    this.inFlight = new Set();
    this.workArea = null;
    this.ended = new Promise((resolve) => { this.endPipe = resolve; });
    // A write that failed before this pipe existed (the first line of control.cjs) counts too.
    this.output.on?.('error', (error) => this.onOutputFailed(error));
    if (this.output.errored || this.output.destroyed) this.onOutputFailed(this.output.errored);
  }

  // Resolves once the host's pipe has closed, either way.
  start() {
    this.input.setEncoding('utf8');
    this.input.on('data', (chunk) => this.onData(chunk));
    this.input.on('end', this.endPipe);
    this.input.on('close', this.endPipe);
    this.input.on('error', this.endPipe);
    return this.ended.then(() => this.onEnd());
  }

  // The host's end of our output is gone (it ended or was killed): its input to us may still be
  // held open by someone else, but nobody will read an answer. The service ends as on end of input.
  onOutputFailed(error) {
    if (this.broken) return;
    this.broken = true;
    this.log(`the host stopped reading (${(error && (error.code || error.message)) || 'output closed'}): ending`);
    this.endPipe();
  }

  onData(chunk) { if (!this.broken) this.lines.push(chunk); }

  onEnd() {
    if (this.closed) return;
    if (this.broken) {
      // Lines still arriving have no one to answer to.
      this.input.removeAllListeners('data');
      this.input.pause?.();
    } else {
      this.lines.end();
    }
    this.closed = true;
    for (const [, pending] of this.pendingNative) pending.reject(hostGone(pending.method));
    this.pendingNative.clear();
  }

  // A request line past the size cap still gets its one reply when its id can be read.
  onOversize(head) {
    const match = REQUEST_HEAD.exec(head);
    this.log(`dropping an oversized line from the host${match ? ` (request ${match[1]})` : ''}`);
    if (!match) return;
    const error = controlErrorObject(new ControlError('error.request_too_large', `The request is larger than ${MAX_LINE / 1024 / 1024} MiB`));
    this.writeText(`{"id":${match[1]},"result":${JSON.stringify(error)}}`);
  }

  write(value) {
    let parts;
    try {
      parts = serializeParts(value);
    } catch (error) {
      this.log(`could not write to the host: ${error.message}`);
      return;
    }
    if (parts.length === 1 && typeof parts[0] === 'string') {
      this.writeText(parts[0]);
      return;
    }
    // A line with a long piece read on the reader thread: its bytes go out as they came, between
    // the text around them, in one go so no other line lands inside it.
    if (this.unwritable()) return;
    try {
      this.output.cork?.();
      const last = parts.length - 1;
      parts.forEach((part, at) => this.output.write(at === last && typeof part === 'string' ? `${part}\n` : part));
      if (typeof parts[last] !== 'string') this.output.write('\n');
    } catch (error) {
      this.log(`could not write to the host: ${error.message}`);
    } finally {
      this.output.uncork?.();
    }
  }

  // After the host's end closed nothing is written: a write would only fail again, or wait in
  // memory for a reader that never comes.
  unwritable() {
    return this.broken || this.output.destroyed || (this.closed && !this.output.writable);
  }

  writeText(text) {
    if (this.unwritable()) return;
    try {
      this.output.write(text + '\n');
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
      this.onUnreadable(line, `unreadable line from the host: ${error.message}`);
      return;
    }
    if (message === null || typeof message !== 'object' || Array.isArray(message)) {
      this.log('ignoring a line from the host that is no object');
      return;
    }
    if (depthOf(message) > MAX_DEPTH) {
      this.onUnreadable(line, 'refusing a line nested too deeply', 'The request is nested too deeply');
      return;
    }
    if (LONE_SURROGATE_ESCAPE.test(line)) message = wellFormed(message);
    if (Object.hasOwn(message, 'native')) return this.onNativeReply(message);
    if (typeof message.host === 'string') return this.onHostNotification(message);
    if (Object.hasOwn(message, 'id') && typeof message.channel === 'string') {
      if (!requestId(message.id)) return this.onBadRequestId(message);
      return this.onRequest(message);
    }
    this.onUnreadable(line, 'ignoring a line of unknown shape from the host', 'The request names no channel');
  }

  // A line that cannot be taken as it stands (cut short, not JSON, nested too deeply, no channel)
  // still ends what waits for it when it says whose it is: a host request ("id") is answered with
  // an error, and a native call of ours ("native") fails. A line that says neither is logged and
  // dropped; nothing waits on it.
  onUnreadable(line, why, detail = 'The request line could not be read') {
    const members = completeMembers(line);
    const id = members.get('id');
    if (!members.has('native') && !members.has('host') && id !== undefined && REQUEST_NUMBER.test(id)) {
      this.log(`${why} (request ${id})`);
      const error = controlErrorObject(new ControlError('error.invalid_payload', detail));
      this.writeText(`{"id":${id},"result":${JSON.stringify(error)}}`);
      return;
    }
    if (members.has('native')) {
      let native;
      try { native = JSON.parse(members.get('native')); } catch (_) { native = undefined; }
      const pending = native === undefined ? undefined : this.pendingNative.get(native);
      if (pending) {
        this.log(`${why} (the reply to native call ${members.get('native')}, ${pending.method})`);
        this.pendingNative.delete(native);
        pending.reject(new NativeError(pending.method, 'Invalid Murlex native reply'));
        return;
      }
    }
    this.log(why);
  }

  // The host numbers its requests 0, 1, 2... (a tool between host and service names its own with
  // text): a request whose id is anything else (negative, a fraction, past what a number holds
  // exactly, empty text, another type) reaches no channel. It is logged and answered with an
  // error under the id it gave, which the host may never match.
  onBadRequestId(message) {
    const shown = JSON.stringify(message.id);
    this.log(`refusing request ${shown.slice(0, 40)} on ${String(message.channel).slice(0, 80)}: its id is no request number`);
    const error = controlErrorObject(new ControlError('error.invalid_payload', 'The request id is not a request number'));
    this.write({ id: message.id, result: error });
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
        // A reply read on the store's reader thread arrives as JSON text and goes out as it is.
        this.write(carriesRaw(result) ? new Composite({ id, result }) : { id, result: result === undefined ? null : result });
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
      const error = new NativeError(pending.method, typeof message.error === 'string' ? message.error : JSON.stringify(message.error));
      error.native = message.error;
      pending.reject(error);
    } else {
      pending.resolve(message.result);
    }
  }

  // A native method of the host; resolves with its result, rejects with a NativeError whose
  // message is the host's error text.
  native(method, args = {}) {
    if (this.closed) return Promise.reject(hostGone(method));
    const native = this.nextNative++;
    return new Promise((resolve, reject) => {
      this.pendingNative.set(native, { resolve, reject, method });
      this.write({ native, method, args });
    });
  }

  // The outcome of a native request written before this pipe existed, under its "native" value.
  expectNative(native) {
    return new Promise((resolve, reject) => this.pendingNative.set(native, { resolve, reject }));
  }

  emit(type, payload = {}, target) {
    if (carriesRaw(payload)) {
      this.write(new Composite({ event: new Composite({ type, payload }), target: target || undefined }));
      return;
    }
    const line = { event: { type, payload } };
    if (target) line.target = target;
    this.write(line);
  }

  // Waits for the requests in flight; with `ms`, for that long at most (answers whether all ended).
  async drain(ms) {
    const all = Promise.allSettled(Array.from(this.inFlight)).then(() => true);
    if (ms === undefined) return all;
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(() => resolve(false), ms); });
    try {
      return await Promise.race([all, late]);
    } finally {
      clearTimeout(timer);
    }
  }
}

module.exports = { HostPipe, depthOf, wellFormed, wellFormedJson, completeMembers };
