// Proportional set size (PSS: shared pages divided among their users) of the host and of every
// process it started, with the main window alone and with all four windows, on the real pages; and
// the private part (USS), which unlike PSS does not move with other programs mapping the same
// libraries (other WebKit applications running meanwhile lower our PSS). Beside them, the floor:
// a bare WebKitGTK program with one and four windows built with our views' settings, each showing
// a small page. Prints figures; never fails on them. MURLEX_HOST_BIN picks the host program.
'use strict';
const fs = require('fs');
const h = require('../../host/tests/host_harness');
const floor = require('./webkit_floor');

function memoryMiB(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
    return { pss: kb('Pss') / 1024, uss: (kb('Private_Clean') + kb('Private_Dirty')) / 1024 };
  } catch (_) { return { pss: 0, uss: 0 }; }
}

// Every live descendant of `root` with its command name.
function tree(root) {
  const parent = new Map(), name = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      parent.set(Number(d), Number(stat.slice(close + 2).split(' ')[1]));
      name.set(Number(d), stat.slice(stat.indexOf('(') + 1, close));
    } catch (_) { /* gone */ }
  }
  const out = [[root, name.get(root) || 'host']];
  for (let i = 0; i < out.length; i++) {
    for (const [pid, ppid] of parent) if (ppid === out[i][0]) out.push([pid, name.get(pid)]);
  }
  return out;
}

function report(what, root) {
  const rows = tree(root).map(([pid, comm]) => [comm, memoryMiB(pid)]);
  const total = rows.reduce((a, [, v]) => a + v.pss, 0);
  const private_ = rows.reduce((a, [, v]) => a + v.uss, 0);
  const byName = new Map();
  for (const [comm, v] of rows) byName.set(comm, (byName.get(comm) || 0) + v.pss);
  const parts = [...byName].sort((a, b) => b[1] - a[1]).map(([c, v]) => `${c} ${v.toFixed(1)}`).join(', ');
  console.log(`PSS, ${what}: total ${total.toFixed(1)} MiB (${parts}); private ${private_.toFixed(1)} MiB`);
  return { pss: total, uss: private_ };
}

(async () => {
  const X = await h.startDisplay({ windowManager: true });
  const totals = { one: [], four: [] };
  for (let run = 0; run < 3; run++) {
    const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
    await host.waitLine((l) => l.host === 'ready');
    const open = async (label) => {
      host.toHost({ native: 'open-' + label, method: 'window.create', args: { label } });
      await host.waitLine((l) => l.host === 'window.loaded' && l.label === label, 30000);
    };
    await open('main');
    await h.sleep(2000);
    totals.one.push(report('main window', host.proc.pid));
    for (const label of ['floating-caption', 'recording-capsule', 'meeting-prompt']) await open(label);
    await h.sleep(2000);
    totals.four.push(report('four windows', host.proc.pid));
    await host.stop();
  }
  const floors = { one: [], four: [] };
  for (let run = 0; run < 3; run++) {
    const f = floor.start('windows', X.display);
    const open = async (n) => {
      f.proc.stdin.write('open\n');
      await f.waitLine(new RegExp(`^loaded ${n}$`));
    };
    await open(1);
    await h.sleep(2000);
    floors.one.push(report('floor, one window', f.proc.pid));
    for (const n of [2, 3, 4]) await open(n);
    await h.sleep(2000);
    floors.four.push(report('floor, four windows', f.proc.pid));
    await f.stop();
  }
  const median = (xs, k) => xs.map((x) => x[k]).sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`median of 3 runs: PSS main window ${median(totals.one, 'pss').toFixed(1)} MiB, four windows ${median(totals.four, 'pss').toFixed(1)} MiB; private main window ${median(totals.one, 'uss').toFixed(1)} MiB, four windows ${median(totals.four, 'uss').toFixed(1)} MiB (${process.env.MURLEX_HOST_BIN})`);
  for (const [k, what] of [['one', 'one window'], ['four', 'four windows']]) {
    console.log(floor.beside(`PSS total, ${what} (median of 3)`, median(totals[k], 'pss'), median(floors[k], 'pss'), 'MiB'));
    console.log(floor.beside(`private total, ${what} (median of 3)`, median(totals[k], 'uss'), median(floors[k], 'uss'), 'MiB'));
  }
  console.log(floor.load());
  X.stop();
})().catch((e) => { console.error(e); process.exit(1); });
