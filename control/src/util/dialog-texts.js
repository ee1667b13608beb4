'use strict';
// Texts of the native file dialogs the service opens, in the interface locale the main page last
// published (the dialogs are drawn by the system, so the pages' catalogue cannot reach them).
const TEXTS = {
  importTitle: {
    zh: '导入音频', en: 'Import audio', es: 'Importar audio', ja: '音声をインポート', ko: '오디오 가져오기',
    fr: 'Importer un audio', de: 'Audio importieren', ru: 'Импорт аудио',
  },
  voiceSampleTitle: {
    zh: '选择声纹样本', en: 'Choose a voice sample', es: 'Elegir una muestra de voz', ja: '声紋サンプルを選択', ko: '음성 샘플 선택',
    fr: 'Choisir un échantillon vocal', de: 'Stimmprobe auswählen', ru: 'Выбор образца голоса',
  },
  audio: { zh: '音频', en: 'Audio', es: 'Audio', ja: '音声', ko: '오디오', fr: 'Audio', de: 'Audio', ru: 'Аудио' },
  video: { zh: '视频', en: 'Video', es: 'Vídeo', ja: '動画', ko: '동영상', fr: 'Vidéo', de: 'Video', ru: 'Видео' },
  allFiles: {
    zh: '所有文件', en: 'All files', es: 'Todos los archivos', ja: 'すべてのファイル', ko: '모든 파일',
    fr: 'Tous les fichiers', de: 'Alle Dateien', ru: 'Все файлы',
  },
};

// The locale the desktop service knows (the main page publishes it), else Chinese, the default.
function dialogLocale(ctx) {
  const desktop = ctx && ctx.services ? ctx.services.desktop : null;
  const code = desktop && typeof desktop.locale === 'function' ? desktop.locale() : 'zh';
  return Object.hasOwn(TEXTS.audio, code) ? code : 'zh';
}

function dialogText(key, code) {
  const row = TEXTS[key];
  return row[code] || row.en;
}

module.exports = { dialogLocale, dialogText, DIALOG_TEXT_KEYS: Object.keys(TEXTS) };
