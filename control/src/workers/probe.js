'use strict';
// The CPU probe answers by exit code alone: 0 when AVX2 code can run, 1 when it cannot. Anything
// else (missing program, killed, another code) counts as "cannot" with the reason kept, so the
// engine's local language model is never started on a machine that would crash it.
const { spawn } = require('node:child_process');
const children = require('./children');

function runProbe(program, { timeoutMs = 10000 } = {}) {
  if (!program) return Promise.resolve({ avx2: false, reason: 'The CPU probe is not installed' });
  return new Promise((resolve) => {
    let done = false;
    const finish = (value) => { if (!done) { done = true; clearTimeout(timer); resolve(value); } };
    const child = children.track(spawn(program, [], { stdio: 'ignore' }));
    const timer = setTimeout(() => { child.kill('SIGKILL'); finish({ avx2: false, reason: 'The CPU probe timed out' }); }, timeoutMs);
    child.on('error', (error) => finish({ avx2: false, reason: `The CPU probe could not start: ${error.message}` }));
    child.on('exit', (code, signal) => {
      if (code === 0) finish({ avx2: true, reason: '' });
      else if (code === 1) finish({ avx2: false, reason: 'This processor cannot run AVX2 code, which the local language model needs' });
      else finish({ avx2: false, reason: `The CPU probe ended unexpectedly (${signal ? `signal ${signal}` : `exit code ${code}`})` });
    });
  });
}

module.exports = { runProbe };
