// The main page in the real host (WebKitGTK under Xvfb, fake control service): time from the
// window's creation to the page's first request through the bridge, and to the initialisation
// record being applied. Prints figures only.
const path = require("node:path");
const { runHost } = require(path.resolve(__dirname, "../../frontend-tests/host/host-run"));

const RUNS = Number(process.env.MURLEX_BENCH_RUNS || 5);
const hostBinary = process.argv[2];

(async () => {
  const firstRequest = [];
  const applied = [];
  for (let run = 0; run < RUNS; run += 1) {
    const { entries } = await runHost({ hostBinary, timeoutMs: 60000 });
    const created = entries.find((entry) => entry.native === "open-main");
    const init = entries.find((entry) => entry.request === "app.initialize");
    const maintain = entries.find((entry) => entry.request === "app.maintain");
    if (!created || !init || !maintain) {
      console.log(`  run ${run + 1}: the page did not start`);
      continue;
    }
    firstRequest.push(init.at - created.at);
    applied.push(maintain.at - created.at);
  }
  const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const show = (values) => (values.length
    ? `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)})` : "n/a");
  console.log(`Main page in the real host (WebKitGTK, Xvfb), ${RUNS} runs`);
  console.log(`  window created -> first bridge request (app.initialize): ${show(firstRequest)}`);
  console.log(`  window created -> initialisation record applied (app.maintain): ${show(applied)}`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
