'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { LineSplitter } = require('../src/workers/lines');

test('lines split across chunks, oversized lines dropped whole, the last unfinished line kept', () => {
  const cases = [
    [['a\nb', 'c\n', '\n'], ['a', 'bc', '']],
    [['{"x":', '1}', '\n{"y":2}\n'], ['{"x":1}', '{"y":2}']],
    [['0123456789', 'abc\nok\n'], ['ok'], 12],
    [['0123456789abc', 'def\nok\n'], ['ok'], 12],
    [['tail without end'], ['tail without end']],
  ];
  for (const [chunks, expected, maxLine] of cases) {
    const seen = [];
    let oversize = 0;
    const splitter = new LineSplitter((line) => seen.push(line), { maxLine, onOversize: () => { oversize += 1; } });
    for (const chunk of chunks) splitter.push(chunk);
    splitter.end();
    assert.deepEqual(seen, expected, JSON.stringify(chunks));
    assert.equal(oversize, maxLine ? 1 : 0);
  }
});
