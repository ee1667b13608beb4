// Shared controls: HTML escaping, the custom select markup and the one page tooltip.

function escapeHtml(value) {
  return String(value ?? "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

const selectChevronSvg = '<svg class="ui-select-chevron" viewBox="0 0 16 16" aria-hidden="true"><path d="M4 6l4 4 4-4" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>';
const selectCheckSvg = '<svg class="ui-select-check" viewBox="0 0 16 16" aria-hidden="true"><path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/></svg>';

// Markup of the custom select. Each page region handles its own trigger and choice clicks.
function desktopSelect(name, value, options, activeModel = false, disabled = false) {
  const rows = Array.isArray(options) ? options : [];
  const selected = rows.find((row) => String(row.value) === String(value)) || rows[0] || null;
  const isDisabled = disabled || rows.length === 0;
  const selectedValue = selected ? String(selected.value) : "";
  const items = rows.map((row) => {
    const current = selected === row;
    const badge = row.badge ? `<span class="flow-select-badge">${escapeHtml(row.badge)}</span>` : "";
    return `<button type="button" class="ui-select-option" role="option" data-flow-select-choice="${escapeHtml(name)}"`
      + ` data-value="${escapeHtml(row.value)}" data-label="${escapeHtml(row.label)}" aria-selected="${current}"`
      + `${current ? ' aria-current="true"' : ""}><span class="ui-select-option-label">${escapeHtml(row.label)}</span>`
      + `${badge}${current ? selectCheckSvg : ""}</button>`;
  }).join("");
  return `<div class="flow-select ui-select"${activeModel ? " data-active-summary-model" : ""}>`
    + `<button type="button" class="flow-select-toggle ui-select-trigger" data-flow-select-toggle="${escapeHtml(name)}"`
    + ` aria-haspopup="listbox" aria-expanded="false"${isDisabled ? " disabled" : ""}>${escapeHtml(selected ? selected.label : "")}${selectChevronSvg}</button>`
    + `<input type="hidden" name="${escapeHtml(name)}" value="${escapeHtml(selectedValue)}">`
    + `<div class="flow-select-options ui-select-list" role="listbox" hidden>${items}</div>`
    + "</div>";
}

// The one shared page tooltip.
let pageTooltipElement = null;
// Controls that open a popup use this tooltip (never the system's, which stays over the popup): it
// goes when the control is pressed and does not come back while the popup is open.
const PAGE_TOOLTIP_HOVER = ".notes-toolbar button, .model-source-switch label, .segment-tool, .live-caption-control, .mark-button, #quick-recording, .note-highlight-control, .workspace-new, .meeting-row-more";
const PAGE_TOOLTIP_OPENERS = ".workspace-new, .meeting-row-more";
const PAGE_TOOLTIP_FOCUS = ".live-caption-control, .mark-button, #quick-recording, .note-highlight-control";

function showPageTooltip(anchor, text) {
  if (!anchor || !text) {
    hidePageTooltip();
    return;
  }
  if (!pageTooltipElement || !pageTooltipElement.isConnected) {
    pageTooltipElement = document.createElement("div");
    pageTooltipElement.className = "page-tooltip";
    pageTooltipElement.setAttribute("role", "tooltip");
    document.body.appendChild(pageTooltipElement);
  }
  const tip = pageTooltipElement;
  const quick = anchor.id === "quick-recording";
  tip.classList.toggle("is-large", quick);
  tip.textContent = String(text);
  tip.style.visibility = "hidden";
  tip.hidden = false;
  const box = anchor.getBoundingClientRect();
  const width = tip.offsetWidth;
  const height = tip.offsetHeight;
  const left = Math.max(8, Math.min(box.left, window.innerWidth - width - 8));
  let top = box.top - height - 8;
  if (quick && top < 40) top = box.bottom + 8;
  top = Math.max(8, Math.min(top, window.innerHeight - height - 8));
  tip.style.left = `${Math.round(left)}px`;
  tip.style.top = `${Math.round(top)}px`;
  tip.style.visibility = "";
}

function hidePageTooltip() {
  if (pageTooltipElement) pageTooltipElement.hidden = true;
}

document.addEventListener("pointerover", (event) => {
  const anchor = event.target.closest ? event.target.closest(PAGE_TOOLTIP_HOVER) : null;
  if (anchor && anchor.getAttribute("aria-expanded") === "true") return;
  if (anchor && !(event.relatedTarget && anchor.contains(event.relatedTarget))) {
    showPageTooltip(anchor, anchor.getAttribute("data-tooltip"));
  }
});
document.addEventListener("pointerout", (event) => {
  const anchor = event.target.closest ? event.target.closest(PAGE_TOOLTIP_HOVER) : null;
  if (anchor && !(event.relatedTarget && anchor.contains(event.relatedTarget))) hidePageTooltip();
});
document.addEventListener("focusin", (event) => {
  const anchor = event.target.closest ? event.target.closest(PAGE_TOOLTIP_FOCUS) : null;
  if (anchor) showPageTooltip(anchor, anchor.getAttribute("data-tooltip"));
});
document.addEventListener("focusout", (event) => {
  if (event.target.closest && event.target.closest(PAGE_TOOLTIP_FOCUS)) hidePageTooltip();
});
document.addEventListener("click", (event) => {
  if (event.target.closest && event.target.closest(`${PAGE_TOOLTIP_FOCUS}, ${PAGE_TOOLTIP_OPENERS}`)) hidePageTooltip();
}, true);

// What floats over the main window (the update notice, toasts) never lies over a primary control
// of the view the user is in: the live bar's controls, a form's submit button, a view's primary
// action, in the settings every control of the page shown (each section's actions, lists and
// fields are what the user came there for), and in the other views the mini meeting's way back to
// a live meeting. Where no place is clear it waits, hidden, and is placed again whenever the view,
// the window's size, a scroll or the controls change.
const MurlexFloating = (() => {
  const PRIMARY = [
    ".view.active .live-controls button",
    ".view.active .primary-action",
    ".view.active .prepare-submit",
    ".view.active .ui-button-primary",
    ".view.active [data-primary-control]",
    ".view.active .settings-main :is(button, a[href], input, select, textarea, summary, [role='button'])",
    '#mini-meeting:not([hidden]) [data-view-target="live"]',
  ].join(",");
  const GAP = 12;
  const watched = new Map();
  let frame = 0;
  let observers = null;

  function primaryBoxes() {
    return Array.from(document.querySelectorAll(PRIMARY))
      // A control of a hidden panel (the navigation in Settings) is nothing to keep clear.
      .filter((node) => node.getClientRects().length && !node.closest("[hidden], [inert]") && getComputedStyle(node).visibility !== "hidden")
      .map((node) => node.getBoundingClientRect())
      .filter((box) => box.width > 0 && box.height > 0);
  }

  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

  // Tells the element's owner when it starts or stops waiting (a toast counts its life only while
  // it is seen).
  function settle(element, shown) {
    const was = element.dataset.floatWaiting !== "true";
    if (shown) {
      delete element.dataset.floatWaiting;
      element.style.removeProperty("visibility");
    } else {
      element.style.removeProperty("bottom");
      element.style.visibility = "hidden";
      element.dataset.floatWaiting = "true";
    }
    if (was !== shown) element.dispatchEvent(new CustomEvent("floatingchange", { detail: { shown } }));
    return shown;
  }

  // Places `element` (fixed, anchored by its bottom) clear of the primary controls, or hides it
  // until a place is clear. It keeps its resting place when that is clear; else it moves up or down
  // to the nearest height where it meets no control (above a bar, between two rows of settings),
  // inside the window. Answers whether it is shown.
  function place(element) {
    if (!element || !element.isConnected) return false;
    element.style.removeProperty("bottom");
    if (element.hidden || !element.getClientRects().length) {
      element.style.removeProperty("visibility");
      delete element.dataset.floatWaiting;
      return false;
    }
    const rest = element.getBoundingClientRect();
    const controls = primaryBoxes().filter((control) => control.left < rest.right && rest.left < control.right);
    const clearAt = (shift) => {
      const box = { left: rest.left, right: rest.right, top: rest.top + shift, bottom: rest.bottom + shift };
      return box.top >= 0 && box.bottom <= window.innerHeight && !controls.some((control) => meets(box, control));
    };
    if (clearAt(0)) return settle(element, true);
    const shifts = controls.flatMap((control) => [control.top - GAP - rest.bottom, control.bottom + GAP - rest.top])
      .filter(clearAt)
      .sort((a, b) => Math.abs(a) - Math.abs(b));
    if (!shifts.length) return settle(element, false);
    const restBottom = parseFloat(getComputedStyle(element).bottom) || window.innerHeight - rest.bottom;
    element.style.bottom = `${Math.round(restBottom - shifts[0])}px`;
    return settle(element, true);
  }

  function placeAll() {
    frame = 0;
    for (const element of watched.keys()) place(element);
  }

  function schedule() {
    if (frame) return;
    frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(placeAll) : setTimeout(placeAll, 0);
  }

  function observe() {
    if (observers || !document.body) return;
    observers = [];
    if (typeof MutationObserver === "function") {
      // The floating elements' own places (their style) are this rule's writes, not a change.
      const mutations = new MutationObserver((records) => {
        if (records.some((record) => record.attributeName !== "style" || !watched.has(record.target))) schedule();
      });
      mutations.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["class", "hidden", "style"] });
      observers.push(mutations);
    }
    window.addEventListener("resize", schedule);
    // A scrolled view moves its controls under what floats without changing the page.
    document.addEventListener("scroll", schedule, { capture: true, passive: true });
  }

  // Keeps `element` clear from now on; places it at once.
  function keepClear(element) {
    if (!element) return false;
    watched.set(element, true);
    observe();
    return place(element);
  }

  return Object.freeze({ keepClear, place, primaryBoxes });
})();
