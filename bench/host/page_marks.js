// The start-up benchmark's marks inside the main page, added at document start by the host
// (MURLEX_TEST_PAGE_SCRIPT) or by the page floor (--page-script), so the page's own part of the
// start names itself. Each mark is sent as a request on the "bench.page-mark" channel with
// {name, at} (at: wall-clock milliseconds since the epoch), which the benchmark's service entry
// (real_service_entry.js) and the page floor note and answer; nothing else reads that channel.
//   asked    the page was asked for (its navigation started)
//   scripts  every script of the page has been evaluated (the document is parsed)
//   started  the page's start-up run that follows has returned (its first requests sent)
//   drawn    the first frame after the start-up splash began to leave: the first view is shown
(function () {
  "use strict";
  if (window.top !== window) return;
  var shell = window.__MURLEX_SHELL__;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var send = function (name, at) {
    var message = { channel: "bench.page-mark", payload: { name: name, at: at } };
    var sent = shell && typeof shell.invoke === "function" ? shell.invoke("desktop_invoke", message)
      : handlers && handlers.desktop_invoke ? handlers.desktop_invoke.postMessage(message) : null;
    if (sent && typeof sent.catch === "function") sent.catch(function () {});
  };
  var now = function () { return performance.timeOrigin + performance.now(); };
  var mark = function (name, at) { send(name, at === undefined ? now() : at); };
  // Sent as the document starts, so the CPU read beside it is the web process's before the page.
  mark("asked", performance.timeOrigin);
  // Added before any script of the page, so this listener runs before the page's own start-up.
  document.addEventListener("DOMContentLoaded", function () {
    mark("scripts");
    setTimeout(function () { mark("started"); }, 0);
    var splash = document.getElementById("startup-splash");
    if (!splash) return;
    var leaving = function () { return !splash.isConnected || splash.classList.contains("is-leaving"); };
    var drawn = function () {
      requestAnimationFrame(function () { setTimeout(function () { mark("drawn"); }, 0); });
    };
    if (leaving()) { drawn(); return; }
    var watch = new MutationObserver(function () {
      if (!leaving()) return;
      watch.disconnect();
      drawn();
    });
    watch.observe(splash, { attributes: true, attributeFilter: ["class"] });
    if (splash.parentNode) watch.observe(splash.parentNode, { childList: true });
  }, { once: true });
})();
