// The real host with the real control service (WebKitGTK under Xvfb), with 0, 1,000 and 10,000
// meetings written into the service's store before the host starts: time from the service's start
// (the host has just started it) to the main window's creation, to "startup.ready" (the splash may
// leave), to the first "app.maintenance" (the library is filled) and to the page's next request after
// it (the library totals, asked 500 ms after the list is applied: the page's main thread is free
// again), and the web process's memory then. Each figure is printed beside the empty library's.
// Prints figures only.
const fs = require("node:fs");
const path = require("node:path");
const { runHost } = require(path.resolve(__dirname, "../../frontend-tests/host/host-run"));
const { seedMeetings } = require(path.resolve(__dirname, "../../control/tests/meeting-fixtures"));
const { libraryOf } = require("./library-fixture");

const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 3);
const SIZES = (process.env.MURLEX_BENCH_SIZES || "0,1000,10000").split(",").map(Number);
const hostBinary = process.argv[2];
const TAP = path.resolve(__dirname, "../../frontend-tests/host/control-tap.js");
const event = (entries, type) => entries.find((e) => e.from === "service" && e.message && e.message.event && e.message.event.type === type);
const requestAfter = (entries, channel, at) => entries.find((e) => e.from === "host" && e.message && e.message.channel === channel && e.at > at);

// The web processes of the host on `display` (they inherit its DISPLAY): PSS and anonymous MiB, summed.
function webProcessMemory(display) {
  let pss = 0;
  let anon = 0;
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!fs.readFileSync(`/proc/${name}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      const environ = fs.readFileSync(`/proc/${name}/environ`, "utf8").split("\0");
      if (!environ.includes(`DISPLAY=${display}`)) continue;
      const text = fs.readFileSync(`/proc/${name}/smaps_rollup`, "utf8");
      const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(text)[1]);
      pss += kb("Pss") / 1024;
      anon += kb("Anonymous") / 1024;
    } catch (_) { /* gone */ }
  }
  return { pss, anon };
}

async function measure(size) {
  const rows = { create: [], ready: [], maintenance: [], free: [], pss: [], anon: [] };
  const meetings = libraryOf(size);
  for (let run = 0; run < RUNS; run += 1) {
    const maintained = (seen) => event(seen, "app.maintenance");
    const { entries, ready: memory } = await runHost({
      hostBinary, timeoutMs: 300000, env: { MURLEX_CONTROL_ENTRY: TAP },
      prepare: (dataDir) => { if (meetings.length) seedMeetings(dataDir, meetings); },
      until: (seen) => Boolean(maintained(seen) && requestAfter(seen, "metrics.record", maintained(seen).at)),
      whenReady: async ({ display }) => {
        await new Promise((resolve) => setTimeout(resolve, 1000));
        return webProcessMemory(display);
      },
    });
    const created = entries.find((e) => e.from === "host" && e.message && e.message.native === 1);
    const ready = event(entries, "startup.ready");
    const maintenance = event(entries, "app.maintenance");
    const free = maintenance && requestAfter(entries, "metrics.record", maintenance.at);
    if (!created || !ready || !maintenance || !free) {
      console.log(`  ${size} meetings, run ${run + 1}: the page did not start`);
      continue;
    }
    rows.create.push(created.at);
    rows.ready.push(ready.at);
    rows.maintenance.push(maintenance.at);
    rows.free.push(free.at - 500);
    if (memory) { rows.pss.push(memory.pss); rows.anon.push(memory.anon); }
  }
  return rows;
}

const median = (values) => (values.length ? values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)] : NaN);

(async () => {
  console.log(`Real host + real control service (WebKitGTK, Xvfb), ${RUNS} runs per size (medians), from the service's start`);
  const results = new Map();
  for (const size of SIZES) results.set(size, await measure(size));
  const floor = results.get(0) || results.get(SIZES[0]);
  const beside = (label, values, floorValues, unit, digits = 0) => {
    const ours = median(values);
    const base = median(floorValues);
    return `    ${label}: ${ours.toFixed(digits)} ${unit}; floor (empty library) ${base.toFixed(digits)} ${unit}; ratio ${base > 0 ? (ours / base).toFixed(2) : "n/a"}x`;
  };
  for (const size of SIZES) {
    const rows = results.get(size);
    console.log(`  ${size} meetings:`);
    console.log(beside("main window created", rows.create, floor.create, "ms"));
    console.log(beside('"startup.ready" (the splash may leave)', rows.ready, floor.ready, "ms"));
    console.log(beside('first "app.maintenance" sent', rows.maintenance, floor.maintenance, "ms"));
    console.log(beside("page free again after applying it (next totals request - 500 ms)", rows.free, floor.free, "ms"));
    console.log(beside("web process PSS then", rows.pss, floor.pss, "MiB", 1));
    console.log(beside("web process anonymous memory then", rows.anon, floor.anon, "MiB", 1));
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
