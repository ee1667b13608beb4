'use strict';
// A host in a process of its own, for tests that kill it: it starts the service (fake-host.js),
// hands it its own standard error and descriptor 3, has the engine started on a voice sample
// (MURLEX_TEST_CLIP, through the file dialog), reports {"service": pid} on its standard output and
// then keeps the service writing replies, one request after another, until it is killed.
const { FakeHost } = require('./fake-host');

const host = new FakeHost({
  dataDir: process.env.MURLEX_DATA_DIR,
  stderr: 2,
  extraStdio: [3],
  natives: { 'dialog.open': () => ({ canceled: false, filePaths: [process.env.MURLEX_TEST_CLIP] }) },
});
host.notify('ready');
host.raw('speaker-profile.enroll', { name: 'Ada' });
process.stdout.write(`${JSON.stringify({ service: host.child.pid })}\n`);
(async () => {
  for (;;) await host.raw('app.version');
})();
