// Page -> host -> control service -> host -> page round trip through window.murlex (the fake
// service echoes), one at a time and 100 in flight; window.create to "window.loaded" for the main
// window and an overlay; resident memory with four windows open. The round trips are printed
// beside the floor: the same page timing against a bare WebKitGTK script-message handler that
// replies with the message it got.
'use strict';
const fs = require('fs');
const { execFileSync } = require('child_process');
const h = require('../../host/tests/host_harness');
const floor = require('./webkit_floor');

const pct = (xs, p) => xs[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => x.toFixed(3) + ' ms';

function rssMiB(pid) {
  try { return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024; } catch (_) { return 0; }
}

(async () => {
  const X = await h.startDisplay({ windowManager: true });
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir(), bin: h.FIXTURE_HOST,
    env: { MURLEX_FAKE_ECHO: '1' } });
  host.onRequest = () => undefined;  // the fake answers by itself
  await host.waitLine((l) => l.host === 'ready');

  const openTimed = async (label) => {
    const t0 = process.hrtime.bigint();
    host.toHost({ native: 'open-' + label, method: 'window.create', args: { label } });
    await host.waitLine((l) => l.host === 'window.loaded' && l.label === label, 20000);
    return Number(process.hrtime.bigint() - t0) / 1e6;
  };
  const mainLoad = await openTimed('main');
  const overlayLoad = await openTimed('floating-caption');
  await openTimed('recording-capsule');
  await openTimed('meeting-prompt');

  await host.run('main', 'bench', { count: 200, parallel: 100 }, 60000);  // warm-up
  const r = await host.run('main', 'bench', { count: 2000, parallel: 100 }, 60000);
  const one = r.one.slice().sort((a, b) => a - b);
  const many = r.many.slice().sort((a, b) => a - b);
  const mean = one.reduce((a, b) => a + b, 0) / one.length;
  console.log(`page round trip, one at a time: mean ${ms(mean)}, median ${ms(pct(one, 0.5))}, p99 ${ms(pct(one, 0.99))} (${one.length} calls; the page clock ticks in whole milliseconds, so the mean is the finer figure)`);
  console.log(`page round trip, 100 in flight: median ${ms(pct(many, 0.5))}, p99 ${ms(pct(many, 0.99))}, all 100 done in ${ms(r.manyTotal)}`);
  console.log(`window.create to "window.loaded": main ${mainLoad.toFixed(1)} ms, floating-caption ${overlayLoad.toFixed(1)} ms (first window includes the web process start)`);

  await h.sleep(500);
  const kids = execFileSync('sh', ['-c', `pgrep -P ${host.proc.pid} || true`], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  const hostRss = rssMiB(host.proc.pid);
  const webRss = kids.map((p) => rssMiB(Number(p))).reduce((a, b) => a + b, 0);
  console.log(`resident memory with four windows: host ${hostRss.toFixed(1)} MiB, its other processes ${webRss.toFixed(1)} MiB (${kids.length} processes: web, network, control service)`);
  console.log('(test pages with the real preload and page policies; echo service: node)');
  await host.stop();

  const f = floor.start('echo', X.display);
  const fr = JSON.parse(await f.waitLine(/^\{/, 120000));
  await f.exited;
  const fone = fr.one.slice().sort((a, b) => a - b);
  const fmany = fr.many.slice().sort((a, b) => a - b);
  console.log(floor.beside('round trip, 2,000 one at a time, total/N', r.oneTotal / one.length, fr.oneTotal / fone.length, 'ms', 3));
  console.log(floor.beside('round trip, 2,000 one at a time, mean of calls', mean, fone.reduce((a, b) => a + b, 0) / fone.length, 'ms', 3));
  console.log(floor.beside('round trip, 100 in flight, all done', r.manyTotal, fr.manyTotal, 'ms', 3));
  console.log(floor.beside('round trip, 100 in flight, median', pct(many, 0.5), pct(fmany, 0.5), 'ms', 3));
  console.log(floor.load());
  X.stop();
})().catch((e) => { console.error(e); process.exit(1); });
