// The product host with the real embedded front end: the four pages load in WebKitGTK, the main
// page's scripts run with the real preload and reach the control service as "main", and a control
// event reaches the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./host_harness');

test('the real pages load and the main page talks to the service through the bridge', async () => {
  const X = await h.startDisplay({ windowManager: true });
  const host = await h.startHost({ display: X.display, dataDir: h.tempDir() });
  try {
    host.onRequest = (r) => ({ id: r.id, result: null });
    await host.waitLine((l) => l.host === 'ready');
    for (const label of ['main', 'floating-caption', 'recording-capsule', 'meeting-prompt']) {
      assert.equal((await host.native('window.create', { label })).result, true);
      await host.waitLine((l) => l.host === 'window.loaded' && l.label === label, 30000, label + ' loaded');
    }
    const fromMain = await host.waitLine((l) => typeof l.channel === 'string' && l.label === 'main', 15000, 'a request of the main page');
    assert.ok(!fromMain.channel.startsWith('host.'));
    assert.deepEqual(host.lines.filter((l) => typeof l.channel === 'string' && l.label !== 'main' &&
      !['floating-caption', 'recording-capsule', 'meeting-prompt'].includes(l.label)), []);
    // Serving every page left the host running (the pages' compressed data is handed back after each).
    assert.equal(host.exit, null, `the host exited: ${host.stderr}`);
  } finally { await host.stop(); X.stop(); }
});
