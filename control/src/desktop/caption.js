'use strict';
// The caption window's state as the service keeps it. The main window sends its own messages
// (a committed live line, a playback line, a pending or finished translation, theme, locale);
// each one is applied here and the window receives the whole state, so a window that was
// reloaded or opened late is always in step with one message.
const TEXT_LIMIT = 20000;

const clip = (value) => (typeof value === 'string' ? value.slice(0, TEXT_LIMIT) : '');
const idOf = (value) => (typeof value === 'string' || typeof value === 'number' ? String(value) : null);

class CaptionMirror {
  constructor() {
    this.reset();
    this.theme = null;
    this.locale = null;
  }

  reset() {
    this.lastFinalized = { segmentId: null, text: '', translation: null };
    this.current = { segmentId: null, text: '', isRefined: false, translation: null };
    this.pending = null;
  }

  // Applies one message from the main window. Returns false for a message of no known form.
  apply(message) {
    if (!message || typeof message !== 'object' || Array.isArray(message)) return false;
    let known = false;
    if (message.theme === 'light' || message.theme === 'dark') { this.theme = message.theme; known = true; }
    if (typeof message.locale === 'string' && message.locale.length <= 16) { this.locale = message.locale; known = true; }
    const segmentId = idOf(message.segmentId);
    if (segmentId === null) return known;
    if (message.translationPending === true) {
      this.pending = segmentId;
      return true;
    }
    if (typeof message.text === 'string') {
      const text = clip(message.text);
      const translation = Object.hasOwn(message, 'translation') ? (message.translation === null ? null : clip(message.translation)) : undefined;
      if (message.updateFinalized) {
        // A committed live line: it is the newest final sentence. The line in progress goes away
        // when it is that same segment (the page asks for it with clearCurrentIfMatch).
        const same = this.lastFinalized.segmentId === segmentId;
        this.lastFinalized = {
          segmentId,
          text,
          translation: translation !== undefined ? translation : (same ? this.lastFinalized.translation : null),
        };
        if (message.clearCurrentIfMatch && this.current.segmentId === segmentId) {
          this.current = { segmentId: null, text: '', isRefined: false, translation: null };
        }
        if (this.current.segmentId === segmentId && !message.clearCurrentIfMatch) this.current.text = text;
      } else {
        // A line shown on its own (playback): no final line above it.
        this.lastFinalized = { segmentId: null, text: '', translation: null };
        this.current = { segmentId, text, isRefined: message.isRefined === true, translation: translation === undefined ? null : translation };
      }
      return true;
    }
    if (Object.hasOwn(message, 'translation')) {
      const translation = message.translation === null ? null : clip(message.translation);
      if (this.current.segmentId === segmentId) this.current.translation = translation;
      else if (this.lastFinalized.segmentId === segmentId) this.lastFinalized.translation = translation;
      if (this.pending === segmentId) this.pending = null;
      return true;
    }
    return known;
  }

  // The full-state caption message.
  message() {
    const pending = { segmentId: this.pending };
    const out = {
      lastFinalized: { ...this.lastFinalized },
      current: { ...this.current },
      pendingTranslation: pending,
      translationPending: pending,
    };
    if (this.theme) out.theme = this.theme;
    if (this.locale) out.locale = this.locale;
    return out;
  }
}

module.exports = { CaptionMirror };
