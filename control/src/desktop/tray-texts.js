'use strict';
// The tray's texts in the pages' eight interface languages (zh, en, es, ja, ko, fr, de, ru), as the
// pages' catalogue (frontend/i18n-data.js) gives them. The catalogue is half a megabyte of script
// whose tables cost the service some 4 MiB and 70 ms to build, and the tray, set at every start,
// needs eleven of its rows: they are copied here. control/tests/desktop-tray.test.js holds them equal
// to the catalogue's in every language (and prints the rows to paste here when one has changed).
const LANGUAGES = ['zh', 'en', 'es', 'ja', 'ko', 'fr', 'de', 'ru'];

const TEXTS = {
  '打开 Murlex': ['打开 Murlex', 'Open Murlex', 'Abrir Murlex', 'Murlex を開く', 'Murlex 열기', 'Ouvrir Murlex', 'Murlex öffnen', 'Открыть Murlex'],
  '开始录音': ['开始录音', 'Start recording', 'Empezar a grabar', '録音を開始', '녹음 시작', 'Démarrer l’enregistrement', 'Aufnahme starten', 'Начать запись'],
  '暂停录音': ['暂停录音', 'Pause recording', 'Pausar grabación', '録音を一時停止', '녹음 일시 정지', 'Mettre l’enregistrement en pause', 'Aufnahme pausieren', 'Приостановить запись'],
  '继续录音': ['继续录音', 'Continue recording', 'Seguir grabando', '録音を続ける', '녹음 계속하기', 'Continuer l’enregistrement', 'Aufnahme fortsetzen', 'Продолжить запись'],
  '结束录音': ['结束录音', 'End recording', 'Terminar grabación', '録音を終了', '녹음 종료', 'Terminer l’enregistrement', 'Aufnahme beenden', 'Завершить запись'],
  '退出 Murlex': ['退出 Murlex', 'Quit Murlex', 'Salir de Murlex', 'Murlex を終了', 'Murlex 종료', 'Quitter Murlex', 'Murlex beenden', 'Выйти из Murlex'],
  '录音中': ['录音中', 'Recording', 'Grabando', '録音中', '녹음 중', 'Enregistrement', 'Aufnahme läuft', 'Идёт запись'],
  '已暂停': ['已暂停', 'Paused', 'En pausa', '一時停止中', '일시 정지됨', 'En pause', 'Pausiert', 'Приостановлено'],
  '正在结束会议…': ['正在结束会议…', 'Ending meeting…', 'Finalizando la reunión…', '会議を終了しています…', '회의를 종료하는 중…', 'Fin de la réunion…', 'Meeting wird beendet…', 'Завершение встречи…'],
  '磁盘已满，录音已停止': ['磁盘已满，录音已停止', 'The disk is full. Recording stopped', 'El disco está lleno. La grabación se detuvo', 'ディスクがいっぱいです。録音を停止しました', '디스크가 가득 찼습니다. 녹음이 중지되었습니다', 'Le disque est plein. L’enregistrement s’est arrêté', 'Der Datenträger ist voll. Die Aufnahme wurde beendet', 'Диск заполнен. Запись остановлена'],
  '结束失败，请重试': ['结束失败，请重试', 'End failed, retry', 'No se pudo finalizar; reinténtalo', '終了できませんでした。もう一度お試しください', '종료하지 못했습니다. 다시 시도하세요', 'Échec de la fin, réessayez', 'Beenden fehlgeschlagen, erneut versuchen', 'Не удалось завершить, повторите попытку'],
};

// The text of `key` in `locale`; a language the catalogue does not know reads English, as the
// catalogue's own lookup does.
function trayText(key, locale) {
  const row = TEXTS[key];
  if (!row) return key;
  const index = LANGUAGES.indexOf(locale);
  return row[index < 0 ? 1 : index];
}

module.exports = { trayText, TEXTS, LANGUAGES };
