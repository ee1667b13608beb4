// The recording capsule's status line at the capsule window's size (344 × 80, as the service makes
// it), against the real control service, in every interface language and phase the main window
// publishes: the status reads whole on one line (its tooltip carries the same text, the guard for a
// status too long for any pill), the clock past one hour stays whole beside the title, and the
// title stays inside the pill.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService } = require("../harness/real-service");
const { until } = require("../harness/settle");
const { languageCodes } = require("../../frontend/i18n-data.js").localeHelpers;

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const PHASES = ["recording", "paused", "saving", "failed", "saved", "idle", "playing", "playback-paused"];

const state = (locale, phase) => ({ ready: true, phase, meetingId: "m1", title: "Weekly product review with the design team", elapsed: 3725,
  level: 0.4, canPause: true, locale, theme: "light", captions: [], notes: "", suggestion: null, aiEnabled: false, aiBusy: false,
  error: "", captionNotice: "" });

test("the capsule's status reads whole beside a whole clock in every language and phase", async () => {
  const service = await startService();
  try {
    // A recording published, then the main window minimized: the service opens the capsule and
    // sends it every state published from then on.
    await service.request("desktop.publish", state("en", "recording"));
    service.host.notify("window.minimize", { label: "main" });
    await until(() => service.nativeCalls("window.create").some((c) => c.args && c.args.label === "recording-capsule"), "the capsule window");
    const capsule = await service.open(browser, { label: "recording-capsule", page: "/recording-capsule.html", viewport: { width: 344, height: 80 } });
    await capsule.waitForFunction(() => document.getElementById("capsule-status").textContent === "Recording");
    const faults = [];
    for (const locale of languageCodes) {
      for (const phase of PHASES) {
        await service.request("desktop.publish", state(locale, phase));
        await capsule.waitForFunction(([lang, wanted]) => document.body.dataset.phase === wanted && document.documentElement.lang.startsWith(lang),
          [locale === "zh" ? "zh" : locale, phase]);
        const seen = await capsule.evaluate(() => {
          const box = (id) => document.getElementById(id).getBoundingClientRect();
          const apart = (a, b) => a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
          const status = document.getElementById("capsule-status");
          const time = document.getElementById("capsule-time");
          const line = box("capsule-time").height;
          const pill = box("capsule-pill");
          const readout = box("capsule-readout");
          return {
            text: status.textContent,
            lines: Math.round(box("capsule-status").height / line),
            clipped: status.scrollWidth > status.clientWidth,
            tooltip: status.title,
            clockWhole: time.scrollWidth <= time.clientWidth && box("capsule-time").right <= readout.right + 0.5,
            clockClear: apart(box("capsule-title"), box("capsule-time")) && apart(box("capsule-status"), box("capsule-time")),
            titleInside: box("capsule-title").bottom <= pill.bottom + 0.5,
          };
        });
        const where = `${locale} ${phase} "${seen.text}"`;
        if (seen.lines !== 1) faults.push(`${where}: ${seen.lines} lines`);
        if (seen.clipped) faults.push(`${where}: cut`);
        if (seen.tooltip !== seen.text) faults.push(`${where}: tooltip "${seen.tooltip}"`);
        if (!seen.clockWhole) faults.push(`${where}: clock cut`);
        if (!seen.clockClear) faults.push(`${where}: the clock overlaps the title or status`);
        if (!seen.titleInside) faults.push(`${where}: title pushed out of the pill`);
      }
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(capsule.errors, []);
  } finally {
    await service.close();
  }
});
