// The real host with the real control service (WebKitGTK under Xvfb): time from the service's
// start (the host has just started it) to the main window's creation, to "startup.ready" (the
// splash may leave) and to the first "app.maintenance" (the library is filled). Prints figures only.
const path = require("node:path");
const { runHost } = require(path.resolve(__dirname, "../../frontend-tests/host/host-run"));

const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 5);
const hostBinary = process.argv[2];
const TAP = path.resolve(__dirname, "../../frontend-tests/host/control-tap.js");
const event = (entries, type) => entries.find((e) => e.from === "service" && e.message && e.message.event && e.message.event.type === type);

(async () => {
  const rows = { create: [], ready: [], maintenance: [] };
  for (let run = 0; run < RUNS; run += 1) {
    const { entries } = await runHost({
      hostBinary, timeoutMs: 60000, env: { MURLEX_CONTROL_ENTRY: TAP },
      until: (seen) => Boolean(event(seen, "app.maintenance")),
    });
    const created = entries.find((e) => e.from === "host" && e.message && e.message.native === 1);
    const ready = event(entries, "startup.ready");
    const maintenance = event(entries, "app.maintenance");
    if (!created || !ready || !maintenance) {
      console.log(`  run ${run + 1}: the page did not start`);
      continue;
    }
    rows.create.push(created.at);
    rows.ready.push(ready.at);
    rows.maintenance.push(maintenance.at);
  }
  const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const show = (values) => (values.length
    ? `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)})` : "n/a");
  console.log(`Real host + real control service (WebKitGTK, Xvfb), ${RUNS} runs, from the service's start`);
  console.log(`  main window created: ${show(rows.create)}`);
  console.log(`  "startup.ready" (page interactive, splash leaves): ${show(rows.ready)}`);
  console.log(`  first "app.maintenance" (library filled): ${show(rows.maintenance)}`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
