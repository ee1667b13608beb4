// Measures of layouts the web engine decides, read the same way in Chromium and in the real host
// (whose page runs only the function literals written in the evaluate calls of the files it was
// given: pass this file to writePageScript).

// The first run's footer: each button in view without scrolling, whole, and reached at its centre.
// An empty list when all hold.
const footerFit = (target) => target.evaluate(() => {
  const footer = document.querySelector(".onboarding-page.onboarding-active .onboarding-footer");
  if (!footer) return ["no footer"];
  const out = [];
  for (const button of footer.querySelectorAll("button")) {
    const r = button.getBoundingClientRect();
    if (!r.width || !r.height) continue;
    if (r.top < 0 || r.bottom > window.innerHeight + 0.5) out.push(`${button.textContent.trim()} at ${Math.round(r.top)}–${Math.round(r.bottom)}`);
    const hit = document.elementFromPoint(r.left + r.width / 2, Math.min(window.innerHeight - 1, r.top + r.height / 2));
    if (!hit || !button.contains(hit)) out.push(`${button.textContent.trim()} not reached`);
  }
  return out;
});

// The first title of the open search pop-up: cut by an ellipsis inside the pop-up, which does not
// scroll sideways; the whole title is its option's tooltip.
const searchTitleFit = (target) => target.evaluate(() => {
  const results = document.getElementById("search-results");
  const title = results.querySelector(".search-option-title");
  const box = title.getBoundingClientRect();
  const outer = results.getBoundingClientRect();
  return { clipped: title.scrollWidth > title.clientWidth, overflow: getComputedStyle(title).textOverflow,
    inside: box.left >= outer.left - 0.5 && box.right <= outer.right + 0.5, scrolls: results.scrollWidth > results.clientWidth + 1,
    tooltip: title.closest(".search-option").title };
});

// The open meeting's transcript rows: the text's direction, and (right to left) the time at the
// row's right and the text ending at its right edge.
const transcriptRowSides = (target) => target.evaluate(() => Array.from(document.querySelectorAll("#detail-view .detail-transcript-body .transcript-segment")).map((row) => {
  const box = row.getBoundingClientRect();
  const range = document.createRange();
  range.selectNodeContents(row.querySelector(".segment-text"));
  const text = range.getBoundingClientRect();
  const time = row.querySelector(".segment-time").getBoundingClientRect();
  return { direction: getComputedStyle(row.querySelector(".segment-text")).direction,
    timeRight: time.left - box.left > box.width / 2, textAtRight: Math.abs(box.right - text.right) < 16 };
}));

// Whether a press on a control reaches it at its left end, centre and right end (brought into
// view first): nothing laid over it takes the press.
const reachedAcross = (target, selector) => target.evaluate((wanted) => {
  const control = document.querySelector(wanted);
  control.scrollIntoView({ block: "nearest" });
  const r = control.getBoundingClientRect();
  return [r.left + 4, r.left + r.width / 2, r.right - 4].map((x) => control.contains(document.elementFromPoint(x, r.top + r.height / 2)));
}, selector);

// The first run's step list beside the task cards shown over its pages: each step that is covered
// (its centre is not the topmost thing there, or the cards' box meets it) or cut off by the rail.
const railStepsClear = (target) => target.evaluate(() => {
  const cards = document.getElementById("task-cards").getBoundingClientRect();
  const rail = document.querySelector(".onboarding-page.onboarding-active .onboarding-rail").getBoundingClientRect();
  const out = [];
  for (const step of document.querySelectorAll(".onboarding-page.onboarding-active .onboarding-rail-step")) {
    const r = step.getBoundingClientRect();
    const label = step.textContent.trim();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!hit || !step.contains(hit)) out.push(`${label} covered`);
    if (r.left < cards.right && cards.left < r.right && r.top < cards.bottom && cards.top < r.bottom) out.push(`${label} meets the cards`);
    if (r.bottom > rail.bottom + 0.5) out.push(`${label} cut off`);
  }
  return out;
});

// The live view's control bar: each button whose text takes more than one line, is cut, lies
// outside the window or is not the topmost thing at its centre.
const liveBarFit = (target) => target.evaluate(() => {
  const out = [];
  const buttons = document.querySelectorAll("#live-view .live-controls > button, #live-view .live-controls > div:not([hidden]) > button");
  for (const button of buttons) {
    const r = button.getBoundingClientRect();
    if (!r.width || !r.height) continue;
    const label = button.textContent.trim();
    const range = document.createRange();
    range.selectNodeContents(button);
    const lines = new Set(Array.from(range.getClientRects()).filter((line) => line.width > 0).map((line) => Math.round(line.top)));
    if (lines.size > 1) out.push(`${label}: ${lines.size} lines`);
    if (button.scrollWidth > button.clientWidth + 1) out.push(`${label}: cut`);
    if (r.left < 0 || r.right > window.innerWidth + 0.5 || r.top < 0 || r.bottom > window.innerHeight + 0.5) out.push(`${label}: outside the window`);
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!hit || !button.contains(hit)) out.push(`${label}: not reached`);
  }
  if (!buttons.length) out.push("no bar");
  return out;
});

module.exports = { footerFit, searchTitleFit, transcriptRowSides, reachedAcross, railStepsClear, liveBarFit };
