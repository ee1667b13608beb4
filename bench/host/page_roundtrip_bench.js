// Page -> host -> control service -> host -> page round trip through window.murlex (the fake
// service echoes), one at a time and 100 in flight; window.create to "window.loaded" for the main
// window and an overlay; resident memory with four windows open. The round trips are printed
// beside two floors, the same page timing against bare WebKitGTK script-message handlers: one
// that replies with the message it got, and one that sends it through the same echo service over
// pipes and replies with what comes back. Beside the latencies: the CPU time per call of the process
// the page talks to (ours, each floor); MURLEX_BENCH_THREADS=1 also prints ours per thread name.
'use strict';
const fs = require('fs');
const { execFileSync } = require('child_process');
const h = require('../../host/tests/host_harness');
const floor = require('./webkit_floor');

const pct = (xs, p) => xs[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x) => x.toFixed(3) + ' ms';

// CPU time of every thread of a process in nanoseconds, and its context switches (voluntary and
// not): what the host spends on a call, a figure far steadier than the page's latency.
function cpuOf(pid) {
  let ns = 0;
  let switches = 0;
  const byThread = {};
  for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const tns = Number(fs.readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8').split(' ')[0]);
      ns += tns;
      const name = fs.readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim() + (t === String(pid) ? ' (main)' : '');
      byThread[name] = (byThread[name] || 0) + tns;
      const st = fs.readFileSync(`/proc/${pid}/task/${t}/status`, 'utf8');
      switches += Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(st)[1]) + Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(st)[1]);
    } catch (_) { /* a thread that ended meanwhile */ }
  }
  return { ns, switches, byThread };
}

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

  // Ours, the bare floor and the service floor take turns, ROUNDS times, so that a change in the
  // machine's load falls on all three; each figure is the mean over the rounds.
  const rounds = Math.max(1, Number(process.env.MURLEX_BENCH_ROUNDS) || 3);
  const runFloor = async (mode, args = [], env = {}) => {
    const f = floor.start(mode, X.display, args, env);
    const fr = JSON.parse(await f.waitLine(/^\{/, 120000));
    await f.exited;
    return fr;
  };
  const service = floor.serviceEcho();
  const sets = { ours: [], bare: [], service: [] };
  await host.run('main', 'bench', { count: 200, parallel: 100 }, 60000);  // warm-up
  const hostCpu = [];
  for (let i = 0; i < rounds; i++) {
    const c0 = cpuOf(host.proc.pid);
    sets.ours.push(await host.run('main', 'bench', { count: 2000, parallel: 100 }, 60000));
    const c1 = cpuOf(host.proc.pid);
    hostCpu.push({ us: (c1.ns - c0.ns) / 1e3 / 2100, switches: (c1.switches - c0.switches) / 2100 });
    if (process.env.MURLEX_BENCH_THREADS) {
      console.log(Object.keys(c1.byThread).map((k) => `${k} ${((c1.byThread[k] - (c0.byThread[k] || 0)) / 1e3 / 2100).toFixed(1)}`).join(', '));
    }
    sets.bare.push(await runFloor('echo'));
    sets.service.push(await runFloor('service-echo', service.args, service.env));
  }
  const avg = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  // Per round: total/N, mean of the calls, all 100 in flight, median in flight; then their means.
  const figures = (r) => {
    const many = r.many.slice().sort((a, b) => a - b);
    return { perCall: r.oneTotal / r.one.length, mean: avg(r.one), manyTotal: r.manyTotal, manyMedian: pct(many, 0.5) };
  };
  const summary = (list) => {
    const fs_ = list.map(figures);
    const out = {};
    for (const k of Object.keys(fs_[0])) out[k] = avg(fs_.map((f) => f[k]));
    out.rounds = fs_.map((f) => f.perCall.toFixed(3)).join(' ');
    return out;
  };
  const ours = summary(sets.ours);
  const bare = summary(sets.bare);
  const svc = summary(sets.service);
  const r = sets.ours[sets.ours.length - 1];
  const one = r.one.slice().sort((a, b) => a - b);
  const many = r.many.slice().sort((a, b) => a - b);
  console.log(`page round trip, one at a time (last round): mean ${ms(avg(one))}, median ${ms(pct(one, 0.5))}, p99 ${ms(pct(one, 0.99))} (${one.length} calls; the page clock ticks in whole milliseconds, so the mean is the finer figure)`);
  console.log(`page round trip, 100 in flight (last round): median ${ms(pct(many, 0.5))}, p99 ${ms(pct(many, 0.99))}, all 100 done in ${ms(r.manyTotal)}`);
  const floorCpu = (list) => avg(list.map((f) => (f.cpuNs || 0) / 1e3 / 2100)).toFixed(1);
  console.log(`CPU per call of the process the page talks to (2,100 calls a round, all threads, mean of rounds): ours ${avg(hostCpu.map((c) => c.us)).toFixed(1)} µs (rounds: ${hostCpu.map((c) => c.us.toFixed(1)).join(' ')}; ${avg(hostCpu.map((c) => c.switches)).toFixed(2)} context switches), bare floor ${floorCpu(sets.bare)} µs, service floor ${floorCpu(sets.service)} µs`);
  console.log(`window.create to "window.loaded": main ${mainLoad.toFixed(1)} ms, floating-caption ${overlayLoad.toFixed(1)} ms (first window includes the web process start)`);
  await h.sleep(500);
  const kids = execFileSync('sh', ['-c', `pgrep -P ${host.proc.pid} || true`], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  const hostRss = rssMiB(host.proc.pid);
  const webRss = kids.map((p) => rssMiB(Number(p))).reduce((a, b) => a + b, 0);
  console.log(`resident memory with four windows: host ${hostRss.toFixed(1)} MiB, its other processes ${webRss.toFixed(1)} MiB (${kids.length} processes: web, network, control service)`);
  console.log('(test pages with the real preload and page policies; echo service: node)');
  await host.stop();

  // The bare floor answers in-process; the service floor sends each message through the same echo
  // service over pipes, read on its main loop: what every page call needs with nothing of ours.
  const rows = [
    ['round trip, 2,000 one at a time, total/N', 'perCall'],
    ['round trip, 2,000 one at a time, mean of calls', 'mean'],
    ['round trip, 100 in flight, all done', 'manyTotal'],
    ['round trip, 100 in flight, median', 'manyMedian'],
  ];
  console.log(`(${rounds} rounds taking turns; total/N per round: ours ${ours.rounds}, bare floor ${bare.rounds}, service floor ${svc.rounds} ms)`);
  for (const [what, k] of rows) {
    console.log(floor.beside(what, ours[k], bare[k], 'ms', 3));
    console.log(floor.beside(what + ', ours vs service floor', ours[k], svc[k], 'ms', 3).replace(', floor ', ', service floor '));
  }
  console.log(floor.load());
  X.stop();
})().catch((e) => { console.error(e); process.exit(1); });
