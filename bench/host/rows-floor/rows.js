"use strict";
// The rows floor: the page reads the replies reply-0.json, reply-1.json, ... (as many as the number
// after "#" in its address) as text, as the shell's replies reach a page, parses each as the shell
// does and keeps the rows, nothing else. Read synchronously, so the page has them all once loaded.
const pages = Number(location.hash.slice(1)) || 0;
window.rows = [];
for (let n = 0; n < pages; n += 1) {
  const request = new XMLHttpRequest();
  request.open("GET", `reply-${n}.json`, false);
  request.send();
  const reply = JSON.parse(request.responseText);
  window.rows = window.rows.concat(reply.value);
}
document.getElementById("rows").textContent = String(window.rows.length);
