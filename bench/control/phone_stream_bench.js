// Phone streaming figures over loopback: a scripted phone streams speech in 100 ms chunks at the
// pace of real time into a live meeting (real engine, Silero, the synthetic recognition model);
// printed: the delay from the chunk holding the last spoken sample leaving the phone to
// "transcript.final" reaching the host (median, p95, max), and the round trip of one chunk
// request (a fresh pinned TLS connection each). Printed, never judged.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { FakeHost, tempDir } = require('../../control/tests/fake-host');
const { installModels } = require('../../control/tests/model-fixtures');
const { PhoneClient, parsePairingAddress } = require('../../control/tests/phone-client');

const UTTERANCES = Number(process.env.MURLEX_BENCH_UTTERANCES || 10);
const CHUNK_MS = 100;
const CHUNK_BYTES = CHUNK_MS * 32;
const SILENCE_S = 2;

const hasProgram = (name) => spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;
const missing = (!process.env.MURLEX_ENGINE_BIN && 'no engine in this build')
  || (!process.env.MURLEX_SILERO_VAD_DIR && 'no Silero model')
  || (!hasProgram('espeak-ng') && 'espeak-ng is not installed')
  || (!hasProgram('sox') && 'sox is not installed');

function percentile(values, p) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function speechPcm(dir) {
  const wav = path.join(dir, 'speech.wav');
  const raw = path.join(dir, 'speech.raw');
  spawnSync('espeak-ng', ['-w', wav, 'Hello world, this is one sentence of the meeting.']);
  const result = spawnSync('sox', [wav, '-r', '16000', '-c', '1', '-b', '16', '-e', 'signed-integer', '-t', 'raw', raw]);
  if (result.status !== 0) throw new Error(`sox failed: ${result.stderr}`);
  const pcm = fs.readFileSync(raw);
  // The last sample louder than the noise floor: where the speech ends.
  let end = pcm.length / 2;
  while (end > 0 && Math.abs(pcm.readInt16LE((end - 1) * 2)) < 300) end -= 1;
  return { pcm: Buffer.concat([pcm, Buffer.alloc(SILENCE_S * 32000)]), speechEndByte: end * 2 };
}

(async () => {
  if (missing) { console.log(`phone stream bench skipped: ${missing}`); return; }
  const dir = tempDir('murlex-phone-bench-');
  installModels(dir);
  const host = new FakeHost({
    env: {
      MURLEX_DATA_DIR: dir, MURLEX_MOBILE_PORT: '0', MURLEX_MOBILE_HOST: '127.0.0.1',
    },
  });
  try {
    const { pcm, speechEndByte } = speechPcm(dir);
    const pairing = await host.request('mobile.pair');
    const phone = new PhoneClient(parsePairingAddress(pairing.address), { name: 'Bench phone' });
    const asked = await phone.requestPairing();
    await host.request('mobile.approve', { id: asked.body.request, allowed: true, libraryAccess: true });
    const result = await phone.pairingResult(asked.body.request);
    phone.device = { device_id: result.body.device_id, token: result.body.token };
    await phone.call('POST', '/v1/heartbeat', { captureReady: true });
    const meeting = await host.request('mobile.start-capture', { title: 'Bench', language: 'en', device_id: phone.device.device_id });
    await phone.call('POST', '/v1/capture/begin', { meeting_id: meeting.id, format: 's16le', sample_rate: 16000, channels: 1 });

    const delays = [];
    const trips = [];
    let seq = 0;
    const began = Date.now();
    for (let i = 0; i < UTTERANCES; i += 1) {
      const seen = new Set(host.events.filter((l) => l.event.type === 'transcript.final').map((l) => l.event.payload.id));
      let sentAt = 0;
      let arrivedAt = 0;
      const arrived = host.waitFor((m) => m.event && m.event.type === 'transcript.final' && m.event.payload.meeting_id === meeting.id
        && !seen.has(m.event.payload.id), 30000).then(() => { arrivedAt = Date.now(); }, () => {});
      for (let at = 0; at < pcm.length; at += CHUNK_BYTES) {
        // Real time: chunk k leaves when its last sample has been "recorded".
        const due = began + (seq + 1) * CHUNK_MS;
        if (due > Date.now()) await sleep(due - Date.now());
        const holdsSpeechEnd = at < speechEndByte && at + CHUNK_BYTES >= speechEndByte;
        const start = Date.now();
        if (holdsSpeechEnd) sentAt = start;
        const answer = await phone.sendAudio(meeting.id, seq, pcm.subarray(at, at + CHUNK_BYTES));
        if (answer.status !== 200) throw new Error(`chunk ${seq}: ${answer.status} ${JSON.stringify(answer.body)}`);
        trips.push(Date.now() - start);
        seq += 1;
      }
      await arrived;
      if (arrivedAt) delays.push(arrivedAt - sentAt);
    }
    await phone.call('POST', '/v1/capture/end', { meeting_id: meeting.id });
    await host.waitForEvent('meeting.stopped', 30000);
    console.log(`phone stream over loopback: ${UTTERANCES} utterances, ${delays.length} transcribed, ${CHUNK_MS} ms chunks at real-time pace`);
    if (delays.length) {
      console.log(`  last spoken sample sent -> transcript.final: median ${percentile(delays, 0.5)} ms, p95 ${percentile(delays, 0.95)} ms, max ${Math.max(...delays)} ms`);
    }
    console.log(`  chunk request round trip (new TLS connection each): median ${percentile(trips, 0.5)} ms, p95 ${percentile(trips, 0.95)} ms`);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((error) => { console.error(error); process.exitCode = 1; });
