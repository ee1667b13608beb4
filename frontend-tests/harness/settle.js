// Waits that stand for "the page has done what follows from the last step", without a clock.
//
// `pageTasks(page, n)` resolves after n further tasks of the page (a MessageChannel round trip,
// untouched by a fake clock): every promise continuation queued before has run by then, so a
// request or a render that follows from a step through promises alone has happened.
// `pageFrames(page, n)` also lets n rendering steps pass (animation frames, resize and
// intersection observers, transitions starting).
const { until: waitUntil } = require("../../control/tests/fake-host");

function pageTasks(page, count = 2) {
  return page.evaluate((left) => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { left -= 1; if (left <= 0) { channel.port1.close(); resolve(); } else channel.port2.postMessage(0); };
    channel.port2.postMessage(0);
  }), count);
}

function pageFrames(page, count = 2) {
  return page.evaluate((left) => new Promise((resolve) => {
    const step = () => (left-- <= 0 ? resolve() : requestAnimationFrame(step));
    step();
  }), count).then(() => pageTasks(page));
}

// The control tests' wait (control/tests/fake-host.js), bounded longer: pages in a browser are slower.
const until = (check, what, timeoutMs = 60000, options) => waitUntil(check, what, timeoutMs, options);

module.exports = { pageTasks, pageFrames, until };
