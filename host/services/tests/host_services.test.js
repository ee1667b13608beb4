// The desktop services inside the real host: native requests from the (fake) control service reach
// them through the host's method table, and what the user does comes back as host notifications.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
const readline = require('readline');
const h = require('../../tests/host_harness.js');

const BIN = process.env.MURLEX_SERVICES_BIN;

function xdotool(display, ...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
}

async function pressIn(display, title, key) {
  await h.waitUntil(() => {
    try { return xdotool(display, 'search', '--name', '^' + title + '$').trim(); } catch (_) { return ''; }
  }, 15000, 'window ' + title).then((ids) => {
    xdotool(display, 'windowfocus', '--sync', ids.split('\n')[0]);
    xdotool(display, 'key', '--window', '0', key);
  });
}

test('native requests reach the desktop services and user actions come back', async (t) => {
  const X = await h.startDisplay();
  // A private temporary folder: the host is killed at the end, so nothing it leaves stays behind.
  const tmp = h.tempDir('murlex-services-tmp-');
  const dataDir = h.tempDir();
  const host = await h.startHost({ display: X.display, dataDir, env: { TMPDIR: tmp } });
  t.after(async () => {
    await host.stop();
    X.stop();
    for (const d of [tmp, dataDir]) fs.rmSync(d, { recursive: true, force: true });
  });

  // Copied text is on the clipboard for other programs.
  assert.deepStrictEqual((await host.native('shell.copyText', { text: 'from the host' })).result, true);
  const read = execFileSync(path.join(BIN, 'services_harness'), ['--read-clipboard'],
    { env: { ...process.env, DISPLAY: X.display, NO_AT_BRIDGE: '1' }, encoding: 'utf8' });
  assert.strictEqual(read, 'from the host');

  // No window "main" is open: the dialog still shows, unowned; printing needs the window.
  const pending = host.native('dialog.message', { title: 'Service check', buttons: ['Yes', 'No'], defaultId: 1 });
  await pressIn(X.display, 'Service check', 'Return');
  assert.deepStrictEqual((await pending).result, { response: 1 });
  assert.deepStrictEqual((await host.native('window.printPDF', { path: '/etc/hostname' })).error, 'Window closed');
  assert.deepStrictEqual((await host.native('shell.share', {})).error, 'Unsupported Windows operation: shell.share');
  assert.deepStrictEqual((await host.native('file.url', { path: '/' })).error, 'Expected audio file');

  // "file.url" gives a loopback address that serves the file with byte ranges.
  const dir = h.tempDir('murlex-audio-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const audio = path.join(dir, 'a b.wav');
  fs.writeFileSync(audio, Buffer.from(Array.from({ length: 1000 }, (_, i) => i % 256)));
  const url = (await host.native('file.url', { path: audio })).result;
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/%2Ftmp/);
  const part = await new Promise((resolve, reject) => {
    http.get(url, { headers: { Range: 'bytes=10-19' } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, range: res.headers['content-range'], body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
  assert.deepStrictEqual(part, { status: 206, range: 'bytes 10-19/1000', body: Buffer.from([10, 11, 12, 13, 14, 15, 16, 17, 18, 19]) });

  // A shortcut press becomes one "shortcut" notification with the accelerator as registered, with
  // Shift too (the keyboard types "K" for the letter). The reply comes once the key is grabbed.
  const presses = [['CommandOrControl+Shift+F7', 'ctrl+shift+F7'], ['CommandOrControl+Shift+K', 'ctrl+shift+k']];
  for (const [accelerator] of presses) {
    assert.deepStrictEqual((await host.native('shortcut.register', { accelerator })).result, true);
  }
  for (const [accelerator, keys] of presses) {
    const before = host.host('shortcut').length;
    xdotool(X.display, 'key', keys);
    await host.waitLine((l) => l.host === 'shortcut' && host.host('shortcut').length > before, 10000, `${keys} notification`);
  }
  assert.deepStrictEqual(host.host('shortcut').map((l) => l.accelerator), presses.map(([accelerator]) => accelerator));

  // A tray menu item picked in the tray host becomes "tray.click".
  const watcher = spawn(path.join(BIN, 'fake_tray_watcher'), ['--click', 'Show'], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => watcher.kill());
  const watcherLines = [];
  readline.createInterface({ input: watcher.stdout }).on('line', (l) => watcherLines.push(JSON.parse(l)));
  await h.waitUntil(() => watcherLines.length > 0, 10000, 'fake tray watcher');
  assert.deepStrictEqual((await host.native('tray.set', { items: [{ label: 'Show', id: 'show' }] })).result, true);
  await host.waitLine((l) => l.host === 'tray.click', 15000, 'tray.click');
  assert.deepStrictEqual(host.host('tray.click'), [{ host: 'tray.click', id: 'show' }]);
});
