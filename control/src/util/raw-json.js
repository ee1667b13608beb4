'use strict';
// JSON text made elsewhere (the store's reader thread) that goes into a line unchanged, and the
// writer that puts such pieces into a line without parsing them again.
class RawJson {
  constructor(text) { this.text = text; }
  parse() { return JSON.parse(this.text); }
}

// An object some of whose members (at any depth, through nested Composite) are RawJson.
class Composite {
  constructor(members) { this.members = members; }
}

function serialize(value) {
  if (value instanceof RawJson) return value.text;
  if (value instanceof Composite) {
    const parts = [];
    for (const [key, member] of Object.entries(value.members)) {
      if (member === undefined) continue;
      parts.push(`${JSON.stringify(key)}:${serialize(member)}`);
    }
    return `{${parts.join(',')}}`;
  }
  return JSON.stringify(value);
}

const carriesRaw = (value) => value instanceof RawJson || value instanceof Composite;

module.exports = { RawJson, Composite, serialize, carriesRaw };
