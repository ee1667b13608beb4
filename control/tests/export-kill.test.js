'use strict';
// A service killed (SIGKILL) while it writes an export: the hidden temporary file it left beside
// the chosen file is removed at the next start and named in the log, and the export then succeeds.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeHost, tempDir, until } = require('./fake-host');
const { seedMeeting } = require('./processing-helpers');
const { exportHost } = require('./export-helpers');

const KILL_HOOK = path.join(__dirname, 'kill-at.js');

test('an export killed while its file is written leaves nothing once the service starts again', async () => {
  const dataDir = tempDir();
  const out = tempDir('murlex-export-out-');
  try {
    seedMeeting(dataDir, { id: 'm1', segments: [{ start_ms: 0, end_ms: 1500, speaker: 'Ada', text: 'The budget is approved.' }] });
    const request = { meeting_id: 'm1', content: 'transcript', format: 'txt' };
    // The temporary file is written whole, and the service is killed before it is renamed.
    const killed = exportHost({ dataDir, out, env: { NODE_OPTIONS: `--require ${KILL_HOOK}`, MURLEX_TEST_KILL_AT: JSON.stringify({ call: 'writeFile', match: '.partial', after: true }) } });
    killed.request('meeting.export', request).catch(() => {});
    assert.equal((await killed.exited).signal, 'SIGKILL', killed.stderr);
    const left = fs.readdirSync(out);
    assert.equal(left.length, 1, `the kill left the temporary file: ${left}`);
    assert.match(left[0], /^\..*\.partial$/);

    const host = exportHost({ dataDir, out });
    try {
      await until(() => host.stderr.includes(`an export stopped before it was done left ${path.join(out, left[0])}: removed`), `the log naming it: ${host.stderr}`);
      assert.deepEqual(fs.readdirSync(out), [], 'nothing of the killed export is left');
      const written = await host.request('meeting.export', request);
      assert.deepEqual(fs.readdirSync(out), [path.basename(written.path)]);
      assert.match(fs.readFileSync(written.path, 'utf8'), /The budget is approved\./);
    } finally {
      await host.close();
    }
  } finally {
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(out, { recursive: true, force: true });
  }
});
