'use strict';
// The tray menu. Its texts come from the pages' own catalogue (frontend/i18n-data.js, loaded as
// it is) in the locale the main page last published, so the menu speaks the interface language.
const { frontendFile } = require('../util/frontend-file');

function loadCatalogue(env = process.env) {
  const found = frontendFile('i18n-data.js', env);
  if (!found) return null;
  try { return require(found); } catch (_) { return null; }
}

let catalogue;
function t(key, locale) {
  if (catalogue === undefined) catalogue = loadCatalogue();
  if (!catalogue || typeof catalogue.translate !== 'function') return key;
  return catalogue.translate(key, locale);
}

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
