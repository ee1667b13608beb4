'use strict';
// JSON text made elsewhere (the store's reader thread) that goes into a line unchanged, and the
// writer that puts such pieces into a line without parsing them again.

// A piece of JSON text, held as a string or as its UTF-8 bytes (a reply read on the reader thread
// comes as bytes, so the service's thread neither copies nor encodes a whole library).
class RawJson {
  constructor(text) {
    if (typeof text === 'string') { this.string = text; this.bytes = null; } else { this.string = null; this.bytes = text; }
  }

  get text() {
    if (this.string === null) this.string = Buffer.from(this.bytes.buffer, this.bytes.byteOffset, this.bytes.byteLength).toString('utf8');
    return this.string;
  }

  parse() { return JSON.parse(this.text); }
}

// An object some of whose members (at any depth, through nested Composite) are RawJson.
class Composite {
  constructor(members) { this.members = members; }
}

// JSON text whose strings hold no lone surrogate: JSON.stringify writes each one as a "\udxxx"
// escape (and a pair as the character itself), which the host would refuse.
function wellFormedJson(text) {
  if (!text.includes('\\ud')) return text;
  return text.replace(/\\\\|\\ud[89a-f][0-9a-f]{2}/g, (match) => (match.length === 2 ? match : '\\ufffd'));
}

// The line's text in order: strings (well-formed JSON text) and, for a RawJson held as bytes, its
// bytes as they are. Strings next to each other are joined.
function serializeParts(value) {
  const parts = [];
  let text = '';
  const visit = (item) => {
    if (item instanceof RawJson) {
      if (item.string !== null) { text += wellFormedJson(item.string); return; }
      if (text) parts.push(text);
      text = '';
      parts.push(item.bytes);
      return;
    }
    if (item instanceof Composite) {
      text += '{';
      let first = true;
      for (const [key, member] of Object.entries(item.members)) {
        if (member === undefined) continue;
        text += `${first ? '' : ','}${JSON.stringify(key)}:`;
        first = false;
        visit(member);
      }
      text += '}';
      return;
    }
    const json = JSON.stringify(item);
    text += json === undefined ? 'null' : wellFormedJson(json);
  };
  visit(value);
  if (text || !parts.length) parts.push(text);
  return parts;
}

const carriesRaw = (value) => value instanceof RawJson || value instanceof Composite;

module.exports = { RawJson, Composite, serializeParts, carriesRaw, wellFormedJson };
