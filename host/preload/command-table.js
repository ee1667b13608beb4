/*
 * Murlex preload bridge, lower layer (the command table).
 *
 * The host installs three scripts into the top frame of every window, at document start, in this
 * order: platform.js, then this file with the marker comment below replaced by invoke-bridge.js.
 *
 * Contract with the host (WebKitGTK). Two transports; the first one present wins:
 *
 *   Shell interface   window.__MURLEX_SHELL__ = {invoke(command, args), listen(event, handler)},
 *              installed by the host before this script. Requests are
 *                __MURLEX_SHELL__.invoke("desktop_invoke", {channel, payload})
 *              which settles with the result or rejects with the rejection value itself; events
 *              come through listen("murlex:event", handler) as {event, payload: <envelope>}.
 *
 *   Message handler   Without the shell interface: a script message handler with reply named
 *              "desktop_invoke" (webkit_user_content_manager_register_script_message_handler_with_reply):
 *                window.webkit.messageHandlers.desktop_invoke.postMessage({channel, payload})
 *              The body is read with JSON semantics (members whose value is undefined are dropped).
 *              - success: reply with the control service's result as a JSON value (null when the
 *                reply carried none);
 *              - failure: reply with an error message whose text is the JSON document
 *                  {"murlexRejection": <rejection value>}
 *                e.g. {"murlexRejection":"Invalid window command"} or the control service's error
 *                value unchanged. The bridge unwraps it, so the page's promise rejects with exactly
 *                <rejection value>. A rejection that is not such an envelope reaches the page as is.
 *              Events: the host evaluates, in the window's top frame,
 *                window.dispatchEvent(new CustomEvent("murlex:event", {detail: <envelope>}))
 *
 *   In both, <envelope> is the object {"type": string, "payload": any}, and the platform script
 *   platform.js sets window.__MURLEX_PLATFORM__ = "linux" before this file runs (missing: "darwin");
 *   the host's platform script also sets window.__MURLEX_SYSTEM_LOCALE__ (the system's interface
 *   language, one of the pages' eight codes), which the bridge passes on as `systemLocale`.
 *
 * One subscription per document, however many handlers pages register.
 */
(function () {
  "use strict";

  // Frames get nothing: only the window's own document may talk to the host.
  if (window.self !== window.top) return;

  if (typeof Element !== "undefined" && typeof Element.prototype.checkVisibility !== "function") {
    Element.prototype.checkVisibility = function checkVisibility() {
      return this.getClientRects().length > 0;
    };
  }

  const EVENT_NAME = "murlex:event";
  const CAPTION_CHANNEL = "floating-caption:update";
  const NOTE_IMAGE_CHANNEL = "meeting.note-image.save";
  const NOTE_IMAGE_LIMIT = 10 * 1024 * 1024;
  const NOTE_IMAGE_SLICE = 32768;

  const listeners = new Map();
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const invokeHandler = messageHandlers ? messageHandlers.desktop_invoke : undefined;

  function deliver(channel, data) {
    const set = listeners.get(channel);
    if (!set) return;
    for (const listener of Array.from(set)) {
      try {
        listener(null, data);
      } catch (error) {
        console.error("murlex listener failed for " + channel, error);
      }
    }
  }

  function onEnvelope(envelope) {
    if (typeof envelope === "string") {
      try { envelope = JSON.parse(envelope); } catch (_) { return; }
    }
    if (!envelope || typeof envelope !== "object") return;
    if (envelope.type === CAPTION_CHANNEL) deliver(CAPTION_CHANNEL, envelope.payload);
    else deliver(EVENT_NAME, envelope);
  }

  const shellInterface = window.__MURLEX_SHELL__;
  const useShell = Boolean(shellInterface && typeof shellInterface.invoke === "function" && typeof shellInterface.listen === "function");

  const subscription = new Promise((resolve, reject) => {
    try {
      if (useShell) {
        Promise.resolve(shellInterface.listen(EVENT_NAME, (event) => onEnvelope(event && event.payload))).then(() => resolve(), reject);
      } else {
        window.addEventListener(EVENT_NAME, (event) => onEnvelope(event && event.detail));
        resolve();
      }
    } catch (error) {
      reject(error);
    }
  });
  // A failed subscription is reported through every request, not as an unhandled rejection.
  subscription.catch(() => {});

  function unwrapRejection(reason) {
    let text = null;
    if (typeof reason === "string") text = reason;
    else if (reason && typeof reason.message === "string") text = reason.message;
    if (text !== null) {
      try {
        const parsed = JSON.parse(text);
        if (parsed && typeof parsed === "object" && Object.prototype.hasOwnProperty.call(parsed, "murlexRejection")) {
          return parsed.murlexRejection;
        }
      } catch (_) { /* not an envelope */ }
    }
    return reason;
  }

  function isArrayBuffer(value) {
    return Object.prototype.toString.call(value) === "[object ArrayBuffer]";
  }

  function encodeNoteImage(payload) {
    const bytes = payload ? payload.bytes : undefined;
    if (!isArrayBuffer(bytes) || bytes.byteLength > NOTE_IMAGE_LIMIT) {
      throw new Error("Invalid note image data");
    }
    const view = new Uint8Array(bytes);
    let binary = "";
    for (let offset = 0; offset < view.length; offset += NOTE_IMAGE_SLICE) {
      binary += String.fromCharCode.apply(null, view.subarray(offset, offset + NOTE_IMAGE_SLICE));
    }
    return Object.assign({}, payload, { bytes: btoa(binary) });
  }

  function hostInvoke(message) {
    if (useShell) {
      return Promise.resolve()
        .then(() => shellInterface.invoke("desktop_invoke", message))
        .then((result) => (result === undefined ? null : result));
    }
    if (!invokeHandler || typeof invokeHandler.postMessage !== "function") {
      return Promise.reject(new Error("Murlex host bridge unavailable"));
    }
    let pending;
    try {
      pending = Promise.resolve(invokeHandler.postMessage(message));
    } catch (error) {
      return Promise.reject(unwrapRejection(error));
    }
    return pending.then(
      (result) => (result === undefined ? null : result),
      (reason) => { throw unwrapRejection(reason); },
    );
  }

  const ipcRenderer = {
    invoke(channel, payload) {
      return subscription.then(() => {
        const body = channel === NOTE_IMAGE_CHANNEL ? encodeNoteImage(payload) : payload;
        return hostInvoke({ channel, payload: body });
      });
    },
    on(name, fn) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(fn);
    },
    removeListener(name, fn) {
      const set = listeners.get(name);
      if (!set) return;
      set.delete(fn);
      if (set.size === 0) listeners.delete(name);
    },
  };

  const webUtils = {
    getPathForFile(file) {
      return typeof file === "string" ? file : undefined;
    },
  };

  const process = {
    platform: window.__MURLEX_PLATFORM__ || "darwin",
  };

  function controlErrorOf(result) {
    if (!result || typeof result !== "object" || !result.__murlex_error) return null;
    const info = result.__murlex_error;
    return info && typeof info === "object" ? info : { code: info };
  }

  // Native-audio failures carry only their detail: the recording client shows it as is.
  function nativeAudioMethod(channel) {
    return (payload = {}) => ipcRenderer.invoke(channel, payload).then((result) => {
      const info = controlErrorOf(result);
      if (info) throw new Error(info.detail != null ? String(info.detail) : String(info.code ?? ""));
      return result;
    });
  }

  const nativeAudio = {
    devices: nativeAudioMethod("native-audio.devices"),
    prepare: nativeAudioMethod("native-audio.prepare"),
    start: nativeAudioMethod("native-audio.start"),
    pause: nativeAudioMethod("native-audio.pause"),
    stop: nativeAudioMethod("native-audio.stop"),
  };

  const contextBridge = {
    exposeInMainWorld(name, api) {
      window[name] = Object.freeze(Object.assign({}, api, { nativeAudio }));
    },
  };

  /* MURLEX_PRELOAD */
})();
