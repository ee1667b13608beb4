// Exec of the host to the main page's first request ("app.initialize") at the control service, on
// the real pages: the host starts the control service, the web context and the web process, and the
// control service asks for the main window at "ready". Median of 10 runs on a private X display.
// Beside it, the floor: a bare WebKitGTK program's exec to its page's first script message, the
// page loaded from a custom scheme. Prints figures; never fails on them. MURLEX_HOST_BIN picks the
// host program.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const h = require('../../host/tests/host_harness');
const floor = require('./webkit_floor');

const now = () => performance.timeOrigin + performance.now();

(async () => {
  const X = await h.startDisplay({ windowManager: true });
  const times = [], ready = [];
  for (let run = 0; run < 10; run++) {
    const dir = h.tempDir();
    const mark = path.join(dir, 'mark');
    const t0 = now();
    const host = spawn(process.env.MURLEX_HOST_BIN, [], {
      stdio: 'ignore',
      env: { ...process.env, DISPLAY: X.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', MURLEX_DATA_DIR: dir,
        MURLEX_CONTROL_NODE: process.execPath, MURLEX_CONTROL_ENTRY: path.join(__dirname, 'startup_control.js'),
        MURLEX_BENCH_MARK: mark },
    });
    const seen = await h.waitUntil(() => fs.existsSync(mark) && /^init /m.test(fs.readFileSync(mark, 'utf8')) &&
      fs.readFileSync(mark, 'utf8'), 30000, 'app.initialize');
    const at = (what) => Number(new RegExp(`^${what} (\\S+)`, 'm').exec(seen)[1]) - t0;
    times.push(at('init'));
    ready.push(at('ready'));
    host.kill('SIGKILL');
    await new Promise((r) => host.on('exit', r));
    await h.sleep(300);
  }
  const floorTimes = [], floorScheme = [];
  for (let run = 0; run < 10; run++) {
    const f = floor.start('first-request', X.display);
    floorScheme.push(await f.at('scheme'));
    floorTimes.push(await f.at('request'));
    await f.exited;
    await h.sleep(300);
  }
  times.sort((a, b) => a - b);
  ready.sort((a, b) => a - b);
  console.log(`host exec to the main page's "app.initialize": median ${times[5].toFixed(0)} ms, min ${times[0].toFixed(0)} ms, max ${times[9].toFixed(0)} ms; to "ready" at the service: median ${ready[5].toFixed(0)} ms (10 runs; ${process.env.MURLEX_HOST_BIN})`);
  console.log(floor.beside('exec to the first page request (median of 10; floor: bare WebKitGTK page from a custom scheme posting a script message)',
    times[5], floor.median(floorTimes), 'ms', 0));
  console.log(`floor exec to the page asked of its custom scheme: median ${floor.median(floorScheme).toFixed(0)} ms`);
  console.log(floor.load());
  X.stop();
})().catch((e) => { console.error(e); process.exit(1); });
