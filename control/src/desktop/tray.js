'use strict';
// The tray menu, in the locale the main page last published, so the menu speaks the interface
// language. Its texts are the pages' catalogue's (tray-texts.js keeps the few it needs).
const { trayText: t } = require('./tray-texts');

// live: null, or {meetingId, paused}.
function trayItems(locale, live) {
  const items = [{ id: 'show', label: t('打开 Murlex', locale) }, { type: 'separator' }];
  if (live) {
    items.push({ id: 'pause', label: t(live.paused ? '继续录音' : '暂停录音', locale) });
    items.push({ id: 'stop', label: t('结束录音', locale) });
  } else {
    items.push({ id: 'start', label: t('开始录音', locale) });
  }
  items.push({ type: 'separator' }, { id: 'quit', label: t('退出 Murlex', locale) });
  return items;
}

function trayTexts(locale, live) {
  const tooltip = live ? `Murlex · ${t(live.paused ? '已暂停' : '录音中', locale)}` : 'Murlex';
  return { title: 'Murlex', tooltip };
}

module.exports = { trayItems, trayTexts, t };
