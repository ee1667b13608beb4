'use strict';
// The tray menu, in the locale the main page last published, so the menu speaks the interface
// language. Its texts are the pages' catalogue's (tray-texts.js keeps the few it needs).
const { trayText: t } = require('./tray-texts');

// live: null, or {meetingId, paused, state} (the live meeting's lifecycle state; none: recording or
// paused by `paused`). Pausing is offered only while it records or is paused; while an end runs
// there is nothing to press but the window; after a failed end, another end.
function trayItems(locale, live) {
  const items = [{ id: 'show', label: t('打开 Murlex', locale) }, { type: 'separator' }];
  const state = live && (live.state || (live.paused ? 'paused' : 'recording'));
  if (state === 'recording' || state === 'paused') items.push({ id: 'pause', label: t(live.paused ? '继续录音' : '暂停录音', locale) });
  if (live && state !== 'finishing') items.push({ id: 'stop', label: t('结束录音', locale) });
  if (!live) items.push({ id: 'start', label: t('开始录音', locale) });
  items.push({ type: 'separator' }, { id: 'quit', label: t('退出 Murlex', locale) });
  return items;
}

function trayTexts(locale, live) {
  return { title: 'Murlex', tooltip: live ? `Murlex · ${t(tooltipKey(live), locale)}` : 'Murlex' };
}

function tooltipKey(live) {
  if (live.state === 'failed-finish') return '结束失败，请重试';
  if (live.state === 'finishing') return '正在结束会议…';
  // A full disk stopped the recording: not a pause the user can undo from here.
  if (live.state === 'interrupted') return '磁盘已满，录音已停止';
  return live.paused ? '已暂停' : '录音中';
}

module.exports = { trayItems, trayTexts, t };
