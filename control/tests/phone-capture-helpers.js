'use strict';
// Shared by the phone recording tests: the service with the synthetic models installed and the
// phone server on loopback, paired scripted phones, speech as a phone sends it, small waits.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { FakeHost, tempDir, until } = require('./fake-host');
const { installModels } = require('./model-fixtures');
const { PhoneClient, parsePairingAddress } = require('./phone-client');

// What a phone meeting that ended by itself stores as its interruption.
const STREAM_LOST = 'error.phone.stream_lost';
const BAD_AUDIO = 'error.phone.bad_audio';
const FORMAT = { format: 's16le', sample_rate: 16000, channels: 1 };
const FORM = { title: 'Phone sync', language: 'en', num_speakers: -1, target_language: null, workspace_id: null, summary_template: 'general' };

function hasProgram(name) { return spawnSync('sh', ['-c', `command -v ${name}`]).status === 0; }
const missing = (!process.env.MURLEX_ENGINE_BIN && 'no engine in this build')
  || (!process.env.MURLEX_SILERO_VAD_DIR && 'no Silero model')
  || (!hasProgram('espeak-ng') && 'espeak-ng is not installed')
  || (!hasProgram('sox') && 'sox is not installed');

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

// Speech as the phone sends it: 16 kHz mono 16-bit PCM, with silence after it so the detector
// closes the segment.
function phoneSpeech(dir, text = 'Hello world, this is the meeting on my phone.') {
  const wav = path.join(dir, 'speech.wav');
  run('espeak-ng', ['-w', wav, text]);
  const raw = path.join(dir, 'speech.raw');
  run('sox', [wav, '-r', '16000', '-c', '1', '-b', '16', '-e', 'signed-integer', '-t', 'raw', raw, 'pad', '0.3', '1.5']);
  return { wav, pcm: fs.readFileSync(raw) };
}

async function withPhoneService(fn, env = {}) {
  const dir = tempDir('murlex-phone-');
  installModels(dir);
  const host = new FakeHost({
    env: {
      MURLEX_DATA_DIR: dir,
      MURLEX_MOBILE_PORT: '0',
      MURLEX_MOBILE_HOST: '127.0.0.1',
      ...env,
    },
  });
  try {
    await fn(host, dir);
  } finally {
    await host.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function pairPhone(host, pairing, name) {
  const phone = new PhoneClient(parsePairingAddress(pairing.address), { name });
  const asked = await phone.requestPairing();
  await host.request('mobile.approve', { id: asked.body.request, allowed: true, libraryAccess: true });
  const result = await phone.pairingResult(asked.body.request);
  assert.equal(result.body.state, 'allowed');
  phone.device = { device_id: result.body.device_id, token: result.body.token };
  assert.equal((await phone.call('POST', '/v1/heartbeat', { captureReady: true })).status, 200);
  return phone;
}

// Pairs phones one after the other (each pairing uses its own code).
async function pairPhones(host, names) {
  const phones = [];
  for (const name of names) phones.push(await pairPhone(host, await host.request('mobile.pair'), name));
  return phones;
}

function eventsOf(host, type, meetingId) {
  return host.events.map((line) => line.event).filter((event) => event.type === type && (!meetingId || event.payload.meeting_id === meetingId
    || (event.payload.meeting && event.payload.meeting.id === meetingId)));
}

const session = async (host, id) => (await host.request('mobile.status')).sessions.find((item) => item.id === id);

async function startStreaming(host, phone) {
  const meeting = await host.request('mobile.start-capture', { ...FORM, device_id: phone.device.device_id });
  const begun = await phone.call('POST', '/v1/capture/begin', { meeting_id: meeting.id, ...FORMAT });
  assert.equal(begun.status, 200, JSON.stringify(begun.body));
  return meeting;
}


module.exports = {
  STREAM_LOST, BAD_AUDIO, FORMAT, FORM, missing, run, phoneSpeech, withPhoneService, pairPhones, eventsOf, until, session, startStreaming,
};
