'use strict';
// The tray's texts: in every interface language and every state of the menu they are the pages'
// catalogue's, and the service sets the tray without loading that catalogue.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const catalogue = require('../../frontend/i18n-data.js');
const { trayItems, trayTexts } = require('../src/desktop/tray');
const { TEXTS, LANGUAGES } = require('../src/desktop/tray-texts');
const { FakeHost, tempDir } = require('./fake-host');

// The catalogue key behind each menu item, by its id and the recording's state.
const KEY_OF = {
  show: () => '打开 Murlex',
  start: () => '开始录音',
  pause: (live) => (live.paused ? '继续录音' : '暂停录音'),
  stop: () => '结束录音',
  quit: () => '退出 Murlex',
};

test('the tray table holds every text the catalogue gives its keys, in all eight languages', () => {
  assert.deepEqual(LANGUAGES, catalogue.localeHelpers.languageCodes);
  const expected = Object.fromEntries(Object.keys(TEXTS).map((key) => [key, LANGUAGES.map((locale) => catalogue.translate(key, locale))]));
  assert.deepEqual(TEXTS, expected, `tray-texts.js differs from the catalogue; its rows should read:\n${
    Object.entries(expected).map(([key, row]) => `  '${key}': [${row.map((text) => `'${text}'`).join(', ')}],`).join('\n')}`);
});

test('each menu item and tooltip reads the catalogue text in each language and state', () => {
  // [live, the menu's items, the tooltip's key]; a live meeting without a state (as older callers
  // describe it) is recording or paused by its flag.
  const states = [
    [null, ['show', 'start', 'quit'], null],
    [{ meetingId: 'm1', paused: false }, ['show', 'pause', 'stop', 'quit'], '录音中'],
    [{ meetingId: 'm1', paused: true }, ['show', 'pause', 'stop', 'quit'], '已暂停'],
    [{ meetingId: 'm1', paused: false, state: 'recording' }, ['show', 'pause', 'stop', 'quit'], '录音中'],
    [{ meetingId: 'm1', paused: true, state: 'paused' }, ['show', 'pause', 'stop', 'quit'], '已暂停'],
    // The disk filled: nothing is recorded, only an end is taken.
    [{ meetingId: 'm1', paused: true, state: 'interrupted' }, ['show', 'stop', 'quit'], '磁盘已满，录音已停止'],
    [{ meetingId: 'm1', paused: true, state: 'finishing' }, ['show', 'quit'], '正在结束会议…'],
    // The end could not be saved: the meeting is still live and the menu offers the end again.
    [{ meetingId: 'm1', paused: true, state: 'failed-finish' }, ['show', 'stop', 'quit'], '结束失败，请重试'],
  ];
  // Beyond the eight: a language the pages do not have reads as the catalogue reads it (English).
  for (const locale of [...LANGUAGES, 'xx']) {
    for (const [live, ids, tipKey] of states) {
      const items = trayItems(locale, live).filter((item) => item.id);
      assert.deepEqual(items.map((item) => item.id), ids, `${JSON.stringify(live)} in ${locale}`);
      for (const item of items) {
        assert.equal(item.label, catalogue.translate(KEY_OF[item.id](live), locale), `${item.id} in ${locale}`);
      }
      const expectedTip = live ? `Murlex · ${catalogue.translate(tipKey, locale)}` : 'Murlex';
      assert.deepEqual(trayTexts(locale, live), { title: 'Murlex', tooltip: expectedTip });
    }
  }
});

test('the service sets its tray without loading the pages\' catalogue', async () => {
  // A catalogue that leaves a mark when loaded, found before the source tree's.
  const pages = tempDir('murlex-pages-');
  const marker = path.join(pages, 'loaded');
  fs.writeFileSync(path.join(pages, 'i18n-data.js'),
    `require('fs').writeFileSync(${JSON.stringify(marker)}, '');\nmodule.exports = require(${JSON.stringify(require.resolve('../../frontend/i18n-data.js'))});\n`);
  const host = new FakeHost({ env: { MURLEX_FRONTEND_DIR: pages }, natives: { 'tray.set': () => null, 'shortcut.register': () => null, 'app.setLocale': () => null } });
  try {
    host.notify('ready', { locale: 'fr' });
    const set = await host.waitFor((m) => m.native && m.method === 'tray.set', 45000);
    assert.deepEqual(set.args.items.filter((item) => item.id).map((item) => item.label), ['Ouvrir Murlex', 'Démarrer l’enregistrement', 'Quitter Murlex']);
    assert.equal(fs.existsSync(marker), false, 'the catalogue was loaded to set the tray');
  } finally {
    await host.close();
  }
});
