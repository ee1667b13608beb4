// The legacy import inside the real host: the main window gets the import script when an earlier
// build's database is there, and the page's confirmation writes the marker that stops later imports.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const h = require('../../tests/host_harness.js');

const WRITER = process.env.MURLEX_LEGACY_WRITER;

async function openMain(dataDir) {
  const X = await h.startDisplay();
  const host = await h.startHost({ display: X.display, dataDir });
  const created = await host.native('window.create', { label: 'main' });
  assert.deepStrictEqual(created.result, true, JSON.stringify(created));
  return { X, host };
}

test('an earlier database is imported once and the marker is written', async () => {
  const dataDir = h.tempDir();
  const db = path.join(dataDir, 'Local Storage', 'leveldb');
  fs.mkdirSync(db, { recursive: true });
  execFileSync(WRITER, [db, 'murlex-theme=dark', 'murlex-language=en']);
  const marker = path.join(dataDir, 'webkit-preferences-imported');
  const { X, host } = await openMain(dataDir);
  try {
    await h.waitUntil(() => fs.existsSync(marker), 20000, 'the import marker');
  } finally {
    await host.stop();
    X.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

test('without an earlier database there is nothing to confirm', async () => {
  const dataDir = h.tempDir();
  const { X, host } = await openMain(dataDir);
  try {
    await h.sleep(3000);
    assert.strictEqual(fs.existsSync(path.join(dataDir, 'webkit-preferences-imported')), false);
  } finally {
    await host.stop();
    X.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
