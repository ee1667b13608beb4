#!/usr/bin/env node
// The control service of the start-up benchmark: asks for the main window as soon as the host says
// "ready", and notes when "ready" and the main page's first "app.initialize" request arrive (lines
// "ready <ms>" and "init <ms>", wall clock, appended to MURLEX_BENCH_MARK). Answers nothing else.
'use strict';
const fs = require('fs');
const readline = require('readline');

const now = () => performance.timeOrigin + performance.now();
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  let m;
  try { m = JSON.parse(line); } catch (_) { return; }
  if (m.host === 'ready') {
    fs.appendFileSync(process.env.MURLEX_BENCH_MARK, `ready ${now()}\n`);
    process.stdout.write(JSON.stringify({ native: 'bench', method: 'window.create', args: { label: 'main' } }) + '\n');
  } else if (m.channel === 'app.initialize') {
    fs.appendFileSync(process.env.MURLEX_BENCH_MARK, `init ${now()}\n`);
  }
});
