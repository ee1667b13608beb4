'use strict';
// Splits a text stream into lines. Only each new chunk is searched for a line feed and the parts of
// a long line are joined once, so a line of many megabytes costs linear time. A line past the cap
// is dropped; onOversize hears its first few thousand characters.
const HEAD_CHARS = 4096;

class LineSplitter {
  constructor(onLine, { maxLine = Infinity, onOversize = () => {} } = {}) {
    this.onLine = onLine;
    this.maxLine = maxLine;
    this.onOversize = onOversize;
    this.parts = [];
    this.size = 0;
    this.dropping = false;
  }

  // The first characters of the line being collected (the parts, then `more`), for telling
  // whose line was too long.
  head(more = '') {
    let text = '';
    for (const part of this.parts) {
      text += part.slice(0, HEAD_CHARS - text.length);
      if (text.length >= HEAD_CHARS) return text;
    }
    return text + more.slice(0, HEAD_CHARS - text.length);
  }

  push(chunk) {
    let start = 0;
    let index;
    while ((index = chunk.indexOf('\n', start)) >= 0) {
      const tail = chunk.slice(start, index);
      start = index + 1;
      if (this.dropping || this.size + tail.length > this.maxLine) {
        if (!this.dropping) this.onOversize(this.head(tail));
        this.dropping = false;
        this.parts = [];
        this.size = 0;
        continue;
      }
      const line = this.parts.length ? this.parts.join('') + tail : tail;
      this.parts = [];
      this.size = 0;
      this.onLine(line);
    }
    if (start < chunk.length && !this.dropping) {
      this.parts.push(chunk.slice(start));
      this.size += chunk.length - start;
      if (this.size > this.maxLine) {
        const head = this.head();
        this.dropping = true;
        this.parts = [];
        this.size = 0;
        this.onOversize(head);
      }
    }
  }

  // The unfinished last line, if any.
  end() {
    const rest = this.dropping ? '' : this.parts.join('');
    this.parts = [];
    this.size = 0;
    this.dropping = false;
    if (rest.length) this.onLine(rest);
  }
}

// Calls onValue with each JSON line of a child's output.
function onJsonLines(stream, onValue, onBadLine = () => {}) {
  const splitter = new LineSplitter((line) => {
    if (!line.trim()) return;
    let value;
    try { value = JSON.parse(line); } catch (_) { onBadLine(line); return; }
    onValue(value);
  });
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => splitter.push(chunk));
}

module.exports = { onJsonLines, LineSplitter };
