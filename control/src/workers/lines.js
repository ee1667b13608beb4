'use strict';
// Splits a child's standard output into JSON lines.
function onJsonLines(stream, onValue, onBadLine = () => {}) {
  let buffer = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    buffer += chunk;
    let index;
    while ((index = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, index);
      buffer = buffer.slice(index + 1);
      if (!line.trim()) continue;
      let value;
      try { value = JSON.parse(line); } catch (_) { onBadLine(line); continue; }
      onValue(value);
    }
  });
}

module.exports = { onJsonLines };
