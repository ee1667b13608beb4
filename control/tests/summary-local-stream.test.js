'use strict';
// The local model's streamed text: partial events carry the whole text so far (or, asked for, only
// the change from a byte offset), and the provider hands the summary each addition once together
// with the whole text, so the streamed draft shows the overview once however it grew or was cut.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { PartialText } = require('../src/providers/local');
const { FakeHost } = require('./fake-host');
const { seedMeeting, eventsOf } = require('./processing-helpers');
const { scaled } = require('./test-time');

test('partial events of either kind give each addition once and the whole text', () => {
  const cases = [
    ['whole text so far', [{ text: 'Hel' }, { text: 'Hello' }, { text: 'Hello' }, { text: 'Hello, wörld' }],
      ['Hel', 'lo', null, ', wörld'], 'Hello, wörld'],
    ['changes from a byte offset', [{ start: 0, text: 'Hel' }, { start: 3, text: 'lo' }, { start: 5, text: '' }, { start: 5, text: ', wörld' }],
      ['Hel', 'lo', null, ', wörld'], 'Hello, wörld'],
    // "ö" is two bytes: the offset after it counts bytes, not characters.
    ['offsets in bytes', [{ start: 0, text: 'wö' }, { start: 3, text: 'rld' }], ['wö', 'rld'], 'wörld'],
    // A stop string that completes cuts text already sent back out: no addition, the whole is right.
    ['cut back (whole)', [{ text: 'Done EN' }, { text: 'Done ' }, { text: 'Done now' }], ['Done EN', '', 'now'], 'Done now'],
    ['cut back (offset)', [{ start: 0, text: 'Done EN' }, { start: 5, text: '' }, { start: 5, text: 'now' }], ['Done EN', '', 'now'], 'Done now'],
    ['not an event', [null, {}, { text: 5 }, { text: 'a' }], [null, null, null, 'a'], 'a'],
  ];
  for (const [label, events, additions, whole] of cases) {
    const partial = new PartialText();
    assert.deepEqual(events.map((event) => partial.take(event)), additions, label);
    assert.equal(partial.text, whole, label);
  }
});

for (const kind of ['whole', 'delta']) {
  test(`a summary streamed by the local model (${kind} events) drafts the overview once`, { timeout: scaled(60000) }, async (t) => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-local-stream-'));
    t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
    seedMeeting(dataDir, { id: 'm', title: 'Planning', segments: Array.from({ length: 12 }, (_, i) => ({ id: `s${i}`, start_ms: i * 4000, end_ms: i * 4000 + 3000, text: `We talked about item ${i}.`, speaker: 'A' })) });
    const host = new FakeHost({ env: { MURLEX_DATA_DIR: dataDir, NODE_OPTIONS: `--require ${path.join(__dirname, 'processing-provider-stub.js')}`, MURLEX_TEST_PROVIDER: JSON.stringify({ localStream: kind }) } });
    t.after(() => host.close());
    // The provider layer is the stub's (any connection reaches it); its overview goes through the
    // real local-model provider.
    await host.request('summary.generate', { meeting_id: 'm', provider: 'custom', endpoint: 'http://127.0.0.1:9/v1', model: 'test', format: 'openai', key_reference: 'ref-1', language: 'en', consent: true });
    const drafts = eventsOf(host, 'summary.progress', 'm').map((event) => event.payload.draft_summary).filter(Boolean).map((draft) => draft.markdown);
    assert.ok(drafts.length >= 3, `${drafts.length} drafts`);
    const overviews = ['The team ', 'The team reviewed END', 'The team reviewed ', 'The team reviewed the plan and agreed on next steps.'];
    for (const markdown of drafts) {
      assert.doesNotMatch(markdown, /The team The team|reviewed reviewed|ENDreviewed|END the plan/, markdown);
      assert.ok(overviews.some((text) => markdown.includes(text.trim())), markdown);
    }
    const last = drafts[drafts.length - 1];
    assert.equal(last.split('The team reviewed the plan and agreed on next steps.').length, 2, last);
  });
}
