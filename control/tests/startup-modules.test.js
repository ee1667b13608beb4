'use strict';
// What the service loads to start: the code of work no start-up asks for (exports, imports, the
// recorder, refinements, downloads, online providers, the library search, phone recordings) waits
// for its first use, so that it costs neither memory nor start-up time until then.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir } = require('./fake-host');

const SRC = path.join(__dirname, '..', 'src');
const PRELOAD = path.join(__dirname, 'loaded-modules.js');

// Modules left for their first use, and the request that first needs each.
const DEFERRED = [
  ['export/formats.js', 'meeting.export'],
  ['export/audio.js', 'meeting.export (audio)'],
  ['recording/mix.js', 'meeting.stop'],
  ['recording/import.js', 'meeting.select-audio, meeting.import'],
  ['recording/session.js', 'meeting.start'],
  ['recording/pipeline.js', 'meeting.start'],
  ['processing/refine.js', 'meeting.refine'],
  ['models/fetch.js', 'models.download'],
  ['providers/online.js', 'summary.test, a summary'],
  ['store/meeting-search.js', 'meeting.search'],
  ['mobile/capture.js', 'a phone capture: mobile.start-capture, or a phone streaming or uploading'],
  ['storage/migrate.js', 'storage.setup-locations, storage.clear'],
  ['ai-note/analysis.js', 'a live meeting with AI notes'],
];

// Runs a service through `steps(host)` and answers the files of the modules it had loaded.
async function loadedBy(steps) {
  const dir = tempDir();
  const list = path.join(dir, 'loaded.txt');
  const host = new FakeHost({
    env: { NODE_OPTIONS: `${process.env.NODE_OPTIONS || ''} --require ${PRELOAD}`.trim(), MURLEX_TEST_LOADED_MODULES: list },
  });
  try {
    await steps(host);
  } finally {
    assert.deepEqual(await host.close(), { code: 0, signal: null });
  }
  try {
    return new Set(fs.readFileSync(list, 'utf8').split('\n').filter(Boolean));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('the start the main page makes loads none of the code left for first use', async () => {
  const loaded = await loadedBy(async (host) => {
    host.notify('ready');
    await host.waitFor((m) => m.method === 'window.create');
    const record = await host.request('app.initialize');
    assert.ok(Array.isArray(record.models) && record.models.length > 0, 'the start-up record carries the model catalogue');
    await host.waitForEvent('startup.ready');
    // The other requests of the main page's start.
    for (const channel of ['app.version', 'glossary.list', 'summary.config.get', 'ai-assist.config.get', 'mobile.status',
      'mobile.proposals', 'desktop.preferences.get']) await host.request(channel);
    assert.equal(await host.request('app.maintain'), true);
    await host.waitForEvent('app.maintenance');
  });
  assert.ok(loaded.has(path.join(SRC, 'service.js')), 'the preload saw the service start');
  for (const [file, firstUse] of DEFERRED) {
    assert.equal(loaded.has(path.join(SRC, file)), false, `${file} is loaded at start (it waits for ${firstUse})`);
  }
});
