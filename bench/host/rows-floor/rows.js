"use strict";
// The rows floor: a bare page that asks for the library's pages as ours does, one call after
// another, receives each reply as the text the host answers with, parses it as the shell does and
// keeps the rows, nothing else; until an empty page. With "#none" in its address it asks nothing.
window.rows = [];
async function readRows() {
  const port = window.webkit.messageHandlers.desktop_invoke;
  for (;;) {
    const text = await port.postMessage(JSON.stringify({ cmd: "desktop_invoke", args: { channel: "meeting.list", payload: {} } }));
    const page = JSON.parse(text).value;
    if (!page.length) break;
    window.rows = window.rows.concat(page);
  }
  document.getElementById("rows").textContent = String(window.rows.length);
}
if (location.hash !== "#none") readRows();
