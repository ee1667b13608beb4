// Live recording figures with the real agent and engine on a private sound server: end of speech
// to "transcript.final" (median, p95) with the synthetic recognition model, CPU time of the whole
// pipeline (service + agent + engines) per minute of audio, and the service's resident memory at
// the start and the end of the run. Printed, never judged.
'use strict';
const fs = require('node:fs');
const { SoundServer, sleep } = require('../../control/tests/sound-server');
const { missing, startService, events, startRecording, speakInto } = require('../../control/tests/recording-helpers');

const UTTERANCES = Number(process.env.MURLEX_BENCH_UTTERANCES || 12);
const TICKS = 100; // clock ticks per second of /proc/<pid>/stat

function percentile(values, p) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

function stat(pid) {
  const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / TICKS };
}

// CPU seconds of `root` and every process below it that is still running.
function treeCpu(root) {
  const all = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try { all.set(Number(entry), stat(entry)); } catch (_) { /* gone */ }
  }
  let total = 0;
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    const s = all.get(pid);
    if (!s) continue;
    total += s.cpu;
    for (const [child, cs] of all) if (cs.ppid === pid) stack.push(child);
  }
  return total;
}

function rssMiB(pid) {
  const match = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) / 1024 : NaN;
}

(async () => {
  if (missing) { console.log(`recording bench skipped: ${missing}`); return; }
  const server = await new SoundServer().start();
  const host = startService(server);
  try {
    const speech = server.speech('speech.wav', 'Hello world, this is one sentence of the meeting.');
    const { meeting, startedAt } = await startRecording(host, ['mic', 'system']);
    const rssStart = rssMiB(host.child.pid);
    const cpuStart = treeCpu(host.child.pid);
    const latencies = [];
    for (let i = 0; i < UTTERANCES; i += 1) {
      const before = events(host, 'transcript.final', meeting.id).filter((e) => e.payload.track === 'mic').length;
      await speakInto(server, speech, ['mic', 'system']);
      const spoken = Date.now();
      const deadline = spoken + 15000;
      while (events(host, 'transcript.final', meeting.id).filter((e) => e.payload.track === 'mic').length === before && Date.now() < deadline) await sleep(10);
      latencies.push(Date.now() - spoken);
      await sleep(800);
    }
    const audioMinutes = (Date.now() - startedAt) / 60000;
    const cpu = treeCpu(host.child.pid) - cpuStart;
    const rssEnd = rssMiB(host.child.pid);
    await host.request('native-audio.stop', {});
    await host.request('meeting.stop', { meeting_id: meeting.id, duration_ms: 0 });
    console.log(`recording: end of speech to transcript.final (mic, ${latencies.length} utterances, two tracks): `
      + `median ${percentile(latencies, 0.5)} ms, p95 ${percentile(latencies, 0.95)} ms`);
    console.log(`recording: CPU of service + agent + engines: ${(cpu / audioMinutes).toFixed(1)} s per minute of audio (${(audioMinutes * 60).toFixed(0)} s recorded)`);
    console.log(`recording: service resident memory ${rssStart.toFixed(1)} MiB at start, ${rssEnd.toFixed(1)} MiB after ${(audioMinutes * 60).toFixed(0)} s`);
  } finally {
    await host.close();
    await server.stop();
  }
})().catch((error) => { console.error(error); process.exitCode = 1; });
