// The updater inside the real host (under Xvfb, with the host tests' fake control service): the
// main window's page sees the download progress, and an install starts the verified installer,
// ends the host with exit code 0 and, with it, the control service.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const h = require('../../tests/host_harness');
const { startFixtures, status, body, manifest, installer } = require('./update_fixtures');

let X;
let fx;
before(async () => {
  X = await h.startDisplay();
  fx = await startFixtures();
});
after(async () => {
  X.stop();
  await fx.stop();
});

test('check, download with progress seen by the main page, install ends the host with 0', async () => {
  const p = 'host';
  const marker = path.join(fx.dir, 'host-installed');
  const bytes = installer(marker, 300000);
  fx.routes.set(`/${p}/release/latest-linux.json`, status(404));
  fx.routes.set(`/${p}/mirror/latest-linux.json`, body(manifest(
    'https://origin.invalid/d/Murlex-2.2.0.run', fx.sign(bytes, 'release', 'version:2.2.0'))));
  fx.routes.set(`/${p}/mirror/Murlex-2.2.0.run`, body(bytes, { pieces: 6, gapMs: 60 }));

  const tmp = fs.mkdtempSync(path.join(fx.dir, 'tmp-'));
  const host = await h.startHost({
    display: X.display, dataDir: h.tempDir(), bin: h.FIXTURE_HOST,
    env: { TMPDIR: tmp, MURLEX_UPDATER_OVERRIDE: JSON.stringify(fx.override(p)) },
  });
  try {
    assert.ok((await host.native('window.create', { label: 'main' })).result !== undefined);
    await host.waitLine((l) => l.payload && l.payload.testReport === 'update-page-ready', 20000, 'the update page');

    assert.deepEqual((await host.native('update.check')).result,
      { status: 'available', version: '2.2.0', releaseDate: '2026-12-01T10:00:00Z' });
    assert.equal((await host.native('update.download', {}, 30000)).result, true);

    const total = bytes.length;
    const seen = await h.waitUntil(() => {
      const r = host.reports('update-progress').map((l) => l.payload.progress);
      return r.length && r.at(-1).transferred === total ? r : null;
    }, 10000, 'the last progress event in the page');
    assert.ok(seen.length >= 2, `progress events in the page: ${seen.length}`);
    for (const e of seen) {
      assert.equal(e.total, total);
      assert.equal(e.percent, e.transferred * 100 / total);
      assert.ok(e.bytesPerSecond > 0);
    }
    assert.equal(seen.at(-1).percent, 100);
    // Nothing of the progress goes to the control service except what the page sent itself.
    assert.equal(host.lines.filter((l) => JSON.stringify(l).includes('update.download-progress')).length, 0);

    const service = host.fakes[0].pid;
    host.toHost({ native: 'install', method: 'update.install', args: {} });
    const exit = await h.waitUntil(() => host.exit, 15000, 'the host to exit');
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.equal(host.lines.find((l) => l.native === 'install'), undefined, 'install writes no reply');
    await h.waitUntil(() => fs.existsSync(marker) && fs.readFileSync(marker, 'utf8').startsWith('started'),
      10000, 'the installer to run');
    await h.waitUntil(() => !h.processAlive(service), 10000, 'the control service to end with the host');
  } finally {
    await host.stop();
  }
});
