"use strict";
// Every toast the page shows from now on, in window.__toasts (a later toast may replace one before
// the test reads it). With `tone`, each entry is "<tone>: <text>".
async function recordToasts(page, { tone = false } = {}) {
  await page.evaluate((withTone) => {
    window.__toasts = [];
    const toast = document.getElementById("toast");
    new MutationObserver(() => {
      const text = toast.querySelector(".toast-message")?.textContent || "";
      if (!text || toast.hidden) return;
      const shown = withTone ? `${toast.dataset.tone}: ${text}` : text;
      if (window.__toasts.at(-1) !== shown) window.__toasts.push(shown);
      // (Its place, written by the floating rule while it is up, is not another toast.)
    }).observe(toast, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["hidden", "class", "data-tone"] });
  }, tone);
}

module.exports = { recordToasts };
