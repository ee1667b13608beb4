'use strict';
// Every request gets one answer the host can read: a line past the size cap is answered with a
// clear error for its id, text with lone surrogates leaves the service as valid UTF-8, and a
// failed native operation comes back as a structured error with the host's text, not a stack.
const test = require('node:test');
const assert = require('node:assert/strict');
const { FakeHost, until } = require('./fake-host');
const { scaled } = require('./test-time');

// The raw text of the lines the service writes, alongside the fake host's parsed view.
function rawLines(host) {
  const lines = [];
  let rest = '';
  host.child.stdout.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop();
    lines.push(...parts);
  });
  return lines;
}

test('a request line over 64 MiB is answered with "error.request_too_large" for its id, and the pipe goes on', { timeout: scaled(120000) }, async () => {
  const host = new FakeHost();
  try {
    const id = host.nextId++;
    const reply = new Promise((resolve) => host.pending.set(id, resolve));
    const payload = 'x'.repeat(64 * 1024 * 1024 + 10);
    host.child.stdin.write(`{"channel":"workspace.create","id":${id},"label":"main","payload":{"name":"${payload}"}}\n`);
    const answer = await reply;
    assert.equal(answer.result.__murlex_error.code, 'error.request_too_large');
    assert.match(answer.result.__murlex_error.detail, /64 MiB/);
    assert.equal(typeof await host.request('app.version'), 'string');
  } finally {
    await host.close();
  }
});

test('lone surrogates become U+FFFD: in what a request stores and in every line written to the host', async () => {
  const host = new FakeHost();
  const raw = rawLines(host);
  try {
    // "\ud800" as the host writes it: plain ASCII JSON text naming a lone surrogate.
    const id = host.nextId++;
    const reply = new Promise((resolve) => host.pending.set(id, resolve));
    host.send(`{"channel":"workspace.create","id":${id},"label":"main","payload":{"name":"Team \\ud800 A","description":"\\udc00"}}`);
    const created = (await reply).result;
    assert.equal(created.name, 'Team \ufffd A');
    assert.equal(created.description, '\ufffd');
    const listed = await host.request('workspace.list');
    assert.ok(listed.some((w) => w.name === 'Team \ufffd A'), 'stored as valid text');
    // An unknown channel's error echoes the name: still no lone surrogate on the wire.
    const unknown = host.nextId++;
    const unknownReply = new Promise((resolve) => host.pending.set(unknown, resolve));
    host.send(`{"channel":"no.such\\udfff","id":${unknown},"label":"main","payload":{}}`);
    assert.equal((await unknownReply).result.__murlex_error.code, 'error.unknown_channel');
    assert.ok(raw.length > 0);
    for (const line of raw) assert.doesNotMatch(line, /\\u[dD][89a-fA-F][0-9a-fA-F]{2}/, line.slice(0, 200));
  } finally {
    await host.close();
  }
});

test('native failures answer a structured code with the host\'s text, never "error.internal"', async () => {
  const host = new FakeHost({
    natives: {
      'dialog.open': () => { throw new Error('No display to show the dialog on'); },
      'window.setAlwaysOnTop': () => { throw new Error('Window not found: floating-caption'); },
      'update.check': () => { throw new Error('Update server unreachable'); },
    },
  });
  try {
    const cases = [
      ['desktop.meeting-app', {}, 'main', 'error.dialog_failed', 'No display to show the dialog on'],
      ['speaker-profile.enroll', { name: 'Ann' }, 'main', 'error.dialog_failed', 'No display to show the dialog on'],
      ['floating-caption.set-always-on-top', { alwaysOnTop: true }, 'floating-caption', 'error.window_failed', 'Window not found: floating-caption'],
      ['update.check', {}, 'main', 'error.update_failed', 'Update server unreachable'],
    ];
    for (const [channel, payload, label, code, detail] of cases) {
      const reply = await host.raw(channel, payload, label);
      const error = reply.result && reply.result.__murlex_error;
      assert.ok(error, `${channel}: ${JSON.stringify(reply)}`);
      assert.deepEqual([error.code, error.detail], [code, detail], channel);
    }
    assert.doesNotMatch(host.stderr, /at .*\.js:\d+/, 'no stack trace for an expected failure');
  } finally {
    await host.close();
  }
});

// A request whose id is neither a request number nor a name (negative, a fraction, a number past
// exact integers, empty text, true) reaches no channel: it is answered with an error under that id
// and logged.
test('requests whose id is no request number are refused, answered under their id and logged', { timeout: scaled(60000) }, async () => {
  const host = new FakeHost();
  try {
    const ids = ['-3', '1.5', '""', '1e20', '9007199254740993', 'true'];
    const answers = ids.map((id) => host.waitFor((m) => Object.hasOwn(m, 'id') && JSON.stringify(m.id) === JSON.stringify(JSON.parse(id))));
    ids.forEach((id, at) => host.send(`{"channel":"workspace.create","id":${id},"label":"main","payload":{"name":"Bad id ${at}"}}`));
    for (const reply of await Promise.all(answers)) {
      assert.deepEqual(reply.result.__murlex_error, { code: 'error.invalid_payload', detail: 'The request id is not a request number' });
    }
    // Nothing reached the channel, and the pipe goes on.
    assert.deepEqual((await host.request('workspace.list')).filter((w) => w.name.startsWith('Bad id')), []);
    await until(() => host.stderr.split('\n').filter((line) => /its id is no request number/.test(line)).length === ids.length || null,
      'each refused request logged');
  } finally {
    await host.close();
  }
});

// Lines the service cannot take as they stand: each that says which request it is (a whole "id"
// member, wherever it stands) is answered with an error for that id; a native reply cut short
// fails the call it answers; the rest are logged and dropped. The pipe goes on either way.
test('cut-short and malformed lines: the ones that name their request are answered with an error, the rest logged and dropped', { timeout: scaled(60000) }, async () => {
  let copyCall;
  const host = new FakeHost({ natives: { 'shell.copyText': (args, message) => new Promise(() => { copyCall = message; }) } });
  try {
    const deep = `${'['.repeat(300)}${']'.repeat(300)}`;
    const answered = [
      [(id) => `{"channel":"workspace.create","id":${id},"label":"main","payload":{"name":"Cut he`, 'The request line could not be read'],
      [(id) => `{"channel":"workspace.create","id":${id},"label":"main","payload":`, 'The request line could not be read'],
      [(id) => `{"channel":"workspace.create" , "id" : ${id} , "label":"ma`, 'The request line could not be read'],
      [(id) => `{"label":"main","payload":{"a":[1,"}"]},"id":${id},"channel":"workspace.cr`, 'The request line could not be read'],
      [(id) => `{"channel":"workspace.create","id":${id},"label":"main","payload":{"name":"x"}}}`, 'The request line could not be read'],
      [(id) => `{"channel":7,"id":${id},"label":"main","payload":{}}`, 'The request names no channel'],
      [(id) => `{"id":${id},"label":"main"}`, 'The request names no channel'],
      [(id) => `{"channel":"workspace.create","id":${id},"label":"main","payload":${deep}}`, 'The request is nested too deeply'],
    ];
    const replies = answered.map(([line, detail]) => {
      const id = host.nextId++;
      host.send(line(id));
      return new Promise((resolve) => host.pending.set(id, resolve)).then((reply) => ({ reply, detail }));
    });
    for (const { reply, detail } of await Promise.all(replies)) {
      assert.deepEqual(reply.result.__murlex_error, { code: 'error.invalid_payload', detail });
    }
    // No recognisable id: an id cut where it may go on ("id":12 of "id":123), none at all, no
    // object. Each is logged; nothing is answered and nothing waits.
    const before = host.lines.length;
    const dropped = [
      `{"channel":"workspace.create","id":${host.nextId}`,
      '{"channel":"workspace.create","label":"main","payload":{}',
      '{"channel":"workspace.create","id":"7","label":"main"',
      'not json',
      '[1,2',
      '{"id":-3,"label":"main"}',
    ];
    for (const line of dropped) host.send(line);
    assert.equal(typeof await host.request('app.version'), 'string');
    assert.equal(host.lines.length, before + 1, 'only the version was answered');
    const droppedLogs = () => host.stderr.split('\n')
      .filter((line) => /unreadable line from the host|no object|unknown shape/.test(line) && !line.includes('(request')).length;
    await until(() => droppedLogs() === dropped.length || null, `${dropped.length} lines logged as dropped`);

    // A native reply cut short fails the call it answers: the page's request ends with an error.
    const copyId = host.nextId++;
    const copied = new Promise((resolve) => host.pending.set(copyId, resolve));
    host.send({ id: copyId, label: 'main', channel: 'share.copy-text', payload: { text: 'minutes' } });
    await until(() => copyCall, 'the copy to reach the host');
    host.send(`{"native":${copyCall.native},"result":{"copied":tr`);
    const failed = (await copied).result.__murlex_error;
    assert.equal(failed.code, 'error.share.copy_failed');
    assert.match(failed.detail, /Invalid Murlex native reply/);
    assert.equal(typeof await host.request('app.version'), 'string');
  } finally {
    await host.close();
  }
});
