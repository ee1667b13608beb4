'use strict';
// The one registry of channels and host notification handlers. Each domain module registers its
// own; a name registered twice is refused at start-up rather than silently replaced.
class ChannelRegistry {
  constructor() {
    this.channels = new Map();
    this.hostHandlers = new Map();
  }

  // handler(payload, request) -> result (or a promise); request = {id, label, channel}.
  // Names are dotted lower-case words, except the bridge's one camel-case "shell.showItem".
  handle(name, handler) {
    if (typeof name !== 'string' || !/^[a-z][a-z0-9-]*(\.[a-z0-9-]+|\.[a-z][a-zA-Z0-9]*)+$/.test(name)) {
      throw new Error(`bad channel name: ${name}`);
    }
    if (this.channels.has(name)) throw new Error(`channel registered twice: ${name}`);
    if (typeof handler !== 'function') throw new Error(`handler of ${name} is not a function`);
    this.channels.set(name, handler);
  }

  lookup(name) { return this.channels.get(name); }

  // Host notifications ({"host": name, ...}) are never answered; several handlers may listen.
  onHost(name, handler) {
    if (!this.hostHandlers.has(name)) this.hostHandlers.set(name, []);
    this.hostHandlers.get(name).push(handler);
  }

  hostHandlersFor(name) { return this.hostHandlers.get(name) || []; }

  names() { return Array.from(this.channels.keys()).sort(); }
}

module.exports = { ChannelRegistry };
