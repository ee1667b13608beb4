// What of a card (or any box) the user can read where it is drawn: the faults found, as short
// texts, or [] when it is whole. A box is cut when it or one of its descendants holds more than it
// shows (its own overflow clips it), when an ancestor that clips lets only part of it through, when
// it lies partly outside the window, or when something else is drawn over its texts.
//
//   assert.deepEqual(await unreadable(page, "#task-cards .live-disk-full"), []);
async function unreadable(page, selector) {
  return page.evaluate((sel) => {
    const node = document.querySelector(sel);
    if (!node) return [`${sel}: not shown`];
    const out = [];
    const box = node.getBoundingClientRect();
    if (!box.width || !box.height) return [`${sel}: not drawn`];
    const clips = (element) => /hidden|auto|scroll|clip/.test(`${getComputedStyle(element).overflowX} ${getComputedStyle(element).overflowY}`);
    for (const element of [node, ...node.querySelectorAll("*")]) {
      if (!element.getClientRects().length || !clips(element)) continue;
      if (element.scrollHeight > element.clientHeight + 1 || element.scrollWidth > element.clientWidth + 1) {
        out.push(`${element.tagName.toLowerCase()}.${element.className} holds ${element.scrollWidth}×${element.scrollHeight} in ${element.clientWidth}×${element.clientHeight}`);
      }
    }
    for (let parent = node.parentElement; parent && parent !== document.documentElement; parent = parent.parentElement) {
      if (!clips(parent)) continue;
      const outer = parent.getBoundingClientRect();
      if (box.top < outer.top - 0.5 || box.bottom > outer.bottom + 0.5 || box.left < outer.left - 0.5 || box.right > outer.right + 0.5) {
        out.push(`cut by ${parent.tagName.toLowerCase()}.${parent.className}`);
      }
    }
    if (box.left < 0 || box.top < 0 || box.right > window.innerWidth + 0.5 || box.bottom > window.innerHeight + 0.5) out.push("outside the window");
    // Each text line's middle, at its start and end, shows this box (or what it holds).
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      if (!text.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(text);
      for (const line of range.getClientRects()) {
        for (const x of [line.left + 2, line.right - 2]) {
          const y = line.top + line.height / 2;
          const hit = x >= 0 && y >= 0 && x < window.innerWidth && y < window.innerHeight ? document.elementFromPoint(x, y) : null;
          if (!hit || !node.contains(hit)) {
            out.push(`"${text.textContent.trim().slice(0, 24)}" covered at ${Math.round(x)},${Math.round(y)} by ${hit ? `${hit.tagName.toLowerCase()}.${hit.className}` : "nothing"}`);
            break;
          }
        }
      }
    }
    return out;
  }, selector);
}

module.exports = { unreadable };
