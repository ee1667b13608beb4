'use strict';
// Markdown helpers shared by the contents and the writers: one parser (raw HTML off), and the
// escaping that keeps text from a model, a meeting or a phone from becoming HTML in whatever
// viewer opens an exported Markdown file.

let parser = null;
function markdown() {
  if (!parser) {
    const MarkdownIt = require('markdown-it');
    parser = new MarkdownIt({ html: false, linkify: false, typographer: false });
  }
  return parser;
}

// The zero-based line numbers that lie inside fenced or indented code blocks.
function codeLines(text) {
  const lines = new Set();
  for (const token of markdown().parse(text, {})) {
    if ((token.type === 'fence' || token.type === 'code_block') && token.map) {
      for (let line = token.map[0]; line < token.map[1]; line += 1) lines.add(line);
    }
  }
  return lines;
}

const ENTITY = /^&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/;

// One line outside code blocks: "<" (a tag, a comment, an autolink) and "&" that starts an entity
// are backslash-escaped, so a viewer shows them as written; code spans stay as they are.
function escapeLine(line) {
  let out = '';
  let index = 0;
  while (index < line.length) {
    const char = line[index];
    if (char === '\\') {
      out += line.slice(index, index + 2);
      index += 2;
      continue;
    }
    if (char === '`') {
      let run = 1;
      while (line[index + run] === '`') run += 1;
      const fence = '`'.repeat(run);
      let close = line.indexOf(fence, index + run);
      while (close >= 0 && line[close + run] === '`') {
        let skip = close;
        while (line[skip] === '`') skip += 1;
        close = line.indexOf(fence, skip);
      }
      if (close >= 0) {
        out += line.slice(index, close + run);
        index = close + run;
        continue;
      }
      out += fence;
      index += run;
      continue;
    }
    if (char === '<') out += '\\<';
    else if (char === '&' && ENTITY.test(line.slice(index))) out += '\\&';
    else out += char;
    index += 1;
  }
  return out;
}

// Markdown whose structure (headings, lists, tables, emphasis, links, code) is kept and whose raw
// HTML and entities read as text.
function escapeMarkdownHtml(text) {
  const source = String(text || '').replace(/\r\n?/g, '\n');
  if (!/[<&]/.test(source)) return source;
  const code = codeLines(source);
  return source.split('\n').map((line, index) => (code.has(index) ? line : escapeLine(line))).join('\n');
}

module.exports = { markdown, escapeMarkdownHtml };
