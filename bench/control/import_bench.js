// Audio import figures: a long MP3 of espeak speech with pauses (MURLEX_BENCH_IMPORT_MINUTES,
// default 60) imported through the service (conversion, voice detection and recognition with the
// synthetic model, segments stored), against the engine's conversion alone on the same file.
// Both as × real time, with the service's resident memory after the import, and how often each
// step of the import (conversion, transcription) moved its progress. Printed, never judged.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { EngineWorker } = require('../../control/src/workers/engine');
const { tempDir } = require('../../control/tests/fake-host');
const { missing, startService } = require('../../control/tests/recording-helpers');
const { now, stampEvents, describeGaps } = require('./progress_gaps');

const MINUTES = Number(process.env.MURLEX_BENCH_IMPORT_MINUTES || 60);

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 16 << 20 });
  if (result.status !== 0) throw new Error(`${program} failed: ${result.stderr}`);
  return result.stdout;
}

function residentMiB(pid) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((row) => row.startsWith('VmRSS:'));
  return line ? Number(line.split(/\s+/)[1]) / 1024 : NaN;
}

async function main() {
  if (missing) { console.log(`import bench skipped: ${missing}`); return; }
  const dir = tempDir('murlex-import-bench-');
  try {
    const speech = path.join(dir, 'speech.wav');
    run('espeak-ng', ['-w', speech, 'Hello world, this is the meeting. We talk about the plans for the next quarter.']);
    const period = Number(run('soxi', ['-D', speech]).trim()) + 3;
    const repeats = Math.max(1, Math.round((MINUTES * 60) / period));
    const file = path.join(dir, 'meeting.mp3');
    run('sox', [speech, '-r', '44100', '-c', '2', file, 'pad', '1', '2', 'repeat', String(repeats - 1)]);
    const audioSeconds = Number(run('soxi', ['-D', file]).trim());

    const engine = new EngineWorker({ name: 'bench', program: process.env.MURLEX_ENGINE_BIN, log: () => {} });
    let started = process.hrtime.bigint();
    await engine.request('audio.decode', { source: file, destination: path.join(dir, 'alone.wav'), sample_rate: 16000, channels: 1 });
    const aloneSeconds = Number(process.hrtime.bigint() - started) / 1e9;
    await engine.close();

    const host = startService(null, { natives: { 'dialog.open': () => ({ canceled: false, filePaths: [file] }) } });
    try {
      await host.request('meeting.select-audio', {});
      const rssBefore = residentMiB(host.child.pid);
      const stamps = stampEvents(host, ['import.progress']);
      const importStart = now();
      started = process.hrtime.bigint();
      const meeting = await host.request('meeting.import', { title: 'Bench', language: 'en', path: 'selected-by-desktop' });
      const importSeconds = Number(process.hrtime.bigint() - started) / 1e9;
      const importEnd = now();
      const rssAfter = residentMiB(host.child.pid);
      console.log(`import: ${(audioSeconds / 60).toFixed(1)} min MP3 (${meeting.segments.length} segments of ${repeats} spoken)`);
      console.log(`import: through the service ${(audioSeconds / importSeconds).toFixed(1)}x real time (${importSeconds.toFixed(1)} s); `
        + `engine conversion alone ${(audioSeconds / aloneSeconds).toFixed(1)}x real time (${aloneSeconds.toFixed(1)} s)`);
      console.log(`import: service resident memory ${rssBefore.toFixed(1)} MiB before, ${rssAfter.toFixed(1)} MiB after`);
      // Each step runs from its first event to the first event of the next (the last to the reply).
      console.log('import: progress of each step');
      const steps = [['conversion', '正在转换音频'], ['transcription', '正在转写']];
      steps.forEach(([label, stage], index) => {
        const own = stamps.filter((stamp) => stamp.payload.stage === stage);
        const next = steps.slice(index + 1).map(([, later]) => stamps.find((stamp) => stamp.payload.stage === later)).find(Boolean)
          || stamps.find((stamp) => stamp.payload.stage === '转写完成');
        const from = own.length ? own[0].at : importStart;
        describeGaps(label, own, from, next ? next.at : importEnd);
      });
    } finally {
      await host.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => { console.error(error); process.exitCode = 1; });
