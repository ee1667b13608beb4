// A stand-in for the host side of the bridge. Runs in a page (as an init script) or in a node vm
// context. It answers "desktop_invoke" from per-channel fixtures, applies the host's per-window
// allow-list, records every request that reaches the control side, and pushes "murlex:event".
// Configuration comes from window.__fakeShellConfig = {label, fixtures, shellInterface}: with
// shellInterface the host's page-side shell interface (window.__MURLEX_SHELL__) is the transport,
// otherwise the "desktop_invoke" script message handler and the DOM event.
(function installFakeShell() {
  if (window.self !== window.top) return;
  const config = window.__fakeShellConfig || {};
  const label = config.label || "main";
  const fixtures = Object.assign({}, config.fixtures || {});
  const requests = [];
  const held = new Map();

  const ALLOW = {
    "meeting-prompt": ["desktop.meeting-prompt"],
    "floating-caption": ["floating-caption.move", "floating-caption.set-always-on-top", "floating-caption.close"],
    "recording-capsule": ["desktop.state", "desktop.move", "desktop.show", "desktop.expand", "desktop.action", "meeting.note-image.save"],
  };

  function allowed(channel) {
    if (typeof channel !== "string") return false;
    if (channel.startsWith("host.") || channel === "meeting.audio") return false;
    if (label === "main") return true;
    return (ALLOW[label] || []).includes(channel);
  }

  // Failures travel as {rejected: value} inside this file and take each transport's form at the end.
  function rejectWith(value) {
    return Promise.reject({ rejected: value });
  }

  function answer(fixture) {
    if (!fixture) return Promise.resolve(null);
    const settle = () => (Object.prototype.hasOwnProperty.call(fixture, "reject")
      ? rejectWith(fixture.reject)
      : Promise.resolve(fixture.result === undefined ? null : JSON.parse(JSON.stringify(fixture.result))));
    if (fixture.delayMs) return new Promise((resolve) => setTimeout(resolve, fixture.delayMs)).then(settle);
    return settle();
  }

  function postMessage(message) {
    // The host reads the body with JSON semantics.
    const body = JSON.parse(JSON.stringify(message === undefined ? null : message));
    const channel = body && body.channel;
    if (!allowed(channel)) return rejectWith("Invalid window command");
    const payload = body && Object.prototype.hasOwnProperty.call(body, "payload") ? body.payload : null;
    requests.push({ channel, payload });
    let fixture = fixtures[channel];
    if (Array.isArray(fixture)) fixture = fixture.length > 1 ? fixture.shift() : fixture[0];
    if (fixture && fixture.hold) {
      return new Promise((resolve) => {
        if (!held.has(channel)) held.set(channel, []);
        held.get(channel).push(resolve);
      }).then(answer);
    }
    return answer(fixture);
  }

  const shellListeners = new Map();
  if (config.shellInterface) {
    window.__MURLEX_SHELL__ = Object.freeze({
      invoke(command, args) {
        if (command !== "desktop_invoke") return Promise.reject("Unknown command: " + command);
        return postMessage(args).catch((failure) => { throw failure.rejected; });
      },
      listen(event, handler) {
        if (!shellListeners.has(event)) shellListeners.set(event, new Set());
        shellListeners.get(event).add(handler);
        return Promise.resolve(() => shellListeners.get(event).delete(handler));
      },
      dispatch(event, payload) {
        for (const handler of Array.from(shellListeners.get(event) || [])) handler({ event, payload });
      },
    });
  } else {
    // The host answers a failure with an error message holding {"murlexRejection": value}.
    window.webkit = window.webkit || {};
    window.webkit.messageHandlers = window.webkit.messageHandlers || {};
    window.webkit.messageHandlers.desktop_invoke = {
      postMessage(message) {
        return postMessage(message).catch((failure) => {
          throw new Error(JSON.stringify({ murlexRejection: failure.rejected }));
        });
      },
    };
  }

  window.__fakeShell = {
    label,
    requests,
    setFixture(channel, fixture) { fixtures[channel] = fixture; },
    release(channel, fixture) {
      const waiting = held.get(channel) || [];
      const resolve = waiting.shift();
      if (resolve) resolve(fixture || {});
      return Boolean(resolve);
    },
    heldCount(channel) { return (held.get(channel) || []).length; },
    push(type, payload) {
      if (config.shellInterface) window.__MURLEX_SHELL__.dispatch("murlex:event", { type, payload });
      else window.dispatchEvent(new CustomEvent("murlex:event", { detail: { type, payload } }));
    },
    channels() { return requests.map((request) => request.channel); },
  };
})();
