"use strict";
// The rows floor: a bare page that asks for the library's pages as ours does, one call after
// another, receives each reply as the text the host answers with, parses it as the shell does and
// keeps the rows, nothing else; until an empty page. With "#none" in its address it asks nothing.
// With "#draw" it then also draws the rows a window of the list shows (its height and the margin
// ours draws below it), in the library list's markup and with the pages' style sheets: what any
// list showing them costs, beside what keeping them costs.
window.rows = [];
const MARGIN_PX = 320; // drawn below the window, as the library list does
const MOST_ROWS = 200; // in case a style sheet leaves the rows without height
const MORE_ICON = '<svg class="interface-icon" data-icon="more" viewBox="0 0 24 24" width="24" height="24" fill="none"'
  + ' stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"'
  + ' focusable="false"><circle cx="6" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="18" cy="12" r="1"/></svg>';

function drawRows() {
  const list = document.getElementById("list");
  // The list shows as much as the window does, as ours does (the main page's layout, which sizes
  // the panel, is not here).
  const panel = list.parentElement;
  panel.style.height = `${window.innerHeight}px`;
  panel.style.overflow = "hidden";
  for (let i = 0; i < Math.min(window.rows.length, MOST_ROWS); i++) {
    const meeting = window.rows[i];
    const row = document.createElement("div");
    row.className = "meeting-row";
    row.setAttribute("role", "listitem");
    row.tabIndex = 0;
    const check = document.createElement("input");
    check.type = "checkbox";
    check.className = "meeting-row-check";
    const heading = document.createElement("div");
    heading.className = "meeting-row-heading";
    const title = document.createElement("span");
    title.className = "meeting-row-title";
    title.textContent = meeting.title || "";
    heading.append(title);
    const actions = document.createElement("div");
    actions.className = "meeting-row-actions";
    actions.innerHTML = `<button type="button" class="icon-button meeting-row-more">${MORE_ICON}</button>`;
    row.append(check, heading, actions);
    list.append(row);
    if (row.getBoundingClientRect().bottom > window.innerHeight + MARGIN_PX) break;
  }
}

async function readRows() {
  const port = window.webkit.messageHandlers.desktop_invoke;
  for (;;) {
    const text = await port.postMessage(JSON.stringify({ cmd: "desktop_invoke", args: { channel: "meeting.list", payload: {} } }));
    const page = JSON.parse(text).value;
    if (!page.length) break;
    window.rows = window.rows.concat(page);
  }
  if (location.hash === "#draw") drawRows();
  document.getElementById("rows").textContent = `${window.rows.length} ${document.querySelectorAll(".meeting-row").length}`;
}
if (location.hash !== "#none") readRows();
