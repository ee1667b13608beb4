// Waits that stand for "the page has done what follows from the last step", without a clock.
//
// `pageTasks(page, n)` resolves after n further tasks of the page (a MessageChannel round trip,
// untouched by a fake clock): every promise continuation queued before has run by then, so a
// request or a render that follows from a step through promises alone has happened.
// `pageFrames(page, n)` also lets n rendering steps pass (animation frames, resize and
// intersection observers, transitions starting).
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

// Checks `check()` (on the test's side) until it answers something and answers that; `what` names
// it when `timeoutMs` runs out, which only bounds a failure.
async function until(check, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

module.exports = { pageTasks, pageFrames, until };
