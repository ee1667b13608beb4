// The check that keeps the host's own texts in host/core/texts.json, in every interface language:
// this tree passes it, and a tree with planted faults fails it with each fault named.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const CHECK = path.join(__dirname, 'texts_check.js');
const run = (...args) => spawnSync(process.execPath, [CHECK, ...args], { encoding: 'utf8' });

test('every text the host shows is in the table, in all eight interface languages', () => {
  const result = run();
  assert.equal(result.status, 0, result.stderr);
});

test('a missing language, an unknown key and written-out words each fail the check', () => {
  const host = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-texts-check-'));
  try {
    const table = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'core', 'texts.json'), 'utf8'));
    delete table.cancel.ru;
    table.ok.pt = 'OK';
    fs.mkdirSync(path.join(host, 'core'));
    fs.writeFileSync(path.join(host, 'core', 'texts.json'), JSON.stringify(table));
    fs.mkdirSync(path.join(host, 'linux'));
    fs.writeFileSync(path.join(host, 'linux', 'shown.cpp'), [
      '// gtk_window_set_title(w, "In a comment") is nothing shown',
      'void a(GtkWidget* w) { gtk_window_set_title(GTK_WINDOW(w), "Settings"); }',
      'void b() { json args = {{"message", "Murlex"}, {"detail", "The service stopped."}}; }',
      'void c() { const char* fallback = save ? "Save" : "Open";',
      '  gtk_file_chooser_native_new(title ? title : fallback, nullptr, action, nullptr, nullptr); }',
      'void d() { gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", m); }',
      'void e() { gtk_dialog_add_button(d, host::ui_text("no_such_key").c_str(), 1); }',
      'void f() { gtk_window_set_title(w, "Murlex"); gtk_dialog_add_button(d, ui_text("ok").c_str(), 1); }',
    ].join('\n'));
    // Test fixtures speak test texts.
    fs.mkdirSync(path.join(host, 'linux', 'tests'));
    fs.writeFileSync(path.join(host, 'linux', 'tests', 'fixture.cpp'), 'gtk_window_set_title(w, "Delete meeting");');

    const result = run('--host', host);
    assert.equal(result.status, 1);
    const lines = result.stderr.trim().split('\n');
    const expected = [
      /texts\.json: "cancel" has no ru text/,
      /texts\.json: "ok" has a text in pt/,
      /shown\.cpp:2: gtk_window_set_title shows "Settings"/,
      /shown\.cpp:3: a dialog's "detail" is "The service stopped\."/,
      /shown\.cpp:5: gtk_file_chooser_native_new shows "Save"/,
      /shown\.cpp:5: gtk_file_chooser_native_new shows "Open"/,
      /shown\.cpp:6: GTK_BUTTONS_OK lets the toolkit word the buttons/,
      /shown\.cpp:7: ui_text\("no_such_key"\) is not in texts\.json/,
      /8 host text\(s\) not in host\/core\/texts\.json/,
    ];
    for (const pattern of expected) assert.ok(lines.some((line) => pattern.test(line)), `${pattern} in\n${result.stderr}`);
    assert.equal(lines.length, expected.length, result.stderr);
  } finally {
    fs.rmSync(host, { recursive: true, force: true });
  }
});
