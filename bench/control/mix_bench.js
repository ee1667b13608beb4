// The mixed track of a one-hour meeting recorded from the microphone and the system audio: the
// echo search (at the default 200 ms and at the largest setting, 2000 ms) and the streamed mix
// written with the echo lined up. Tracks are generated speech-like audio, the microphone hearing
// the system audio 120 ms late. Prints figures (time, peak memory); never fails on time.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { trackInfo, echoLag, saveMeetingMix } = require("../../control/src/recording/mix");
const { speechLike, withEcho } = require("../../control/tests/mix-fixtures");

const MINUTES = 60;
const ECHO = 1920;

async function timed(label, fn) {
  const started = process.hrtime.bigint();
  const result = await fn();
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  console.log(`${label.padEnd(44)} ${ms.toFixed(0).padStart(7)} ms  ${result}`);
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-mix-bench-"));
  try {
    // Written a minute at a time so the generator itself stays small.
    const micFile = path.join(dir, "mic.wav");
    const systemFile = path.join(dir, "system.wav");
    const minute = 16000 * 60;
    const mic = fs.openSync(micFile, "w");
    const system = fs.openSync(systemFile, "w");
    const header = Buffer.alloc(44);
    fs.writeSync(mic, header); fs.writeSync(system, header);
    let previous = new Float32Array(0);
    for (let m = 0; m < MINUTES; m += 1) {
      const far = speechLike(minute, { seed: 100 + m });
      const near = speechLike(minute, { seed: 900 + m, level: 4000 });
      // The echo of the minute before spills into this one.
      const joined = new Float32Array(previous.length + far.length);
      joined.set(previous); joined.set(far, previous.length);
      const echoed = withEcho(joined, new Float32Array(previous.length).fill(0), { delay: ECHO, length: joined.length });
      const micMinute = echoed.subarray(previous.length);
      for (let i = 0; i < minute; i += 1) micMinute[i] += near[i];
      const toBytes = (samples) => {
        const pcm = new Int16Array(samples.length);
        for (let i = 0; i < samples.length; i += 1) pcm[i] = Math.max(-32768, Math.min(32767, Math.round(samples[i])));
        return Buffer.from(pcm.buffer);
      };
      fs.writeSync(mic, toBytes(micMinute)); fs.writeSync(system, toBytes(far));
      previous = far.subarray(far.length - ECHO - 100);
    }
    fs.closeSync(mic); fs.closeSync(system);
    // Headers written last, from the sizes.
    const { wavHeader } = require("../../control/src/recording/wav");
    for (const file of [micFile, systemFile]) {
      const fd = fs.openSync(file, "r+");
      fs.writeSync(fd, wavHeader(fs.statSync(file).size - 44), 0, 44, 0);
      fs.closeSync(fd);
    }
    console.log(`mixed track of a ${MINUTES}-minute two-track meeting (echo ${ECHO / 16} ms)`);
    const micInfo = await trackInfo(micFile);
    const systemInfo = await trackInfo(systemFile);
    for (const delay of [200, 2000]) {
      await timed(`echo search, ±${delay} ms`, async () => `lag ${(await echoLag(micInfo, systemInfo, delay)) / 16} ms`);
    }
    const before = process.memoryUsage().rss;
    let peak = before;
    const sampler = setInterval(() => { peak = Math.max(peak, process.memoryUsage().rss); }, 20);
    await timed("mix.wav written (search ±200 ms + mix)", async () => {
      const { file, lag } = await saveMeetingMix({ mic: micFile, system: systemFile }, { maxDelayMs: 200 });
      return `${(fs.statSync(file).size / 1048576).toFixed(0)} MiB, lag ${lag / 16} ms`;
    });
    clearInterval(sampler);
    console.log(`${"resident memory while mixing".padEnd(44)} ${((peak - before) / 1048576).toFixed(1).padStart(7)} MiB above ${(before / 1048576).toFixed(0)} MiB`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
})();
