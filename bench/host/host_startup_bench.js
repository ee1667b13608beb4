// Host start to "ready" read by the real control service (control/control.cjs, through
// real_service_entry.js), and the host's resident memory at that moment (read by the service from
// /proc: the main window the service asked for at its own start is being made then), over a few
// runs on a private X display with a fresh data folder each; beside them, the floor: a bare
// WebKitGTK program's exec to its main loop running with GTK and a web context set up, taking turns
// with the host run by run. Prints figures; never fails on them. MURLEX_HOST_BIN picks the host.
'use strict';
const h = require('../../host/tests/host_harness');
const floor = require('./webkit_floor');
const { startRealHost } = require('./real_service_host');

const RUNS = 10;

(async () => {
  const X = await h.startDisplay();
  const times = [], rss = [], floorTimes = [];
  for (let i = 0; i < RUNS; i++) {
    const host = await startRealHost({ display: X.display, dataDir: h.tempDir() });
    try {
      const [at, kib] = await host.mark('ready');
      times.push(at - host.t0);
      rss.push(kib / 1024);
    } finally {
      await host.stop();
    }
    const f = floor.start('start', X.display);
    floorTimes.push(await f.at('ready'));
    await f.exited;
  }
  X.stop();
  const sorted = (xs) => xs.slice().sort((a, b) => a - b);
  const t = sorted(times);
  console.log(`host start to "ready" at the real service: median ${floor.median(t).toFixed(1)} ms, min ${t[0].toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms (${RUNS} runs, node start included; ${process.env.MURLEX_HOST_BIN})`);
  console.log(`host resident memory when the service reads "ready": median ${floor.median(rss).toFixed(1)} MiB`);
  console.log(floor.beside('exec to ready (median; floor: bare WebKitGTK program to its main loop, no node)',
    floor.median(times), floor.median(floorTimes), 'ms'));
  console.log(floor.load());
})().catch((e) => { console.error(e); process.exit(1); });
