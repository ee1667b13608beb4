// Desktop companion figures: the capsule action round trip (capsule -> service -> main page ->
// service -> capsule) over the pipe, median and p95; and the publish traffic of a recording with
// 80 captions of 200 characters (one publish per 120 ms at most, captions sent only when changed).
'use strict';
const { FakeHost } = require('../../control/tests/fake-host');

const quantile = (values, q) => values.slice().sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;

async function main() {
  const host = new FakeHost({ natives: { 'screen.workArea': () => ({ x: 0, y: 0, width: 1920, height: 1080 }), 'window.setBounds': () => null } });
  // The main page: answers every relayed action at once.
  const answer = host.onLine.bind(host);
  host.onLine = (message) => {
    answer(message);
    if (message.event && message.event.type === 'desktop.action') {
      host.send({ id: `c${message.event.payload.requestId}`, label: 'main', channel: 'desktop.complete', payload: { requestId: message.event.payload.requestId, result: true } });
    }
  };
  await host.request('desktop.preferences.get');
  const rounds = [];
  for (let i = 0; i < 300; i += 1) {
    const t0 = process.hrtime.bigint();
    await host.request('desktop.action', { action: 'pause', meetingId: 'm1' }, 'recording-capsule');
    if (i >= 20) rounds.push(ms(t0));
  }
  console.log(`capsule action round trip: median ${quantile(rounds, 0.5).toFixed(2)} ms, p95 ${quantile(rounds, 0.95).toFixed(2)} ms (${rounds.length} rounds)`);

  // Publish traffic: a new final caption every publish (the worst case: captions always change).
  const captions = Array.from({ length: 80 }, (_, i) => ({ id: `s${i}`, time: '00:00', text: 'x'.repeat(200), translation: '', draft: false }));
  const state = { ready: true, phase: 'recording', meetingId: 'm1', title: 'Bench', elapsed: 0, level: 0.3, input: 'Microphone', canPause: true,
    locale: 'en', theme: 'light', notes: '', suggestion: null, aiEnabled: false, aiBusy: false, error: '', captionNotice: '' };
  const withCaptions = Buffer.byteLength(JSON.stringify({ ...state, captions }));
  const without = Buffer.byteLength(JSON.stringify(state));
  const perSecond = 1000 / 120;
  console.log(`publish traffic (80 captions x 200 chars): ${withCaptions} bytes with captions, ${without} without; `
    + `at most ${perSecond.toFixed(1)} publishes/s = ${(withCaptions * perSecond / 1024).toFixed(1)} KiB/s while captions change, `
    + `${(without * perSecond / 1024).toFixed(2)} KiB/s while they do not; levels at most 12.5 messages/s`);
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < 200; i += 1) {
    captions.push({ ...captions.shift(), id: `n${i}` });
    await host.request('desktop.publish', { ...state, captions });
  }
  console.log(`service handling of a publish with 80 captions: ${(ms(t0) / 200).toFixed(2)} ms each`);
  await host.close();
}

main().catch((error) => { console.error(error); process.exit(1); });
