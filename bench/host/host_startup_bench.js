// Host start to "ready" received by the control service, and the host's resident memory before
// any window, over a few runs on a private X display; beside them, the floor: a bare WebKitGTK
// program's exec to its main loop running with GTK and a web context set up.
'use strict';
const fs = require('fs');
const h = require('../../host/tests/host_harness');
const floor = require('./webkit_floor');

(async () => {
  const X = await h.startDisplay();
  const times = [], rss = [];
  for (let i = 0; i < 10; i++) {
    const t0 = process.hrtime.bigint();
    const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
    await host.waitLine((l) => l.host === 'ready');
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    await host.waitLine((l) => l.host === 'screen.workArea');
    await h.sleep(300);
    const status = fs.readFileSync(`/proc/${host.proc.pid}/status`, 'utf8');
    rss.push(Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024);
    await host.stop();
  }
  const floorTimes = [];
  for (let i = 0; i < 10; i++) {
    const f = floor.start('start', X.display);
    floorTimes.push(await f.at('ready'));
    await f.exited;
  }
  X.stop();
  times.sort((a, b) => a - b);
  rss.sort((a, b) => a - b);
  console.log(`host start to "ready" at the service: median ${times[5].toFixed(1)} ms, min ${times[0].toFixed(1)} ms, max ${times[9].toFixed(1)} ms (10 runs, node start included)`);
  console.log(`host resident memory before any window: median ${rss[5].toFixed(1)} MiB`);
  console.log(floor.beside('exec to ready (median of 10; floor: bare WebKitGTK program to its main loop, no node)',
    times[5], floor.median(floorTimes), 'ms'));
  console.log(floor.load());
})();
