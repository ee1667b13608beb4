// The phone demonstration's timing rules, as the page script defines them: frames capped at 80 ms
// (no catch-up after being hidden), a scene change after 4,740 ms, the utterances typing in, the
// summary's state, the timer, and the dots' field.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { frontendDir } = require("../harness/page-context");

const source = fs.readFileSync(path.join(frontendDir, "desktop-mobile-preview.js"), "utf8");
const { model } = vm.runInNewContext(`${source}\nMurlexDesktopMobilePreview`, { Math, Number, String, Array, Object, WeakMap });

const run = (frames, from = { scene: 0, elapsed: 0, clock: 0, ran: 0 }) => frames.reduce((state, delta) => model.advance(state, delta), from);

test("frames: capped steps, scene changes and the cycle", () => {
  const cases = [
    // [frames (ms each), scene, elapsed, clock]
    [[16, 16, 16], 0, 48, 48],
    [[10000], 0, 80, 80], // a long gap (hidden tab) counts as one capped step
    [[-50, NaN], 0, 0, 0],
    [Array(59).fill(80), 0, 4720, 4720],
    [Array(60).fill(80), 1, 0, 4800], // 4,800 ≥ 4,740: next scene, its time restarts
    [Array(180).fill(80), 0, 0, 14400], // three scenes later: back to the list
  ];
  for (const [frames, scene, elapsed, clock] of cases) {
    const state = run(frames);
    assert.deepEqual([state.scene, state.elapsed, state.clock], [scene, elapsed, clock], `${frames.length} frames of ${frames[0]}`);
  }
  assert.ok(run(Array(57).fill(80)).ran >= model.HINT_MS, "the tap hint's time (4,500 ms) passes within the first scene");
});

test("scene texts: typing progress, summary state, timer", () => {
  for (const [i, elapsed, progress] of [[0, 0, 650 / 1100], [0, 450, 1], [1, 0, 0], [1, 350, 0], [1, 900, 0.5], [2, 2450, 1], [2, 1900, 0.5]]) {
    assert.ok(Math.abs(model.typed(i, elapsed) - progress) < 1e-9, `utterance ${i} at ${elapsed} ms`);
  }
  assert.deepEqual([0, 1399, 1400].map(model.summaryDone), [false, false, true]);
  assert.deepEqual([0, 999, 1000, 4740].map(model.timerText), ["00:42", "00:42", "00:43", "00:46"]);
  for (let i = 0; i < 29; i += 1) {
    for (const clock of [0, 777, 12345]) {
      const height = model.level(i, clock);
      assert.ok(height >= 0.12 && height <= 0.97 + 1e-9, `bar ${i} at ${clock}`);
    }
  }
});

test("dots: brightest on the wave's ridge near the pointer, never below the floor far away", () => {
  const size = { width: 600, height: 400 };
  const pointer = { x: 456, y: 168 };
  const at = model.dot(pointer.x, pointer.y, 0, pointer, size); // d = 0: wave = (sin 0 + 1)/2 = 0.5
  assert.ok(Math.abs(at.alpha - (0.025 + 0.5 ** 5 * 0.17)) < 1e-9);
  assert.ok(Math.abs(at.radius - (0.7 + 0.65 * 0.5 ** 5)) < 1e-9);
  // The vertical distance counts 0.8: a dot 100 px below lies on the same ring as one 80 px aside.
  assert.deepEqual(model.dot(pointer.x, pointer.y + 100, 0, pointer, size).alpha, model.dot(pointer.x + 80, pointer.y, 0, pointer, size).alpha);
  const far = model.dot(0, 0, 0, { x: 5000, y: 5000 }, size);
  assert.ok(far.alpha >= 0.025 && far.radius >= 0.7);
});
