// The single source of interface copy ("唯一的界面词条数据源"). Keys are the Chinese source texts
// (plus structured error codes and a few English texts the control service sends verbatim).
// Rows list the texts in the fixed locale order: zh, en, es, ja, ko, fr, de, ru. A zh text of
// null means the key itself is shown in Chinese. Placeholders in braces must be kept as they are.
const MurlexLocaleData = (() => {
  const languageCodes = ["zh", "en", "es", "ja", "ko", "fr", "de", "ru"];
  const localeTags = { zh: "zh-CN", en: "en-US", es: "es-ES", ja: "ja-JP", ko: "ko-KR", fr: "fr-FR", de: "de-DE", ru: "ru-RU" };
  const languageNames = { zh: "简体中文", en: "English", es: "Español", ja: "日本語", ko: "한국어", fr: "Français", de: "Deutsch", ru: "Русский" };
  const defaultMeetingNames = { zh: "会议", en: "Meeting", es: "Reunión", ja: "会議", ko: "회의", fr: "Réunion", de: "Meeting", ru: "Встреча" };

  const views = {
    home: ["全部会议", "All meetings", "Todas las reuniones", "すべての会議", "모든 회의", "Toutes les réunions", "Alle Meetings", "Все встречи"],
    prepare: ["准备会议", "Prepare meeting", "Preparar reunión", "会議の準備", "회의 준비", "Préparer la réunion", "Meeting vorbereiten", "Подготовка встречи"],
    live: ["录音中", "Recording", "Grabando", "録音中", "녹음 중", "Enregistrement", "Aufnahme läuft", "Идёт запись"],
    detail: ["会议详情", "Meeting details", "Detalles de la reunión", "会議の詳細", "회의 상세", "Détails de la réunion", "Meeting-Details", "Сведения о встрече"],
    settings: ["设置", "Settings", "Configuración", "設定", "설정", "Paramètres", "Einstellungen", "Настройки"],
  };

  const messages = {
    recordingSaved: ["录音已安全保存，正在准备转写。", "Recording saved safely. Preparing transcript.", "Grabación guardada de forma segura. Preparando la transcripción.", "録音を安全に保存しました。文字起こしを準備しています。", "녹음이 안전하게 저장되었습니다. 전사를 준비하는 중입니다.", "Enregistrement sauvegardé en toute sécurité. Préparation de la transcription.", "Aufnahme sicher gespeichert. Transkript wird vorbereitet.", "Запись надёжно сохранена. Готовим расшифровку."],
    located: ["已定位到关联的音频片段", "Moved to the linked audio segment", "Se ha ido al fragmento de audio vinculado", "関連する音声区間に移動しました", "연결된 오디오 구간으로 이동했습니다", "Positionné sur le passage audio lié", "Zum verknüpften Audioabschnitt gesprungen", "Переход к связанному фрагменту аудио"],
    playing: ["正在播放混合音轨", "Playing mixed track", "Reproduciendo la pista mezclada", "ミックス音声を再生中", "믹스 트랙 재생 중", "Lecture de la piste mixée", "Gemischte Spur wird abgespielt", "Воспроизводится сведённая дорожка"],
    paused: ["已暂停播放", "Playback paused", "Reproducción en pausa", "再生を一時停止しました", "재생이 일시 정지되었습니다", "Lecture en pause", "Wiedergabe pausiert", "Воспроизведение приостановлено"],
  };

  // Structured error codes and the control service's verbatim texts.
  const errorRows = {
    "error.operation_failed": ["操作失败，请重试。", "The operation failed. Please try again.", "La operación ha fallado. Inténtalo de nuevo.", "操作に失敗しました。もう一度お試しください。", "작업에 실패했습니다. 다시 시도해 주세요.", "L’opération a échoué. Veuillez réessayer.", "Der Vorgang ist fehlgeschlagen. Bitte versuche es erneut.", "Не удалось выполнить операцию. Попробуйте ещё раз."],
    "error.timeout": ["操作超时，请稍后重试", "The operation timed out. Please try again.", "La operación ha excedido el tiempo de espera. Inténtalo de nuevo.", "操作がタイムアウトしました。もう一度お試しください。", "작업 시간이 초과되었습니다. 다시 시도해 주세요.", "L’opération a expiré. Veuillez réessayer.", "Zeitüberschreitung beim Vorgang. Bitte versuche es erneut.", "Время ожидания операции истекло. Попробуйте ещё раз."],
    "error.command_too_large": ["内容超出大小限制，请精简后重试。", "The content exceeds the size limit. Reduce it and try again.", "El contenido supera el límite de tamaño. Redúcelo e inténtalo de nuevo.", "内容がサイズ上限を超えています。減らしてからもう一度お試しください。", "내용이 크기 제한을 초과했습니다. 줄인 뒤 다시 시도해 주세요.", "Le contenu dépasse la taille maximale. Réduisez-le et réessayez.", "Der Inhalt überschreitet die Größenbegrenzung. Kürze ihn und versuche es erneut.", "Содержимое превышает допустимый размер. Сократите его и попробуйте снова."],
    "error.tasks.running": ["请等待后台任务完成后再继续。", "Wait for background tasks to finish before continuing.", "Espera a que terminen las tareas en segundo plano antes de continuar.", "バックグラウンドのタスクが終わるまでお待ちください。", "백그라운드 작업이 끝날 때까지 기다린 후 계속하세요.", "Attendez la fin des tâches en arrière-plan avant de continuer.", "Warte, bis die Hintergrundaufgaben abgeschlossen sind.", "Дождитесь завершения фоновых задач, прежде чем продолжить."],
    "error.meeting.active": ["请先结束当前会议。", "Finish the current meeting first.", "Finaliza primero la reunión actual.", "先に現在の会議を終了してください。", "먼저 현재 회의를 종료하세요.", "Terminez d’abord la réunion en cours.", "Beende zuerst das aktuelle Meeting.", "Сначала завершите текущую встречу."],
    "error.recording.start_busy": ["会议正在启动或录音中，请先完成当前操作。", "A meeting is starting or recording. Finish the current operation first.", "Hay una reunión iniciándose o grabándose. Termina primero la operación actual.", "会議の開始中または録音中です。先に現在の操作を完了してください。", "회의가 시작 중이거나 녹음 중입니다. 먼저 현재 작업을 완료하세요.", "Une réunion est en cours de démarrage ou d’enregistrement. Terminez d’abord l’opération en cours.", "Ein Meeting wird gestartet oder aufgenommen. Schließe zuerst den aktuellen Vorgang ab.", "Встреча запускается или уже записывается. Сначала завершите текущую операцию."],
    "error.meeting_app.invalid": ["请选择已安装的会议客户端，不能添加浏览器或 Murlex。", "Choose an installed meeting client. Browsers and Murlex cannot be added.", "Elige un cliente de reuniones instalado. No se pueden añadir navegadores ni Murlex.", "インストール済みの会議アプリを選んでください。ブラウザーと Murlex は追加できません。", "설치된 회의 앱을 선택하세요. 브라우저와 Murlex는 추가할 수 없습니다.", "Choisissez un client de réunion installé. Les navigateurs et Murlex ne peuvent pas être ajoutés.", "Wähle einen installierten Meeting-Client. Browser und Murlex können nicht hinzugefügt werden.", "Выберите установленный клиент для встреч. Браузеры и Murlex добавить нельзя."],
    "error.desktop.icon_unavailable": ["无法加载菜单栏或托盘图标，请重新安装 Murlex。", "The menu bar or tray icon could not be loaded. Reinstall Murlex.", "No se pudo cargar el icono de la barra de menús o de la bandeja. Reinstala Murlex.", "メニューバーまたはトレイのアイコンを読み込めませんでした。Murlex を再インストールしてください。", "메뉴 막대 또는 트레이 아이콘을 불러오지 못했습니다. Murlex를 다시 설치하세요.", "Impossible de charger l’icône de la barre de menus ou de la zone de notification. Réinstallez Murlex.", "Das Menüleisten- bzw. Tray-Symbol konnte nicht geladen werden. Installiere Murlex neu.", "Не удалось загрузить значок в строке меню или в трее. Переустановите Murlex."],
    "error.desktop.session_changed": ["录音会话已变化，请重试。", "The recording session has changed. Please try again.", "La sesión de grabación ha cambiado. Inténtalo de nuevo.", "録音セッションが変わりました。もう一度お試しください。", "녹음 세션이 변경되었습니다. 다시 시도해 주세요.", "La session d’enregistrement a changé. Veuillez réessayer.", "Die Aufnahmesitzung hat sich geändert. Bitte versuche es erneut.", "Сеанс записи изменился. Попробуйте ещё раз."],
    "error.desktop.window_unavailable": ["录音窗口不可用，请重新打开 Murlex。", "The recording window is unavailable. Reopen Murlex.", "La ventana de grabación no está disponible. Vuelve a abrir Murlex.", "録音ウィンドウを利用できません。Murlex を開き直してください。", "녹음 창을 사용할 수 없습니다. Murlex를 다시 여세요.", "La fenêtre d’enregistrement est indisponible. Rouvrez Murlex.", "Das Aufnahmefenster ist nicht verfügbar. Öffne Murlex erneut.", "Окно записи недоступно. Откройте Murlex заново."],
    "error.desktop.action_pending": ["操作仍在处理中，请打开 Murlex 查看状态。", "The operation is still pending. Open Murlex to check its status.", "La operación sigue pendiente. Abre Murlex para comprobar su estado.", "操作はまだ処理中です。Murlex を開いて状態を確認してください。", "작업이 아직 처리 중입니다. Murlex를 열어 상태를 확인하세요.", "L’opération est toujours en attente. Ouvrez Murlex pour vérifier son état.", "Der Vorgang läuft noch. Öffne Murlex, um den Status zu prüfen.", "Операция ещё выполняется. Откройте Murlex, чтобы проверить её состояние."],
    "error.desktop.closed": ["Murlex 已关闭。", "Murlex has closed.", "Murlex se ha cerrado.", "Murlex は終了しました。", "Murlex가 종료되었습니다.", "Murlex a été fermé.", "Murlex wurde geschlossen.", "Murlex закрыт."],
    "error.audio_backpressure": ["音频处理跟不上，录音即将停止，已采集的音频会被保存。", "Audio processing is falling behind. Recording is stopping; captured audio will be saved.", "El procesamiento de audio va con retraso. La grabación se detendrá; el audio capturado se guardará.", "音声処理が追いついていません。録音を停止します。取り込んだ音声は保存されます。", "오디오 처리가 밀리고 있습니다. 녹음을 중지하며, 녹음된 오디오는 저장됩니다.", "Le traitement audio prend du retard. L’enregistrement s’arrête ; l’audio capté sera conservé.", "Die Audioverarbeitung kommt nicht hinterher. Die Aufnahme wird beendet; das aufgenommene Audio wird gespeichert.", "Обработка звука не успевает. Запись останавливается; записанный звук будет сохранён."],
    "error.worker_exited": ["转写进程已退出。", "The transcription process exited.", "El proceso de transcripción ha finalizado.", "文字起こしプロセスが終了しました。", "전사 프로세스가 종료되었습니다.", "Le processus de transcription s’est arrêté.", "Der Transkriptionsprozess wurde beendet.", "Процесс расшифровки завершился."],
    "error.worker_recovery": ["录音仍已保存在本地，但转写无法恢复。", "Recording is still saved locally, but transcription could not recover.", "La grabación sigue guardada en el equipo, pero la transcripción no se pudo recuperar.", "録音はローカルに保存されていますが、文字起こしを復旧できませんでした。", "녹음은 로컬에 저장되어 있지만 전사를 복구하지 못했습니다.", "L’enregistrement est toujours conservé localement, mais la transcription n’a pas pu reprendre.", "Die Aufnahme ist weiterhin lokal gespeichert, aber die Transkription konnte sich nicht erholen.", "Запись сохранена на компьютере, но восстановить расшифровку не удалось."],
    "error.storage_recovery": ["需要恢复数据文件夹", "Data folder recovery required", "Es necesario recuperar la carpeta de datos", "データフォルダーの復旧が必要です", "데이터 폴더 복구가 필요합니다", "Récupération du dossier de données nécessaire", "Wiederherstellung des Datenordners erforderlich", "Требуется восстановление папки данных"],
    "error.storage_recovery_hint": ["请检查存储驱动器和配置文件。原始数据和迁移记录均已保留，修复后请重新启动 Murlex。", "Check the storage drives and configuration file. Original data and migration records are preserved. Restart Murlex after fixing the issue.", "Revisa las unidades de almacenamiento y el archivo de configuración. Los datos originales y los registros de migración se conservan. Reinicia Murlex después de corregir el problema.", "ストレージドライブと設定ファイルを確認してください。元のデータと移行記録は保持されています。問題を解決したら Murlex を再起動してください。", "저장 드라이브와 설정 파일을 확인하세요. 원본 데이터와 이전 기록은 보존되어 있습니다. 문제를 해결한 뒤 Murlex를 다시 시작하세요.", "Vérifiez les disques de stockage et le fichier de configuration. Les données d’origine et l’historique de migration sont conservés. Redémarrez Murlex une fois le problème résolu.", "Prüfe die Speicherlaufwerke und die Konfigurationsdatei. Originaldaten und Migrationsprotokolle bleiben erhalten. Starte Murlex neu, nachdem das Problem behoben ist.", "Проверьте накопители и файл конфигурации. Исходные данные и журнал переноса сохранены. После устранения проблемы перезапустите Murlex."],
    "error.storage_unavailable": ["数据文件夹不可用，请连接存储驱动器后重新启动 Murlex。", "The data folder is unavailable. Connect the storage drive and restart Murlex.", "La carpeta de datos no está disponible. Conecta la unidad de almacenamiento y reinicia Murlex.", "データフォルダーを利用できません。ストレージドライブを接続して Murlex を再起動してください。", "데이터 폴더를 사용할 수 없습니다. 저장 드라이브를 연결하고 Murlex를 다시 시작하세요.", "Le dossier de données est indisponible. Connectez le disque de stockage et redémarrez Murlex.", "Der Datenordner ist nicht verfügbar. Schließe das Speicherlaufwerk an und starte Murlex neu.", "Папка данных недоступна. Подключите накопитель и перезапустите Murlex."],
    "error.summary.no_transcript": ["请先转写这场会议，再生成会议纪要。", "Transcribe this meeting before generating meeting notes.", "Transcribe esta reunión antes de generar el acta.", "議事録を作成する前に、この会議を文字起こししてください。", "회의록을 생성하기 전에 이 회의를 전사하세요.", "Transcrivez cette réunion avant de générer le compte rendu.", "Transkribiere dieses Meeting, bevor du ein Protokoll erstellst.", "Сначала расшифруйте встречу, затем создайте протокол."],
    "error.summary.failed": ["无法生成会议纪要，请检查服务设置或稍后重试。", "Could not generate meeting notes. Check the service settings or try again later.", "No se pudo generar el acta. Revisa la configuración del servicio o inténtalo más tarde.", "議事録を作成できませんでした。サービス設定を確認するか、しばらくしてからお試しください。", "회의록을 생성하지 못했습니다. 서비스 설정을 확인하거나 나중에 다시 시도하세요.", "Impossible de générer le compte rendu. Vérifiez les paramètres du service ou réessayez plus tard.", "Das Protokoll konnte nicht erstellt werden. Prüfe die Diensteinstellungen oder versuche es später erneut.", "Не удалось создать протокол. Проверьте настройки сервиса или повторите попытку позже."],
    "error.summary.live_meeting": ["会议正在进行，请结束后再生成会议纪要。", "Live meeting in progress. Finish it before generating the meeting notes.", "Hay una reunión en curso. Finalízala antes de generar el acta.", "会議が進行中です。終了してから議事録を作成してください。", "회의가 진행 중입니다. 종료한 뒤 회의록을 생성하세요.", "Une réunion est en cours. Terminez-la avant de générer le compte rendu.", "Ein Meeting läuft gerade. Beende es, bevor du das Protokoll erstellst.", "Идёт встреча. Завершите её, прежде чем создавать протокол."],
    "error.summary.empty_response": ["会议纪要生成失败：模型未返回内容，请重试。", "Meeting notes failed: the model returned no content. Please try again.", "No se pudo generar el acta: el modelo no devolvió contenido. Inténtalo de nuevo.", "議事録の作成に失敗しました：モデルが内容を返しませんでした。もう一度お試しください。", "회의록 생성 실패: 모델이 내용을 반환하지 않았습니다. 다시 시도해 주세요.", "Échec du compte rendu : le modèle n’a renvoyé aucun contenu. Veuillez réessayer.", "Protokoll fehlgeschlagen: Das Modell hat keinen Inhalt geliefert. Bitte versuche es erneut.", "Не удалось создать протокол: модель не вернула текст. Попробуйте ещё раз."],
    "error.summary.authentication": ["API 密钥缺失、无效或被该服务商拒绝。", "The API key is missing, invalid, or rejected by this provider.", "La clave de API falta, no es válida o este proveedor la ha rechazado.", "API キーがないか、無効か、このプロバイダーに拒否されました。", "API 키가 없거나 유효하지 않거나 이 제공업체에서 거부되었습니다.", "La clé API est manquante, invalide ou refusée par ce fournisseur.", "Der API-Schlüssel fehlt, ist ungültig oder wurde von diesem Anbieter abgelehnt.", "Ключ API отсутствует, недействителен или отклонён этим поставщиком."],
    "error.voice_sample_limit": ["声纹录音数量已达上限，请删除较早的样本后重试。", "The voiceprint recording limit has been reached. Delete older samples and try again.", "Se ha alcanzado el límite de grabaciones de huella de voz. Elimina muestras antiguas e inténtalo de nuevo.", "声紋の録音数が上限に達しました。古いサンプルを削除してからお試しください。", "음성 지문 녹음 수가 한도에 도달했습니다. 오래된 샘플을 삭제한 뒤 다시 시도하세요.", "Le nombre maximal d’enregistrements d’empreinte vocale est atteint. Supprimez d’anciens échantillons et réessayez.", "Die maximale Anzahl an Stimmprofil-Aufnahmen ist erreicht. Lösche ältere Proben und versuche es erneut.", "Достигнут предел записей голосового профиля. Удалите старые образцы и попробуйте снова."],
    "error.voice_duration_limit": ["声纹时长已达上限，请删除较早的样本后重试。", "The voiceprint duration limit has been reached. Delete older samples and try again.", "Se ha alcanzado el límite de duración de la huella de voz. Elimina muestras antiguas e inténtalo de nuevo.", "声紋の合計時間が上限に達しました。古いサンプルを削除してからお試しください。", "음성 지문 길이가 한도에 도달했습니다. 오래된 샘플을 삭제한 뒤 다시 시도하세요.", "La durée maximale d’empreinte vocale est atteinte. Supprimez d’anciens échantillons et réessayez.", "Die maximale Dauer für Stimmprofile ist erreicht. Lösche ältere Proben und versuche es erneut.", "Достигнут предел длительности голосового профиля. Удалите старые образцы и попробуйте снова."],
    "error.voice_sample_owned": ["这段录音已属于另一个声纹。", "This recording already belongs to another voiceprint.", "Esta grabación ya pertenece a otra huella de voz.", "この録音はすでに別の声紋に登録されています。", "이 녹음은 이미 다른 음성 지문에 속해 있습니다.", "Cet enregistrement appartient déjà à une autre empreinte vocale.", "Diese Aufnahme gehört bereits zu einem anderen Stimmprofil.", "Эта запись уже принадлежит другому голосовому профилю."],
    "error.voice_sample_short": ["录音太短，请选择更长的语音样本。", "The recording is too short. Choose a longer voice sample.", "La grabación es demasiado corta. Elige una muestra de voz más larga.", "録音が短すぎます。もっと長い音声サンプルを選んでください。", "녹음이 너무 짧습니다. 더 긴 음성 샘플을 선택하세요.", "L’enregistrement est trop court. Choisissez un échantillon vocal plus long.", "Die Aufnahme ist zu kurz. Wähle eine längere Sprachprobe.", "Запись слишком короткая. Выберите более длинный образец голоса."],
    "error.audio_not_found": ["找不到音频文件，请确认文件仍然存在。", "Audio file not found. Check that the file still exists.", "No se encuentra el archivo de audio. Comprueba que el archivo sigue existiendo.", "音声ファイルが見つかりません。ファイルがまだ存在するか確認してください。", "오디오 파일을 찾을 수 없습니다. 파일이 아직 있는지 확인하세요.", "Fichier audio introuvable. Vérifiez que le fichier existe toujours.", "Audiodatei nicht gefunden. Prüfe, ob die Datei noch vorhanden ist.", "Аудиофайл не найден. Проверьте, что файл ещё существует."],
    "error.audio_too_long": ["录音超出此操作的时长上限，请选择更短的录音。", "The recording exceeds the duration limit for this operation. Choose a shorter recording.", "La grabación supera la duración máxima para esta operación. Elige una grabación más corta.", "録音がこの操作の時間上限を超えています。もっと短い録音を選んでください。", "녹음이 이 작업의 길이 제한을 초과합니다. 더 짧은 녹음을 선택하세요.", "L’enregistrement dépasse la durée maximale pour cette opération. Choisissez un enregistrement plus court.", "Die Aufnahme überschreitet die zulässige Dauer für diesen Vorgang. Wähle eine kürzere Aufnahme.", "Запись превышает допустимую длительность для этой операции. Выберите запись покороче."],
    "error.refinement.no_audio": ["这场会议没有可用于精修的录音。", "This meeting has no recording to refine.", "Esta reunión no tiene ninguna grabación que refinar.", "この会議には精度向上に使える録音がありません。", "이 회의에는 정밀 전사에 사용할 녹음이 없습니다.", "Cette réunion n’a aucun enregistrement à affiner.", "Dieses Meeting hat keine Aufnahme zum Verfeinern.", "У этой встречи нет записи для уточнения."],
    "error.sharing_not_confirmed": ["请先确认分享字幕内容后再继续。", "Confirm transcript sharing before continuing.", "Confirma que quieres compartir la transcripción antes de continuar.", "続ける前に文字起こしの共有を確認してください。", "계속하기 전에 전사 내용 공유를 확인하세요.", "Confirmez le partage de la transcription avant de continuer.", "Bestätige die Freigabe des Transkripts, bevor du fortfährst.", "Подтвердите отправку расшифровки, прежде чем продолжить."],
    "error.segment_not_found": ["找不到该字幕片段，请刷新后重试。", "Subtitle segment not found. Refresh and try again.", "No se encuentra el segmento de subtítulos. Actualiza e inténtalo de nuevo.", "字幕の区間が見つかりません。更新してからもう一度お試しください。", "자막 구간을 찾을 수 없습니다. 새로 고친 뒤 다시 시도하세요.", "Segment de sous-titre introuvable. Actualisez et réessayez.", "Untertitelabschnitt nicht gefunden. Aktualisiere und versuche es erneut.", "Фрагмент субтитров не найден. Обновите и попробуйте снова."],
    "Unsupported audio file": ["请选择 WAV、MP3、M4A、FLAC、AAC 或 OGG 音频文件。", "Choose a WAV, MP3, M4A, FLAC, AAC, or OGG audio file.", "Elige un archivo de audio WAV, MP3, M4A, FLAC, AAC u OGG.", "WAV、MP3、M4A、FLAC、AAC、OGG のいずれかの音声ファイルを選んでください。", "WAV, MP3, M4A, FLAC, AAC 또는 OGG 오디오 파일을 선택하세요.", "Choisissez un fichier audio WAV, MP3, M4A, FLAC, AAC ou OGG.", "Wähle eine WAV-, MP3-, M4A-, FLAC-, AAC- oder OGG-Audiodatei.", "Выберите аудиофайл WAV, MP3, M4A, FLAC, AAC или OGG."],
    "Invalid audio file": ["文件为空或无法读取，请重新选择。", "The file is empty or cannot be read. Choose another file.", "El archivo está vacío o no se puede leer. Elige otro archivo.", "ファイルが空か読み取れません。別のファイルを選んでください。", "파일이 비어 있거나 읽을 수 없습니다. 다른 파일을 선택하세요.", "Le fichier est vide ou illisible. Choisissez un autre fichier.", "Die Datei ist leer oder nicht lesbar. Wähle eine andere Datei.", "Файл пуст или не читается. Выберите другой файл."],

    // ---- Control service errors ----


    // ---- Model download errors ----


    // ---- Settings and storage errors ----

    // ---- Recording: new meeting, import and live view ----


    // ---- Floating caption, recording capsule and meeting prompt ----


    // ---- Meeting detail and playback ----


    // ---- Export and share ----


    // ---- Notes editor ----


    // ---- AI providers and note assistant ----


    // ---- Post-meeting processing and summary evidence ----


    // ---- Speakers, corrections and glossary ----


    // ---- Agent access ----


    // ---- Updates, onboarding and phone ----


  };

  // Texts that live in stageLabels; they win over the catalogue labels.
  const stageRows = {
    "error.speaker_name_taken": ["本场会议中已有说话人使用这个名字，请换一个名字。", "Another speaker in this meeting has that name. Choose a different name.", "Otro participante de esta reunión ya tiene ese nombre. Elige uno diferente.", "この会議の別の話者がすでにその名前を使っています。別の名前を選んでください。", "이 회의의 다른 화자가 이미 그 이름을 사용하고 있습니다. 다른 이름을 선택하세요.", "Un autre intervenant de cette réunion porte déjà ce nom. Choisissez-en un autre.", "Ein anderer Sprecher in diesem Meeting trägt diesen Namen bereits. Wähle einen anderen Namen.", "Другой участник этой встречи уже носит это имя. Выберите другое."],
    "error.transcript_conflict": ["部分内容已变化，请刷新预览", "Some content changed; refresh the preview", "Parte del contenido ha cambiado; actualiza la vista previa", "一部の内容が変更されました。プレビューを更新してください", "일부 내용이 변경되었습니다. 미리보기를 새로 고치세요", "Une partie du contenu a changé ; actualisez l’aperçu", "Einige Inhalte haben sich geändert; aktualisiere die Vorschau", "Часть содержимого изменилась; обновите предпросмотр"],
    "error.transcript_ended": ["内容已变化，请刷新预览", "Content changed; refresh the preview", "El contenido ha cambiado; actualiza la vista previa", "内容が変更されました。プレビューを更新してください", "내용이 변경되었습니다. 미리보기를 새로 고치세요", "Le contenu a changé ; actualisez l’aperçu", "Der Inhalt hat sich geändert; aktualisiere die Vorschau", "Содержимое изменилось; обновите предпросмотр"],
    "error.transcript_rule_conflict": ["更新会议规则", "Update meeting rule", "Actualizar la regla de la reunión", "会議ルールを更新", "회의 규칙 업데이트", "Mettre à jour la règle de la réunion", "Meeting-Regel aktualisieren", "Обновить правило встречи"],
    "error.transcript_limit": ["选择范围过大：每批最多 500 个片段、60000 个字符，每个片段最多 4000 个字符。请减少匹配项。", "Selection too large: up to 500 segments and 60000 characters per batch; 4000 per segment. Select fewer matches.", "Selección demasiado grande: hasta 500 segmentos y 60000 caracteres por lote; 4000 por segmento. Selecciona menos coincidencias.", "選択範囲が大きすぎます：1 回あたり最大 500 区間・60000 文字、1 区間あたり 4000 文字までです。一致の数を減らしてください。", "선택 범위가 너무 큽니다. 한 번에 최대 500개 구간, 60000자, 구간당 4000자까지입니다. 일치 항목을 줄이세요.", "Sélection trop grande : 500 segments et 60000 caractères au plus par lot ; 4000 par segment. Sélectionnez moins de correspondances.", "Auswahl zu groß: höchstens 500 Abschnitte und 60000 Zeichen pro Durchgang, 4000 pro Abschnitt. Wähle weniger Treffer.", "Слишком большой выбор: не более 500 фрагментов и 60000 символов за раз, 4000 на фрагмент. Выберите меньше совпадений."],
    "error.transcript_rule_limit": ["有替换内容超过 4,000 个字符，会议规则已停用，已保留原始字幕。", "A replacement exceeded 4,000 characters. Meeting rules were disabled and the original transcript was kept.", "Una sustitución superó los 4000 caracteres. Se desactivaron las reglas de la reunión y se conservó la transcripción original.", "置換後の文字数が 4,000 文字を超えました。会議ルールを無効にし、元の文字起こしを残しました。", "치환 결과가 4,000자를 넘었습니다. 회의 규칙을 끄고 원래 전사를 유지했습니다.", "Un remplacement dépassait 4 000 caractères. Les règles de la réunion ont été désactivées et la transcription d’origine a été conservée.", "Eine Ersetzung war länger als 4.000 Zeichen. Die Meeting-Regeln wurden deaktiviert und das ursprüngliche Transkript beibehalten.", "Замена превысила 4000 символов. Правила встречи отключены, исходная расшифровка сохранена."],
  };

  // Navigation and draft-protection texts; written into every locale after the labels.
  const workbenchCopy = {
    "主导航": [null, "Main navigation", "Navegación principal", "メインナビゲーション", "기본 탐색", "Navigation principale", "Hauptnavigation", "Основная навигация"],
    "开始录音": [null, "Start recording", "Empezar a grabar", "録音を開始", "녹음 시작", "Démarrer l’enregistrement", "Aufnahme starten", "Начать запись"],
    "导入本地音频": [null, "Import local audio", "Importar audio local", "ローカル音声を読み込む", "로컬 오디오 가져오기", "Importer un audio local", "Lokales Audio importieren", "Импортировать аудиофайл"],
    "导入录音": [null, "Import recording", "Importar grabación", "録音を読み込む", "녹음 가져오기", "Importer un enregistrement", "Aufnahme importieren", "Импорт записи"],
    "搜索会议、字幕或说话人…": [null, "Search meetings, captions, or speakers…", "Buscar reuniones, subtítulos o participantes…", "会議・字幕・話者を検索…", "회의, 자막 또는 화자 검색…", "Rechercher des réunions, sous-titres ou intervenants…", "Meetings, Untertitel oder Sprecher suchen…", "Поиск встреч, субтитров или участников…"],
    "搜索已删除的会议": [null, "Search deleted meetings", "Buscar reuniones eliminadas", "削除した会議を検索", "삭제된 회의 검색", "Rechercher dans les réunions supprimées", "Gelöschte Meetings durchsuchen", "Поиск удалённых встреч"],
    "清除搜索": [null, "Clear search", "Borrar búsqueda", "検索をクリア", "검색 지우기", "Effacer la recherche", "Suche löschen", "Очистить поиск"],
    "搜索": [null, "Search", "Buscar", "検索", "검색", "Rechercher", "Suchen", "Поиск"],
    "返回会议库": [null, "Back to library", "Volver a la biblioteca", "ライブラリに戻る", "보관함으로 돌아가기", "Retour à la bibliothèque", "Zurück zur Bibliothek", "Назад в библиотеку"],
    "会议库": [null, "Meeting library", "Biblioteca de reuniones", "会議ライブラリ", "회의 보관함", "Bibliothèque de réunions", "Meeting-Bibliothek", "Библиотека встреч"],
    "最近删除": [null, "Recently deleted", "Eliminadas recientemente", "最近削除した項目", "최근 삭제됨", "Supprimées récemment", "Zuletzt gelöscht", "Недавно удалённые"],
    "选择": [null, "Select", "Seleccionar", "選択", "선택", "Sélectionner", "Auswählen", "Выбрать"],
    "任务": [null, "Tasks", "Tareas", "タスク", "작업", "Tâches", "Aufgaben", "Задачи"],
    "继续会议": [null, "Resume meeting", "Volver a la reunión", "会議に戻る", "회의로 돌아가기", "Reprendre la réunion", "Zum Meeting zurück", "Вернуться к встрече"],
    "显示或隐藏导航": [null, "Show or hide navigation", "Mostrar u ocultar la navegación", "ナビゲーションの表示/非表示", "탐색 표시 또는 숨기기", "Afficher ou masquer la navigation", "Navigation ein- oder ausblenden", "Показать или скрыть навигацию"],
    "术语库": [null, "Glossary", "Glosario", "用語集", "용어집", "Glossaire", "Glossar", "Глоссарий"],
    "设置": [null, "Settings", "Configuración", "設定", "설정", "Paramètres", "Einstellungen", "Настройки"],
    "源代码": [null, "Source code", "Código fuente", "ソースコード", "소스 코드", "Code source", "Quellcode", "Исходный код"],
    "开始一场会议": [null, "Start a meeting", "Empieza una reunión", "会議を始める", "회의 시작하기", "Démarrer une réunion", "Meeting beginnen", "Начать встречу"],
    "快速录音": [null, "Quick recording", "Grabación rápida", "クイック録音", "빠른 녹음", "Enregistrement rapide", "Schnellaufnahme", "Быстрая запись"],
    "新建会议": [null, "New meeting", "Nueva reunión", "新しい会議", "새 회의", "Nouvelle réunion", "Neues Meeting", "Новая встреча"],
    "最近会议": [null, "Recent meetings", "Reuniones recientes", "最近の会議", "최근 회의", "Réunions récentes", "Letzte Meetings", "Недавние встречи"],
    "暂无会议": [null, "No meetings yet", "Aún no hay reuniones", "まだ会議はありません", "아직 회의가 없습니다", "Aucune réunion pour l’instant", "Noch keine Meetings", "Встреч пока нет"],
    "编辑工作区": [null, "Edit workspace", "Editar espacio de trabajo", "ワークスペースを編集", "작업 공간 편집", "Modifier l’espace de travail", "Arbeitsbereich bearbeiten", "Изменить рабочее пространство"],
    "所有对话，清晰归档。": [null, "Every conversation, clearly organized.", "Cada conversación, bien organizada.", "すべての会話を、わかりやすく整理。", "모든 대화를 깔끔하게 정리합니다.", "Chaque conversation, clairement classée.", "Jedes Gespräch, übersichtlich abgelegt.", "Каждый разговор — в понятном архиве."],
    "等待设备连接": [null, "Waiting for a device", "Esperando un dispositivo", "デバイスの接続を待っています", "기기 연결 대기 중", "En attente d’un appareil", "Warte auf ein Gerät", "Ожидание устройства"],
    "待处理的手机笔记": [null, "Pending phone notes", "Notas del teléfono pendientes", "未処理のスマートフォンのメモ", "대기 중인 휴대폰 메모", "Notes du téléphone en attente", "Offene Handy-Notizen", "Заметки с телефона на рассмотрении"],
    "会议信息": [null, "Meeting info", "Información de la reunión", "会議情報", "회의 정보", "Infos de la réunion", "Meeting-Infos", "Сведения о встрече"],
    "悬浮字幕": [null, "Floating caption", "Subtítulo flotante", "フローティング字幕", "플로팅 자막", "Sous-titre flottant", "Schwebende Untertitel", "Плавающие субтитры"],
    "跳转到 {time}": [null, "Jump to {time}", "Ir a {time}", "{time} に移動", "{time}(으)로 이동", "Aller à {time}", "Zu {time} springen", "Перейти к {time}"],
    "结束录音并退出 Murlex？": [null, "End recording and quit Murlex?", "¿Terminar la grabación y salir de Murlex?", "録音を終了して Murlex を終了しますか？", "녹음을 끝내고 Murlex를 종료할까요?", "Arrêter l’enregistrement et quitter Murlex ?", "Aufnahme beenden und Murlex schließen?", "Завершить запись и выйти из Murlex?"],
    "正在录音。结束后录音会被保存，然后 Murlex 才会退出。": [null, "A recording is running. It will be saved before Murlex quits.", "Hay una grabación en curso. Se guardará antes de que Murlex se cierre.", "録音中です。録音を保存してから Murlex を終了します。", "녹음 중입니다. 녹음을 저장한 뒤 Murlex가 종료됩니다.", "Un enregistrement est en cours. Il sera sauvegardé avant la fermeture de Murlex.", "Eine Aufnahme läuft. Sie wird gespeichert, bevor Murlex beendet wird.", "Идёт запись. Она будет сохранена перед выходом из Murlex."],
    "继续录音": [null, "Continue recording", "Seguir grabando", "録音を続ける", "녹음 계속하기", "Continuer l’enregistrement", "Aufnahme fortsetzen", "Продолжить запись"],
    "结束并退出": [null, "End and quit", "Terminar y salir", "終了して閉じる", "종료하고 끝내기", "Arrêter et quitter", "Beenden und schließen", "Завершить и выйти"],
    "关闭": [null, "Close", "Cerrar", "閉じる", "닫기", "Fermer", "Schließen", "Закрыть"],
    "取消": [null, "Cancel", "Cancelar", "キャンセル", "취소", "Annuler", "Abbrechen", "Отмена"],
  };

  const labelRows = {
    "Murlex": ["岚笺", "Murlex", "Murlex", "Murlex", "Murlex", "Murlex", "Murlex", "Murlex"],
    // Shell toasts and user-facing error texts.
    "发现可恢复录音": ["发现 {count} 场可恢复录音", "Found {count} recoverable recording(s)", "Se encontraron {count} grabaciones recuperables", "復元できる録音が {count} 件見つかりました", "복구 가능한 녹음 {count}개를 찾았습니다", "{count} enregistrement(s) récupérable(s) trouvé(s)", "{count} wiederherstellbare Aufnahme(n) gefunden", "Найдено записей для восстановления: {count}"],
    "纪要配置加载失败": [null, "Failed to load summary configuration", "No se pudo cargar la configuración del acta", "議事録の設定を読み込めませんでした", "회의록 설정을 불러오지 못했습니다", "Impossible de charger la configuration du compte rendu", "Protokoll-Konfiguration konnte nicht geladen werden", "Не удалось загрузить настройки протокола"],
    "AI 笔记配置加载失败": [null, "Failed to load AI-notes configuration", "No se pudo cargar la configuración de notas con IA", "AI ノートの設定を読み込めませんでした", "AI 노트 설정을 불러오지 못했습니다", "Impossible de charger la configuration des notes IA", "KI-Notizen-Konfiguration konnte nicht geladen werden", "Не удалось загрузить настройки ИИ-заметок"],
    "配置或后端启动失败": [null, "Configuration or backend startup failed", "Error al iniciar la configuración o el servicio", "設定またはバックエンドの起動に失敗しました", "설정 또는 백엔드 시작에 실패했습니다", "Échec du chargement de la configuration ou du démarrage du service", "Konfiguration oder Hintergrunddienst konnte nicht gestartet werden", "Не удалось загрузить настройки или запустить службу"],
    "操作失败": [null, "Action failed", "La acción ha fallado", "操作に失敗しました", "작업 실패", "L’action a échoué", "Aktion fehlgeschlagen", "Действие не выполнено"],
    "操作超时，请稍后重试": [null, "The operation timed out. Please try again.", "La operación ha excedido el tiempo de espera. Inténtalo de nuevo.", "操作がタイムアウトしました。もう一度お試しください。", "작업 시간이 초과되었습니다. 다시 시도해 주세요.", "L’opération a expiré. Veuillez réessayer.", "Zeitüberschreitung beim Vorgang. Bitte versuche es erneut.", "Время ожидания операции истекло. Попробуйте ещё раз."],
    "磁盘空间不足，请先清理空间再下载。": [null, "Not enough disk space. Free up some space, then download again.", "No hay suficiente espacio en disco. Libera espacio y vuelve a descargar.", "ディスクの空き容量が不足しています。空き容量を確保してから再度ダウンロードしてください。", "디스크 공간이 부족합니다. 공간을 확보한 뒤 다시 다운로드하세요.", "Espace disque insuffisant. Libérez de l’espace, puis relancez le téléchargement.", "Nicht genug Speicherplatz. Gib Speicher frei und lade erneut herunter.", "Недостаточно места на диске. Освободите место и скачайте снова."],
    "文件校验未通过，下载可能已损坏，请删除后重试。": [null, "The download failed its integrity check and may be corrupted. Remove it and try again.", "La descarga no superó la comprobación de integridad y puede estar dañada. Elimínala e inténtalo de nuevo.", "ダウンロードしたファイルが整合性チェックに失敗しました。破損している可能性があります。削除してからもう一度お試しください。", "다운로드 파일이 무결성 검사를 통과하지 못해 손상되었을 수 있습니다. 삭제한 뒤 다시 시도하세요.", "Le téléchargement n’a pas passé le contrôle d’intégrité et peut être corrompu. Supprimez-le et réessayez.", "Der Download hat die Integritätsprüfung nicht bestanden und ist möglicherweise beschädigt. Entferne ihn und versuche es erneut.", "Загрузка не прошла проверку целостности и может быть повреждена. Удалите её и попробуйте снова."],
    "网络中断导致下载失败，请检查网络后重试。": [null, "The download was interrupted. Check your connection and try again.", "La descarga se interrumpió. Comprueba la conexión e inténtalo de nuevo.", "ダウンロードが中断されました。ネットワーク接続を確認してからもう一度お試しください。", "다운로드가 중단되었습니다. 네트워크 연결을 확인한 뒤 다시 시도하세요.", "Le téléchargement a été interrompu. Vérifiez votre connexion et réessayez.", "Der Download wurde unterbrochen. Prüfe deine Verbindung und versuche es erneut.", "Загрузка прервалась. Проверьте подключение и попробуйте снова."],
    "模型不可用，请刷新模型库后重试。": [null, "That model is unavailable. Reopen the model library and try again.", "Ese modelo no está disponible. Vuelve a abrir la biblioteca de modelos e inténtalo de nuevo.", "このモデルは利用できません。モデルライブラリを開き直してからお試しください。", "해당 모델을 사용할 수 없습니다. 모델 보관함을 다시 열고 시도하세요.", "Ce modèle est indisponible. Rouvrez la bibliothèque de modèles et réessayez.", "Dieses Modell ist nicht verfügbar. Öffne die Modellbibliothek erneut und versuche es noch einmal.", "Эта модель недоступна. Снова откройте библиотеку моделей и попробуйте ещё раз."],
    // Theme choices.
    "跟随系统": [null, "Use system theme", "Usar el tema del sistema", "システムに合わせる", "시스템 테마 사용", "Utiliser le thème du système", "Systemdesign verwenden", "Как в системе"],
    "浅色": [null, "Light", "Claro", "ライト", "라이트", "Clair", "Hell", "Светлая"],
    "深色": [null, "Dark", "Oscuro", "ダーク", "다크", "Sombre", "Dunkel", "Тёмная"],
    // Language selectors.
    "多语言混说": [null, "Mixed languages", "Varios idiomas", "多言語混在", "여러 언어 혼용", "Plusieurs langues", "Gemischte Sprachen", "Несколько языков"],
    "不需要翻译": [null, "No translation", "Sin traducción", "翻訳しない", "번역 안 함", "Pas de traduction", "Keine Übersetzung", "Без перевода"],
    // Recording client.
    "当前系统不支持直接录制系统音频，请仅使用麦克风": [null, "Direct system-audio recording is not supported on this system. Use only the microphone.", "Este sistema no permite grabar directamente el audio del sistema. Usa solo el micrófono.", "このシステムではシステム音声を直接録音できません。マイクのみを使用してください。", "이 시스템에서는 시스템 오디오를 직접 녹음할 수 없습니다. 마이크만 사용하세요.", "L’enregistrement direct de l’audio du système n’est pas pris en charge sur ce système. Utilisez uniquement le micro.", "Die direkte Aufnahme des Systemtons wird auf diesem System nicht unterstützt. Verwende nur das Mikrofon.", "Эта система не поддерживает прямую запись системного звука. Используйте только микрофон."],
    "当前没有正在进行的会议": [null, "There is no meeting in progress.", "No hay ninguna reunión en curso.", "進行中の会議はありません。", "진행 중인 회의가 없습니다.", "Aucune réunion n’est en cours.", "Es läuft kein Meeting.", "Сейчас нет активной встречи."],
    "未检测到麦克风设备，请在系统设置中开启麦克风访问权限": [null, "No microphone was detected. Enable microphone access in System Settings.", "No se ha detectado ningún micrófono. Activa el acceso al micrófono en la configuración del sistema.", "マイクが検出されませんでした。システム設定でマイクへのアクセスを許可してください。", "마이크가 감지되지 않았습니다. 시스템 설정에서 마이크 접근을 허용하세요.", "Aucun micro détecté. Autorisez l’accès au micro dans les réglages du système.", "Kein Mikrofon erkannt. Erlaube den Mikrofonzugriff in den Systemeinstellungen.", "Микрофон не обнаружен. Разрешите доступ к микрофону в настройках системы."],
    "麦克风访问被拒绝，请在系统设置中允许应用使用麦克风后重试": [null, "Microphone access was denied. Allow the app to use the microphone in System Settings, then try again.", "Se ha denegado el acceso al micrófono. Permite que la aplicación use el micrófono en la configuración del sistema y vuelve a intentarlo.", "マイクへのアクセスが拒否されました。システム設定でアプリにマイクの使用を許可してから、もう一度お試しください。", "마이크 접근이 거부되었습니다. 시스템 설정에서 앱의 마이크 사용을 허용한 뒤 다시 시도하세요.", "L’accès au micro a été refusé. Autorisez l’application à utiliser le micro dans les réglages du système, puis réessayez.", "Der Mikrofonzugriff wurde verweigert. Erlaube der App in den Systemeinstellungen, das Mikrofon zu verwenden, und versuche es erneut.", "Доступ к микрофону запрещён. Разрешите приложению использовать микрофон в настройках системы и повторите попытку."],
    "麦克风被其他程序占用，请关闭占用麦克风的程序后重试": [null, "The microphone is in use by another app. Close that app, then try again.", "Otra aplicación está usando el micrófono. Ciérrala y vuelve a intentarlo.", "マイクが別のアプリで使用中です。そのアプリを閉じてから、もう一度お試しください。", "다른 앱이 마이크를 사용 중입니다. 그 앱을 닫은 뒤 다시 시도하세요.", "Le micro est utilisé par une autre application. Fermez-la, puis réessayez.", "Das Mikrofon wird von einer anderen App verwendet. Schließe diese App und versuche es erneut.", "Микрофон занят другим приложением. Закройте его и повторите попытку."],
    "无法获取麦克风": [null, "Unable to access the microphone", "No se puede acceder al micrófono", "マイクにアクセスできません", "마이크에 접근할 수 없습니다", "Impossible d’accéder au micro", "Kein Zugriff auf das Mikrofon", "Нет доступа к микрофону"],
    "无法获取系统音频，请检查系统权限后重试": [null, "Unable to capture system audio. Check system permissions, then try again.", "No se puede capturar el audio del sistema. Revisa los permisos del sistema y vuelve a intentarlo.", "システム音声を取り込めません。システムの権限を確認してから、もう一度お試しください。", "시스템 오디오를 녹음할 수 없습니다. 시스템 권한을 확인한 뒤 다시 시도하세요.", "Impossible de capter l’audio du système. Vérifiez les autorisations du système, puis réessayez.", "Systemton kann nicht aufgenommen werden. Prüfe die Systemberechtigungen und versuche es erneut.", "Не удаётся записать системный звук. Проверьте системные разрешения и повторите попытку."],
    "未检测到系统音频，请在系统设置中允许屏幕与系统音频录制后重试": [null, "No system audio was detected. Allow screen and system-audio recording in System Settings, then try again.", "No se ha detectado audio del sistema. Permite la grabación de pantalla y audio del sistema en la configuración del sistema y vuelve a intentarlo.", "システム音声が検出されませんでした。システム設定で画面とシステム音声の収録を許可してから、もう一度お試しください。", "시스템 오디오가 감지되지 않았습니다. 시스템 설정에서 화면 및 시스템 오디오 녹음을 허용한 뒤 다시 시도하세요.", "Aucun audio système détecté. Autorisez l’enregistrement de l’écran et de l’audio système dans les réglages du système, puis réessayez.", "Kein Systemton erkannt. Erlaube Bildschirm- und Systemtonaufnahme in den Systemeinstellungen und versuche es erneut.", "Системный звук не обнаружен. Разрешите запись экрана и системного звука в настройках системы и повторите попытку."],
    "麦克风没有可用的音频轨道": [null, "The microphone has no available audio track", "El micrófono no tiene ninguna pista de audio disponible", "マイクに利用できる音声トラックがありません", "마이크에 사용할 수 있는 오디오 트랙이 없습니다", "Le micro ne fournit aucune piste audio", "Das Mikrofon liefert keine Audiospur", "У микрофона нет доступной звуковой дорожки"],
    "至少选择一个音频输入": [null, "Select at least one audio input", "Selecciona al menos una entrada de audio", "音声入力を 1 つ以上選んでください", "오디오 입력을 하나 이상 선택하세요", "Sélectionnez au moins une entrée audio", "Wähle mindestens einen Audioeingang", "Выберите хотя бы один источник звука"],
    "系统音频未产生音频数据": [null, "System audio produced no audio data", "El audio del sistema no produjo datos", "システム音声からデータが届いていません", "시스템 오디오에서 데이터가 나오지 않았습니다", "L’audio système n’a produit aucune donnée", "Der Systemton hat keine Audiodaten geliefert", "Системный звук не дал аудиоданных"],
    "麦克风未产生音频数据": [null, "The microphone produced no audio data", "El micrófono no produjo datos de audio", "マイクからデータが届いていません", "마이크에서 오디오 데이터가 나오지 않았습니다", "Le micro n’a produit aucune donnée audio", "Das Mikrofon hat keine Audiodaten geliefert", "Микрофон не дал аудиоданных"],
    // Settings destinations and sample content.
    "AI 功能": [null, "AI features", "Funciones de IA", "AI 機能", "AI 기능", "Fonctions IA", "KI-Funktionen", "Функции ИИ"],
    "选择纪要、笔记助手和翻译使用的模型与服务。": [null, "Choose the models and services for meeting notes, the note assistant, and translation.", "Elige los modelos y servicios para actas, el asistente de notas y la traducción.", "議事録、ノートアシスタント、翻訳に使うモデルとサービスを選びます。", "회의록, 노트 도우미, 번역에 사용할 모델과 서비스를 선택합니다.", "Choisissez les modèles et services du compte rendu, de l’assistant de notes et de la traduction.", "Wähle die Modelle und Dienste für Protokolle, Notizassistent und Übersetzung.", "Выберите модели и сервисы для протоколов, помощника заметок и перевода."],
    "进阶设置": [null, "Advanced settings", "Configuración avanzada", "詳細設定", "고급 설정", "Paramètres avancés", "Erweiterte Einstellungen", "Дополнительные настройки"],
    "调整识别、说话人区分和性能相关的选项。": [null, "Adjust options for recognition, speaker separation, and performance.", "Ajusta las opciones de reconocimiento, separación de participantes y rendimiento.", "認識、話者の区別、パフォーマンスに関するオプションを調整します。", "인식, 화자 구분, 성능 관련 옵션을 조정합니다.", "Réglez les options de reconnaissance, de distinction des intervenants et de performances.", "Passe Optionen für Erkennung, Sprechertrennung und Leistung an.", "Настройте распознавание, разделение участников и производительность."],
    "存储与隐私": [null, "Storage and privacy", "Almacenamiento y privacidad", "ストレージとプライバシー", "저장 공간 및 개인정보", "Stockage et confidentialité", "Speicher und Datenschutz", "Хранилище и конфиденциальность"],
    "查看数据位置、占用空间和清理选项。": [null, "See where data is kept, how much space it uses, and cleanup options.", "Consulta dónde se guardan los datos, cuánto espacio ocupan y las opciones de limpieza.", "データの保存場所、使用容量、整理のオプションを確認します。", "데이터 위치, 사용 공간, 정리 옵션을 확인합니다.", "Voyez où sont conservées les données, l’espace utilisé et les options de nettoyage.", "Sieh nach, wo Daten liegen, wie viel Platz sie belegen und wie du aufräumst.", "Где хранятся данные, сколько места они занимают и как их очистить."],
    "管理": [null, "Manage", "Gestionar", "管理", "관리", "Gérer", "Verwalten", "Управлять"],
    "打开": [null, "Open", "Abrir", "開く", "열기", "Ouvrir", "Öffnen", "Открыть"],
    "说话人 1": [null, "Speaker 1", "Participante 1", "話者 1", "화자 1", "Intervenant 1", "Sprecher 1", "Участник 1"],
    "说话人 2": [null, "Speaker 2", "Participante 2", "話者 2", "화자 2", "Intervenant 2", "Sprecher 2", "Участник 2"],
    "决定": [null, "Decisions", "Decisiones", "決定事項", "결정 사항", "Décisions", "Entscheidungen", "Решения"],
    "待办": [null, "Action items", "Tareas pendientes", "アクションアイテム", "할 일", "Actions à mener", "Aufgaben", "Задачи к выполнению"],
    "是否使用中国大陆镜像源进行下载加速": [null, "Use a mirror in mainland China to speed up downloads", "Usar un servidor espejo en China continental para acelerar las descargas", "中国本土のミラーを使ってダウンロードを高速化する", "중국 본토 미러를 사용해 다운로드 속도 높이기", "Utiliser un miroir en Chine continentale pour accélérer les téléchargements", "Einen Spiegelserver in Festlandchina nutzen, um Downloads zu beschleunigen", "Использовать зеркало в материковом Китае для ускорения загрузки"],
    "本地优先": [null, "Local first", "Primero local", "ローカル優先", "로컬 우선", "Local d’abord", "Lokal zuerst", "Сначала локально"],

    // ---- Transcript and summary renderers ----
    "说话人": [null, "Speaker", "Participante", "話者", "화자", "Intervenant", "Sprecher", "Участник"],
    "说话人 {n}": [null, "Speaker {n}", "Participante {n}", "話者 {n}", "화자 {n}", "Intervenant {n}", "Sprecher {n}", "Участник {n}"],
    "本地说话人 {n}": [null, "Local Speaker {n}", "Participante local {n}", "ローカル話者 {n}", "로컬 화자 {n}", "Intervenant local {n}", "Lokaler Sprecher {n}", "Локальный участник {n}"],
    "远程说话人 {n}": [null, "Remote Speaker {n}", "Participante remoto {n}", "リモート話者 {n}", "원격 화자 {n}", "Intervenant distant {n}", "Entfernter Sprecher {n}", "Удалённый участник {n}"],
    "未识别说话人": [null, "Unidentified speaker", "Participante sin identificar", "未識別の話者", "식별되지 않은 화자", "Intervenant non identifié", "Nicht erkannter Sprecher", "Неопознанный участник"],
    "本地用户": [null, "Local user", "Usuario local", "ローカルユーザー", "로컬 사용자", "Utilisateur local", "Lokaler Benutzer", "Локальный пользователь"],
    "数字": [null, "Number", "Número", "数字", "숫자", "Nombre", "Zahl", "Число"],
    "日期": [null, "Date", "Fecha", "日付", "날짜", "Date", "Datum", "Дата"],
    "问题": [null, "Question", "Pregunta", "質問", "질문", "Question", "Frage", "Вопрос"],
    "重叠语音": [null, "Overlapping speech", "Habla superpuesta", "発話の重なり", "겹친 발화", "Paroles superposées", "Überlappende Sprache", "Одновременная речь"],
    "译文 · 需要更新": [null, "Translation · Update needed", "Traducción · Necesita actualizarse", "翻訳 · 更新が必要", "번역 · 업데이트 필요", "Traduction · Mise à jour nécessaire", "Übersetzung · Aktualisierung nötig", "Перевод · Требуется обновление"],
    "译文（未更新）": [null, "Translation (not updated)", "Traducción (sin actualizar)", "翻訳（未更新）", "번역(업데이트 안 됨)", "Traduction (non mise à jour)", "Übersetzung (nicht aktualisiert)", "Перевод (не обновлён)"],
    "翻译": [null, "Translate", "Traducir", "翻訳", "번역", "Traduire", "Übersetzen", "Перевести"],
    "正在翻译字幕": [null, "Translating subtitles", "Traduciendo subtítulos", "字幕を翻訳中", "자막 번역 중", "Traduction des sous-titres", "Untertitel werden übersetzt", "Перевод субтитров"],
    "字幕文本": [null, "Subtitle text", "Texto del subtítulo", "字幕テキスト", "자막 텍스트", "Texte du sous-titre", "Untertiteltext", "Текст субтитра"],
    "已修改": [null, "Modified", "Modificado", "変更済み", "수정됨", "Modifié", "Geändert", "Изменено"],
    "播放": [null, "Play", "Reproducir", "再生", "재생", "Lire", "Abspielen", "Воспроизвести"],
    "编辑": [null, "Edit", "Editar", "編集", "편집", "Modifier", "Bearbeiten", "Редактировать"],
    "指定说话人": [null, "Assign speaker", "Asignar participante", "話者を指定", "화자 지정", "Attribuer l’intervenant", "Sprecher zuweisen", "Указать участника"],
    "添加到笔记": [null, "Add to notes", "Añadir a las notas", "ノートに追加", "노트에 추가", "Ajouter aux notes", "Zu Notizen hinzufügen", "Добавить в заметки"],
    "标记重点": [null, "Highlight", "Destacar", "ハイライト", "하이라이트", "Surligner", "Hervorheben", "Выделить"],
    "添加到声纹": [null, "Add to voiceprints", "Añadir a las huellas de voz", "声紋に追加", "음성 지문에 추가", "Ajouter aux empreintes vocales", "Zu Stimmprofilen hinzufügen", "Добавить в голосовые отпечатки"],
    "更多": [null, "More", "Más", "その他", "더보기", "Plus", "Mehr", "Ещё"],
    "手机麦克风": [null, "Phone microphone", "Micrófono del teléfono", "スマートフォンのマイク", "휴대폰 마이크", "Micro du téléphone", "Handymikrofon", "Микрофон телефона"],
    "手机录音": [null, "Phone recording", "Grabación del teléfono", "スマートフォンの録音", "휴대폰 녹음", "Enregistrement du téléphone", "Handyaufnahme", "Запись с телефона"],
    "会议标题": [null, "Meeting title", "Título de la reunión", "会議のタイトル", "회의 제목", "Titre de la réunion", "Meeting-Titel", "Название встречи"],
    "按 Enter 保存 · 按 Esc 取消": [null, "Enter to save · Esc to cancel", "Intro para guardar · Esc para cancelar", "Enter で保存 · Esc でキャンセル", "Enter 키로 저장 · Esc 키로 취소", "Entrée pour enregistrer · Échap pour annuler", "Eingabe zum Speichern · Esc zum Abbrechen", "Enter — сохранить · Esc — отменить"],
    "保存": [null, "Save", "Guardar", "保存", "저장", "Enregistrer", "Speichern", "Сохранить"],
    "正在保存…": [null, "Saving…", "Guardando…", "保存中…", "저장 중…", "Enregistrement…", "Wird gespeichert…", "Сохранение…"],
    "重命名失败，已保留你的修改": [null, "Rename failed; your changes are preserved", "No se pudo cambiar el nombre; tus cambios se conservan", "名前を変更できませんでした。変更内容は保持されています", "이름을 바꾸지 못했습니다. 변경 내용은 유지됩니다", "Échec du renommage ; vos modifications sont conservées", "Umbenennen fehlgeschlagen; deine Änderungen bleiben erhalten", "Не удалось переименовать; изменения сохранены"],
    "更多操作": [null, "More actions", "Más acciones", "その他の操作", "추가 작업", "Plus d’actions", "Weitere Aktionen", "Другие действия"],
    "重命名": [null, "Rename", "Cambiar nombre", "名前を変更", "이름 바꾸기", "Renommer", "Umbenennen", "Переименовать"],
    "移动到工作区": [null, "Move to workspace", "Mover al espacio de trabajo", "ワークスペースに移動", "작업 공간으로 이동", "Déplacer vers un espace de travail", "In Arbeitsbereich verschieben", "Переместить в рабочее пространство"],
    "在文件夹中显示": [null, "Open in folder", "Mostrar en la carpeta", "フォルダで表示", "폴더에서 보기", "Afficher dans le dossier", "Im Ordner anzeigen", "Показать в папке"],
    "导出": [null, "Export", "Exportar", "書き出す", "내보내기", "Exporter", "Exportieren", "Экспорт"],
    "删除": [null, "Delete", "Eliminar", "削除", "삭제", "Supprimer", "Löschen", "Удалить"],
    "恢复": [null, "Restore", "Restaurar", "復元", "복원", "Restaurer", "Wiederherstellen", "Восстановить"],
    "永久删除": [null, "Delete permanently", "Eliminar definitivamente", "完全に削除", "영구 삭제", "Supprimer définitivement", "Endgültig löschen", "Удалить навсегда"],
    "已保存": [null, "Saved", "Guardado", "保存済み", "저장됨", "Enregistré", "Gespeichert", "Сохранено"],
    "已修改 · 未保存": [null, "Modified · Not saved", "Modificado · Sin guardar", "変更あり · 未保存", "수정됨 · 저장 안 됨", "Modifié · Non enregistré", "Geändert · Nicht gespeichert", "Изменено · Не сохранено"],
    "保存失败，已保留修改": [null, "Save failed; changes retained", "No se pudo guardar; los cambios se conservan", "保存できませんでした。変更内容は保持されています", "저장하지 못했습니다. 변경 내용은 유지됩니다", "Échec de l’enregistrement ; modifications conservées", "Speichern fehlgeschlagen; Änderungen bleiben erhalten", "Не удалось сохранить; изменения сохранены"],
    "展开": [null, "Expand", "Expandir", "展開", "펼치기", "Développer", "Ausklappen", "Развернуть"],
    "收起": [null, "Collapse", "Contraer", "折りたたむ", "접기", "Réduire", "Einklappen", "Свернуть"],
    "会议纪要": [null, "Meeting notes", "Acta de la reunión", "議事録", "회의록", "Compte rendu", "Besprechungsprotokoll", "Протокол встречи"],
    "笔记": [null, "Notes", "Notas", "ノート", "노트", "Notes", "Notizen", "Заметки"],
    "文字稿": [null, "Transcript", "Transcripción", "文字起こし", "전사본", "Transcription", "Transkript", "Расшифровка"],
    "会议详情": [null, "Meeting details", "Detalles de la reunión", "会議の詳細", "회의 상세", "Détails de la réunion", "Meeting-Details", "Сведения о встрече"],
    "正在核对来源": [null, "Checking sources", "Comprobando las fuentes", "出典を確認中", "출처 확인 중", "Vérification des sources", "Quellen werden geprüft", "Проверка источников"],
    "正在组装纪要": [null, "Assembling minutes", "Redactando el acta", "議事録を組み立て中", "회의록 정리 중", "Assemblage du compte rendu", "Protokoll wird zusammengestellt", "Сборка протокола"],
    "正在提取要点": [null, "Extracting key points", "Extrayendo los puntos clave", "要点を抽出中", "핵심 내용 추출 중", "Extraction des points clés", "Kernpunkte werden extrahiert", "Извлечение ключевых моментов"],
    "准备中": [null, "Preparing", "Preparando", "準備中", "준비 중", "Préparation", "Wird vorbereitet", "Подготовка"],
    "正在生成会议纪要": [null, "Generating meeting notes", "Generando el acta", "議事録を生成中", "회의록 생성 중", "Génération du compte rendu", "Protokoll wird erstellt", "Создание протокола"],
    "初步要点": [null, "Preliminary points", "Puntos preliminares", "暫定の要点", "예비 핵심 내용", "Points préliminaires", "Vorläufige Punkte", "Предварительные тезисы"],
    "参会人": [null, "Participants", "Participantes", "参加者", "참석자", "Participants", "Teilnehmende", "Участники"],
    "录音已保存": [null, "Recording saved", "Grabación guardada", "録音を保存しました", "녹음이 저장되었습니다", "Enregistrement sauvegardé", "Aufnahme gespeichert", "Запись сохранена"],
    "纪要正在等待模型，模型就绪后会继续。": [null, "The summary is waiting for its model and will resume when it is ready.", "El acta está esperando a su modelo y se reanudará cuando esté listo.", "議事録はモデルの準備を待っています。準備ができると再開します。", "회의록이 모델을 기다리고 있으며 준비되면 다시 시작됩니다.", "Le compte rendu attend son modèle et reprendra dès qu’il sera prêt.", "Das Protokoll wartet auf sein Modell und wird fortgesetzt, sobald es bereit ist.", "Протокол ожидает модель и продолжится, когда она будет готова."],
    "模型库": [null, "Model library", "Biblioteca de modelos", "モデルライブラリ", "모델 라이브러리", "Bibliothèque de modèles", "Modellbibliothek", "Библиотека моделей"],
    "暂无会议纪要": [null, "No meeting summary yet", "Aún no hay acta de la reunión", "議事録はまだありません", "아직 회의록이 없습니다", "Pas encore de compte rendu", "Noch kein Protokoll", "Протокола пока нет"],
    "生成纪要": [null, "Generate summary", "Generar acta", "議事録を生成", "회의록 생성", "Générer le compte rendu", "Protokoll erstellen", "Создать протокол"],
    "重新生成": [null, "Regenerate", "Volver a generar", "再生成", "다시 생성", "Régénérer", "Neu erstellen", "Создать заново"],
    "复制": [null, "Copy", "Copiar", "コピー", "복사", "Copier", "Kopieren", "Копировать"],
    "复制会议纪要": [null, "Copy meeting notes", "Copiar el acta", "議事録をコピー", "회의록 복사", "Copier le compte rendu", "Protokoll kopieren", "Скопировать протокол"],
    "等待模型": [null, "Waiting for model", "Esperando al modelo", "モデルを待機中", "모델 대기 중", "En attente du modèle", "Warte auf Modell", "Ожидание модели"],
    "重试": [null, "Retry", "Reintentar", "再試行", "다시 시도", "Réessayer", "Erneut versuchen", "Повторить"],
    "未更改": [null, "Unchanged", "Sin cambios", "変更なし", "변경 없음", "Inchangé", "Unverändert", "Без изменений"],
    "正在精修": [null, "Refining", "Refinando", "精緻化中", "정제 중", "Affinage en cours", "Wird verfeinert", "Уточнение"],
    "已精修": [null, "Refined", "Refinado", "精緻化済み", "정제됨", "Affiné", "Verfeinert", "Уточнено"],
    "精修": [null, "Refine", "Refinar", "精緻化", "정제", "Affiner", "Verfeinern", "Уточнить"],
    "原始": [null, "Original", "Original", "元の版", "원본", "Original", "Original", "Исходная"],
    "开始精修": [null, "Start refinement", "Iniciar el refinado", "精緻化を開始", "정제 시작", "Lancer l’affinage", "Verfeinerung starten", "Начать уточнение"],
    "重新精修": [null, "Re-refine", "Volver a refinar", "もう一度精緻化", "다시 정제", "Affiner de nouveau", "Erneut verfeinern", "Уточнить заново"],
    "会议语言": [null, "Meeting language", "Idioma de la reunión", "会議の言語", "회의 언어", "Langue de la réunion", "Meeting-Sprache", "Язык встречи"],
    "识别模型": [null, "Recognition model", "Modelo de reconocimiento", "認識モデル", "인식 모델", "Modèle de reconnaissance", "Erkennungsmodell", "Модель распознавания"],
    "参会人数": [null, "Participants", "Participantes", "参加人数", "참석자 수", "Participants", "Teilnehmende", "Число участников"],
    "留空则自动识别": [null, "Leave blank for auto-detection", "Déjalo vacío para detectarlo automáticamente", "空欄にすると自動検出します", "비워 두면 자동으로 감지합니다", "Laisser vide pour la détection automatique", "Leer lassen für automatische Erkennung", "Оставьте пустым для автоопределения"],
    "清除说话人筛选": [null, "Clear speaker filter", "Quitar el filtro de participante", "話者フィルターを解除", "화자 필터 지우기", "Effacer le filtre d’intervenant", "Sprecherfilter entfernen", "Сбросить фильтр участника"],
    "会议中没有记录笔记。": [null, "No notes were taken during the meeting.", "No se tomaron notas durante la reunión.", "会議中にノートは取られませんでした。", "회의 중에 작성된 노트가 없습니다.", "Aucune note n’a été prise pendant la réunion.", "Während des Meetings wurden keine Notizen gemacht.", "Во время встречи заметки не делались."],
    "完整精修稿": [null, "Full refined transcript", "Transcripción refinada completa", "精緻化した全文", "정제된 전체 전사본", "Transcription affinée complète", "Vollständiges verfeinertes Transkript", "Полная уточнённая расшифровка"],
    "由会后模型重新整理的连续文字稿。该模型不提供时间戳，因此不支持按句跳转音频。": [null, "A continuous transcript reworked by the post-meeting model. Because this model provides no timestamps, per-segment audio seeking is not supported.", "Una transcripción continua reelaborada por el modelo posterior a la reunión. Como este modelo no proporciona marcas de tiempo, no se puede saltar en el audio por segmentos.", "会議後のモデルが整えた連続した文字起こしです。このモデルはタイムスタンプを出力しないため、区間ごとの音声ジャンプには対応していません。", "회의 후 모델이 다시 정리한 연속 전사본입니다. 이 모델은 타임스탬프를 제공하지 않으므로 구간별 오디오 이동을 지원하지 않습니다.", "Une transcription continue retravaillée par le modèle d’après-réunion. Ce modèle ne fournissant pas d’horodatage, la navigation audio par segment n’est pas prise en charge.", "Ein fortlaufendes Transkript, vom Modell nach dem Meeting überarbeitet. Da dieses Modell keine Zeitstempel liefert, ist das Springen im Audio pro Abschnitt nicht möglich.", "Сплошная расшифровка, переработанная моделью после встречи. Эта модель не выдаёт временных меток, поэтому переход по аудио к отдельным фрагментам недоступен."],


    // ---- Recognition model selection ----
    "下载": [null, "Download", "Descargar", "ダウンロード", "다운로드", "Télécharger", "Herunterladen", "Скачать"],
    "推荐本设备使用": [null, "Recommended for this device", "Recomendado para este dispositivo", "このデバイスにおすすめ", "이 기기에 권장", "Recommandé pour cet appareil", "Für dieses Gerät empfohlen", "Рекомендуется для этого устройства"],

    // ---- Settings, permissions and storage ----
    // Settings navigation and the surface.
    "应用设置": [null, "App settings", "Ajustes de la aplicación", "アプリ設定", "앱 설정", "Paramètres de l’app", "App-Einstellungen", "Настройки приложения"],
    "通用": [null, "General", "General", "一般", "일반", "Général", "Allgemein", "Общие"],
    "关于与更新": [null, "About and updates", "Información y actualizaciones", "情報とアップデート", "정보 및 업데이트", "À propos et mises à jour", "Info und Updates", "О программе и обновления"],
    "Agent 与 MCP": [null, "Agent & MCP", "Agentes y MCP", "エージェントと MCP", "에이전트 및 MCP", "Agents et MCP", "Agent & MCP", "Агенты и MCP"],
    "声纹档案": [null, "Voice profiles", "Perfiles de voz", "声紋プロファイル", "음성 프로필", "Profils vocaux", "Stimmprofile", "Голосовые профили"],
    "设备与数据": [null, "Devices and data", "Dispositivos y datos", "デバイスとデータ", "기기 및 데이터", "Appareils et données", "Geräte und Daten", "Устройства и данные"],
    "设备连接": [null, "Device connections", "Conexiones de dispositivos", "デバイス接続", "기기 연결", "Connexions d’appareils", "Geräteverbindungen", "Подключения устройств"],
    "搜索设置": [null, "Search settings", "Buscar ajustes", "設定を検索", "설정 검색", "Rechercher des paramètres", "Einstellungen durchsuchen", "Поиск настроек"],
    "未找到相关设置": [null, "No settings found", "No se encontraron ajustes", "該当する設定はありません", "설정을 찾을 수 없습니다", "Aucun paramètre trouvé", "Keine Einstellungen gefunden", "Настройки не найдены"],
    "返回": [null, "Back", "Atrás", "戻る", "뒤로", "Retour", "Zurück", "Назад"],
    "确认": [null, "Confirm", "Confirmar", "確認", "확인", "Confirmer", "Bestätigen", "Подтвердить"],
    "界面语言": [null, "Interface language", "Idioma de la interfaz", "表示言語", "인터페이스 언어", "Langue de l’interface", "Sprache der Oberfläche", "Язык интерфейса"],
    "外观": [null, "Appearance", "Apariencia", "外観", "모양", "Apparence", "Darstellung", "Оформление"],
    // Advanced settings: sections, groups, fields.
    "根据会议环境微调识别、断句、说话人区分和本地模型。": [null, "Fine-tune recognition, endpoint detection, diarization, and local models for your meeting environment.", "Ajusta el reconocimiento, la detección de pausas, la separación de participantes y los modelos locales a tu entorno de reuniones.", "会議の環境に合わせて、認識、区切りの検出、話者分離、ローカルモデルを微調整します。", "회의 환경에 맞게 인식, 끝점 감지, 화자 분리, 로컬 모델을 세밀하게 조정합니다.", "Affinez la reconnaissance, la détection de fin de phrase, la séparation des intervenants et les modèles locaux selon votre environnement de réunion.", "Passe Erkennung, Satzende-Erkennung, Sprechertrennung und lokale Modelle an deine Meeting-Umgebung an.", "Тонкая настройка распознавания, определения конца фразы, разделения говорящих и локальных моделей под условия ваших встреч."],
    "恢复默认": [null, "Restore defaults", "Restablecer valores predeterminados", "既定値に戻す", "기본값 복원", "Rétablir les valeurs par défaut", "Standardwerte wiederherstellen", "Восстановить значения по умолчанию"],
    "音频": [null, "Audio", "Audio", "オーディオ", "오디오", "Audio", "Audio", "Аудио"],
    "识别与断句": [null, "Recognition and endpointing", "Reconocimiento y segmentación", "認識と区切り", "인식 및 끝점 감지", "Reconnaissance et segmentation", "Erkennung und Satzgrenzen", "Распознавание и разбивка на фразы"],
    "实时识别": [null, "Live recognition", "Reconocimiento en directo", "リアルタイム認識", "실시간 인식", "Reconnaissance en direct", "Live-Erkennung", "Распознавание в реальном времени"],
    "说话人区分": [null, "Speaker diarization", "Separación de participantes", "話者分離", "화자 분리", "Séparation des intervenants", "Sprechertrennung", "Разделение говорящих"],
    "会后精修": [null, "Post-meeting refinement", "Refinado tras la reunión", "会議後の精度向上", "회의 후 정밀 전사", "Affinage après la réunion", "Nachbearbeitung nach dem Meeting", "Уточнение после встречи"],
    "语音检测（VAD）": [null, "Voice detection (VAD)", "Detección de voz (VAD)", "音声検出（VAD）", "음성 감지(VAD)", "Détection de la voix (VAD)", "Spracherkennung (VAD)", "Обнаружение речи (VAD)"],
    "声纹": [null, "Voiceprints", "Huellas de voz", "声紋", "음성 지문", "Empreintes vocales", "Stimmabdrücke", "Голосовые отпечатки"],
    "会议": [null, "Meetings", "Reuniones", "会議", "회의", "Réunions", "Meetings", "Встречи"],
    "纪要模型": [null, "Summary model", "Modelo de actas", "議事録モデル", "회의록 모델", "Modèle de compte rendu", "Protokollmodell", "Модель протоколов"],
    "默认（其他语言）": [null, "Default (other languages)", "Predeterminado (otros idiomas)", "既定（その他の言語）", "기본값(기타 언어)", "Par défaut (autres langues)", "Standard (andere Sprachen)", "По умолчанию (другие языки)"],
    "中文": [null, "Chinese", "Chino", "中国語", "중국어", "Chinois", "Chinesisch", "Китайский"],
    "整数": [null, "Integer", "Entero", "整数", "정수", "Entier", "Ganzzahl", "Целое число"],
    "采样率（Hz，只读）": [null, "Sample rate (Hz, read-only)", "Frecuencia de muestreo (Hz, solo lectura)", "サンプルレート（Hz、読み取り専用）", "샘플 레이트(Hz, 읽기 전용)", "Fréquence d’échantillonnage (Hz, lecture seule)", "Abtastrate (Hz, schreibgeschützt)", "Частота дискретизации (Гц, только чтение)"],
    "音频分块时长（秒）": [null, "Audio chunk duration (s)", "Duración de cada bloque de audio (s)", "音声チャンクの長さ（秒）", "오디오 청크 길이(초)", "Durée des blocs audio (s)", "Dauer der Audioblöcke (s)", "Длительность аудиоблока (с)"],
    "精修窗口（秒）": [null, "Refinement window (s)", "Ventana de refinado (s)", "精度向上のウィンドウ（秒）", "정밀 전사 구간(초)", "Fenêtre d’affinage (s)", "Nachbearbeitungsfenster (s)", "Окно уточнения (с)"],
    "句段时长上限（秒）": [null, "Sentence segment cap (s)", "Límite de cada segmento de frase (s)", "文区間の上限（秒）", "문장 구간 상한(초)", "Durée maximale d’un segment de phrase (s)", "Obergrenze je Satzabschnitt (s)", "Предел длины фрагмента фразы (с)"],
    "混音对齐最大延迟（毫秒）": [null, "Maximum mixing alignment delay (ms)", "Retardo máximo de alineación de la mezcla (ms)", "ミックス時の最大位置合わせ遅延（ミリ秒）", "믹싱 정렬 최대 지연(ms)", "Délai maximal d’alignement du mixage (ms)", "Maximale Ausrichtungsverzögerung beim Mischen (ms)", "Максимальная задержка выравнивания при сведении (мс)"],
    "低音量语音补充识别（0 关，1 开）": [null, "Quiet-speech fallback recognition (0 off, 1 on)", "Reconocimiento adicional de voz baja (0 desactivado, 1 activado)", "小さな声の補完認識（0 オフ、1 オン）", "작은 음성 보완 인식(0 끔, 1 켬)", "Reconnaissance de secours de la voix faible (0 désactivé, 1 activé)", "Ersatzerkennung leiser Sprache (0 aus, 1 an)", "Дополнительное распознавание тихой речи (0 выкл., 1 вкл.)"],
    "低音量语音检测增强（0 关，1 开）": [null, "Quiet-speech detection boost (0 off, 1 on)", "Refuerzo de detección de voz baja (0 desactivado, 1 activado)", "小さな声の検出強化（0 オフ、1 オン）", "작은 음성 감지 강화(0 끔, 1 켬)", "Renforcement de la détection de la voix faible (0 désactivé, 1 activé)", "Verstärkte Erkennung leiser Sprache (0 aus, 1 an)", "Усиление обнаружения тихой речи (0 выкл., 1 вкл.)"],
    "低音量语音最短时长（秒）": [null, "Quiet speech minimum duration (s)", "Duración mínima de la voz baja (s)", "小さな声の最短時間（秒）", "작은 음성 최소 길이(초)", "Durée minimale de la voix faible (s)", "Mindestdauer leiser Sprache (s)", "Минимальная длительность тихой речи (с)"],
    "低音量语音最长时长（秒）": [null, "Quiet speech maximum duration (s)", "Duración máxima de la voz baja (s)", "小さな声の最長時間（秒）", "작은 음성 최대 길이(초)", "Durée maximale de la voix faible (s)", "Höchstdauer leiser Sprache (s)", "Максимальная длительность тихой речи (с)"],
    "低音量语音相对电平阈值（0–1）": [null, "Quiet speech relative level threshold (0–1)", "Umbral de nivel relativo de la voz baja (0–1)", "小さな声の相対レベルしきい値（0–1）", "작은 음성 상대 레벨 임계값(0–1)", "Seuil de niveau relatif de la voix faible (0–1)", "Relativer Pegelschwellenwert für leise Sprache (0–1)", "Относительный порог уровня тихой речи (0–1)"],
    "麦克风目标响度": [null, "Microphone target loudness", "Volumen objetivo del micrófono", "マイクの目標音量", "마이크 목표 음량", "Niveau cible du micro", "Ziellautstärke des Mikrofons", "Целевая громкость микрофона"],
    "麦克风最低响度": [null, "Microphone minimum loudness", "Volumen mínimo del micrófono", "マイクの最低音量", "마이크 최소 음량", "Niveau minimal du micro", "Mindestlautstärke des Mikrofons", "Минимальная громкость микрофона"],
    "麦克风最大增益": [null, "Microphone maximum gain", "Ganancia máxima del micrófono", "マイクの最大ゲイン", "마이크 최대 게인", "Gain maximal du micro", "Maximale Mikrofonverstärkung", "Максимальное усиление микрофона"],
    "麦克风峰值限制": [null, "Microphone peak limit", "Límite de pico del micrófono", "マイクのピーク上限", "마이크 피크 제한", "Limite de crête du micro", "Spitzenbegrenzung des Mikrofons", "Ограничение пиков микрофона"],
    "语音分割模型": [null, "Speech-segmentation model", "Modelo de segmentación de voz", "音声分割モデル", "음성 분할 모델", "Modèle de segmentation de la parole", "Modell zur Sprachsegmentierung", "Модель сегментации речи"],
    "聚类阈值": [null, "Clustering threshold", "Umbral de agrupación", "クラスタリングのしきい値", "클러스터링 임계값", "Seuil de regroupement", "Clustering-Schwellenwert", "Порог кластеризации"],
    "声纹验证阈值": [null, "Voiceprint verification threshold", "Umbral de verificación de huella de voz", "声紋照合のしきい値", "음성 지문 검증 임계값", "Seuil de vérification de l’empreinte vocale", "Schwellenwert für die Stimmabdruck-Prüfung", "Порог проверки голосового отпечатка"],
    "声纹匹配阈值": [null, "Voiceprint matching threshold", "Umbral de coincidencia de huella de voz", "声紋一致のしきい値", "음성 지문 일치 임계값", "Seuil de correspondance de l’empreinte vocale", "Schwellenwert für die Stimmabdruck-Zuordnung", "Порог совпадения голосового отпечатка"],
    "声纹最短音频（秒）": [null, "Minimum voiceprint audio (s)", "Audio mínimo para la huella de voz (s)", "声紋に必要な最短音声（秒）", "음성 지문 최소 오디오(초)", "Audio minimal pour l’empreinte vocale (s)", "Mindestaudio für den Stimmabdruck (s)", "Минимум аудио для отпечатка (с)"],
    "边界尾长（秒）": [null, "Boundary tail (s)", "Cola del límite (s)", "境界の末尾（秒）", "경계 꼬리 길이(초)", "Queue de frontière (s)", "Grenznachlauf (s)", "Хвост границы (с)"],
    "说话人切换检测": [null, "Speaker-change detection", "Detección de cambio de participante", "話者交代の検出", "화자 전환 감지", "Détection des changements d’intervenant", "Erkennung von Sprecherwechseln", "Обнаружение смены говорящего"],
    "固定说话人数（-1 = 自动）": [null, "Fixed speaker count (-1 = auto)", "Número fijo de participantes (-1 = automático)", "話者数を固定（-1 = 自動）", "고정 화자 수(-1 = 자동)", "Nombre fixe d’intervenants (-1 = auto)", "Feste Sprecherzahl (-1 = automatisch)", "Фиксированное число говорящих (-1 = авто)"],
    "最短语音时长（秒）": [null, "Minimum speech duration (s)", "Duración mínima de la voz (s)", "最短の発話時間（秒）", "최소 음성 길이(초)", "Durée minimale de parole (s)", "Mindestdauer der Sprache (s)", "Минимальная длительность речи (с)"],
    "最短静音间隔（秒）": [null, "Minimum silence gap (s)", "Pausa mínima de silencio (s)", "最短の無音間隔（秒）", "최소 무음 간격(초)", "Intervalle de silence minimal (s)", "Minimale Sprechpause (s)", "Минимальная пауза тишины (с)"],
    "最长精修时长（秒）": [null, "Maximum refinement duration (s)", "Duración máxima del refinado (s)", "精度向上の最長時間（秒）", "최대 정밀 전사 길이(초)", "Durée maximale d’affinage (s)", "Maximale Nachbearbeitungsdauer (s)", "Максимальная длительность уточнения (с)"],
    "说话人区分分块（毫秒）": [null, "Diarization chunk (ms)", "Bloque de separación de participantes (ms)", "話者分離のチャンク（ミリ秒）", "화자 분리 청크(ms)", "Bloc de séparation des intervenants (ms)", "Block der Sprechertrennung (ms)", "Блок разделения говорящих (мс)"],
    "说话人区分分块超时（秒）": [null, "Diarization chunk timeout (s)", "Tiempo de espera por bloque de separación (s)", "話者分離チャンクのタイムアウト（秒）", "화자 분리 청크 시간 제한(초)", "Délai maximal par bloc de séparation (s)", "Zeitlimit je Block der Sprechertrennung (s)", "Тайм-аут блока разделения говорящих (с)"],
    "说话人区分分块重叠（毫秒）": [null, "Diarization chunk overlap (ms)", "Solapamiento entre bloques de separación (ms)", "話者分離チャンクの重なり（ミリ秒）", "화자 분리 청크 겹침(ms)", "Chevauchement des blocs de séparation (ms)", "Überlappung der Blöcke der Sprechertrennung (ms)", "Перекрытие блоков разделения говорящих (мс)"],
    "声纹窗口（毫秒）": [null, "Voiceprint window (ms)", "Ventana de huella de voz (ms)", "声紋ウィンドウ（ミリ秒）", "음성 지문 구간(ms)", "Fenêtre d’empreinte vocale (ms)", "Stimmabdruck-Fenster (ms)", "Окно голосового отпечатка (мс)"],
    "自动聚类最多说话人数": [null, "Maximum speakers when auto-clustering", "Máximo de participantes en la agrupación automática", "自動クラスタリング時の最大話者数", "자동 클러스터링 최대 화자 수", "Nombre maximal d’intervenants en regroupement automatique", "Höchstzahl an Sprechern beim automatischen Clustering", "Максимум говорящих при автокластеризации"],
    "自动聚类最少窗口数": [null, "Minimum windows when auto-clustering", "Mínimo de ventanas en la agrupación automática", "自動クラスタリング時の最少ウィンドウ数", "자동 클러스터링 최소 구간 수", "Nombre minimal de fenêtres en regroupement automatique", "Mindestzahl an Fenstern beim automatischen Clustering", "Минимум окон при автокластеризации"],
    "自动聚类最短语音（毫秒）": [null, "Minimum speech for auto-clustering (ms)", "Voz mínima para la agrupación automática (ms)", "自動クラスタリングの最短発話（ミリ秒）", "자동 클러스터링 최소 음성(ms)", "Parole minimale pour le regroupement automatique (ms)", "Mindestsprache für automatisches Clustering (ms)", "Минимум речи для автокластеризации (мс)"],
    "自动聚类分数容差": [null, "Auto-clustering score tolerance", "Tolerancia de puntuación de la agrupación automática", "自動クラスタリングのスコア許容差", "자동 클러스터링 점수 허용 오차", "Tolérance de score du regroupement automatique", "Punkttoleranz beim automatischen Clustering", "Допуск оценки автокластеризации"],
    "语音检测阈值": [null, "Voice detection threshold", "Umbral de detección de voz", "音声検出のしきい値", "음성 감지 임계값", "Seuil de détection de la voix", "Schwellenwert der Spracherkennung", "Порог обнаружения речи"],
    "最短静音时长（秒）": [null, "Minimum silence duration (s)", "Duración mínima del silencio (s)", "最短の無音時間（秒）", "최소 무음 길이(초)", "Durée minimale de silence (s)", "Mindestdauer der Stille (s)", "Минимальная длительность тишины (с)"],
    "最长语音时长（秒）": [null, "Maximum speech duration (s)", "Duración máxima de la voz (s)", "最長の発話時間（秒）", "최대 음성 길이(초)", "Durée maximale de parole (s)", "Höchstdauer der Sprache (s)", "Максимальная длительность речи (с)"],
    "每人最多录音数": [null, "Maximum recordings per person", "Máximo de grabaciones por persona", "1 人あたりの最大録音数", "1인당 최대 녹음 수", "Nombre maximal d’enregistrements par personne", "Höchstzahl an Aufnahmen pro Person", "Максимум записей на человека"],
    "每人最长录音时长（秒）": [null, "Maximum recording duration per person (s)", "Duración máxima de grabación por persona (s)", "1 人あたりの最長録音時間（秒）", "1인당 최대 녹음 길이(초)", "Durée maximale d’enregistrement par personne (s)", "Maximale Aufnahmedauer pro Person (s)", "Максимальная длительность записей на человека (с)"],
    "已删除记录保留天数": [null, "Deleted-record retention (days)", "Conservación de registros eliminados (días)", "削除済み記録の保持期間（日）", "삭제된 기록 보관 기간(일)", "Conservation des éléments supprimés (jours)", "Aufbewahrung gelöschter Einträge (Tage)", "Хранение удалённых записей (дни)"],
    "在线 AI 请求超时（秒）": [null, "Online AI request timeout (s)", "Tiempo de espera de las solicitudes de IA en línea (s)", "オンライン AI リクエストのタイムアウト（秒）", "온라인 AI 요청 시간 제한(초)", "Délai d’attente des requêtes d’IA en ligne (s)", "Zeitlimit für Online-KI-Anfragen (s)", "Тайм-аут запросов к онлайн-ИИ (с)"],
    // Advanced settings: one hint per field.
    "采集、识别和录音固定使用 16000 Hz。": [null, "Capture, recognition and recordings always use 16000 Hz.", "La captura, el reconocimiento y las grabaciones usan siempre 16000 Hz.", "取り込み、認識、録音は常に 16000 Hz を使います。", "캡처, 인식, 녹음은 항상 16000Hz를 사용합니다.", "La capture, la reconnaissance et les enregistrements utilisent toujours 16000 Hz.", "Aufnahme, Erkennung und Aufzeichnungen verwenden immer 16000 Hz.", "Захват, распознавание и записи всегда используют 16000 Гц."],
    "每次从采集端送往识别的音频长度。": [null, "How much audio each step hands from capture to recognition.", "Cantidad de audio que cada paso pasa de la captura al reconocimiento.", "取り込みから認識へ一度に渡す音声の長さです。", "한 번에 캡처에서 인식으로 넘기는 오디오 길이입니다.", "Quantité d’audio transmise à chaque étape de la capture à la reconnaissance.", "Wie viel Audio jeder Schritt von der Aufnahme an die Erkennung übergibt.", "Сколько аудио за один шаг передаётся от захвата к распознаванию."],
    "会后精修时每次重新识别的音频长度。": [null, "How much audio post-meeting refinement re-recognizes at a time.", "Cantidad de audio que el refinado posterior vuelve a reconocer cada vez.", "会議後の精度向上で一度に再認識する音声の長さです。", "회의 후 정밀 전사에서 한 번에 다시 인식하는 오디오 길이입니다.", "Quantité d’audio que l’affinage après la réunion reconnaît à nouveau à chaque passage.", "Wie viel Audio die Nachbearbeitung auf einmal neu erkennt.", "Сколько аудио уточнение после встречи распознаёт заново за раз."],
    "单个字幕句段的最长时长；0 表示使用默认的 22 秒。": [null, "The longest a single caption segment may last; 0 uses the default of 22 seconds.", "Duración máxima de un segmento de subtítulo; 0 usa el valor predeterminado de 22 segundos.", "字幕 1 区間の最長時間です。0 にすると既定の 22 秒を使います。", "자막 한 구간의 최대 길이입니다. 0이면 기본값 22초를 사용합니다.", "Durée maximale d’un segment de sous-titre ; 0 utilise la valeur par défaut de 22 secondes.", "Höchstdauer eines Untertitelabschnitts; 0 verwendet den Standardwert von 22 Sekunden.", "Максимальная длительность одного фрагмента субтитров; 0 — значение по умолчанию, 22 секунды."],
    "合并麦克风与系统音频时允许对齐的最大延迟。": [null, "The largest delay allowed when aligning microphone and system audio for the mix.", "Retardo máximo permitido al alinear el micrófono y el audio del sistema en la mezcla.", "マイクとシステム音声をミックスするときに合わせられる最大の遅延です。", "마이크와 시스템 오디오를 섞을 때 맞출 수 있는 최대 지연입니다.", "Délai maximal autorisé pour aligner le micro et l’audio du système dans le mixage.", "Größte zulässige Verzögerung beim Ausrichten von Mikrofon und Systemaudio im Mix.", "Наибольшая допустимая задержка при выравнивании микрофона и системного звука при сведении."],
    "为音量过低而漏掉的语音再识别一次。": [null, "Recognizes speech again that was missed because it was too quiet.", "Vuelve a reconocer la voz que se perdió por ser demasiado baja.", "声が小さすぎて認識されなかった発話をもう一度認識します。", "너무 작아서 놓친 음성을 한 번 더 인식합니다.", "Reconnaît à nouveau la parole manquée parce qu’elle était trop faible.", "Erkennt Sprache erneut, die zu leise war und übersehen wurde.", "Повторно распознаёт речь, пропущенную из-за слишком низкой громкости."],
    "短于此时长的低音量语音不会补充识别。": [null, "Quiet speech shorter than this is not recognized again.", "La voz baja más corta que esto no se vuelve a reconocer.", "これより短い小さな声は補完認識しません。", "이보다 짧은 작은 음성은 다시 인식하지 않습니다.", "La voix faible plus courte que cette durée n’est pas reconnue à nouveau.", "Leise Sprache, die kürzer ist, wird nicht erneut erkannt.", "Тихая речь короче этого значения повторно не распознаётся."],
    "长于此时长的低音量语音不会补充识别。": [null, "Quiet speech longer than this is not recognized again.", "La voz baja más larga que esto no se vuelve a reconocer.", "これより長い小さな声は補完認識しません。", "이보다 긴 작은 음성은 다시 인식하지 않습니다.", "La voix faible plus longue que cette durée n’est pas reconnue à nouveau.", "Leise Sprache, die länger ist, wird nicht erneut erkannt.", "Тихая речь длиннее этого значения повторно не распознаётся."],
    "相对周围语音的电平低于此比例时视为低音量语音。": [null, "Speech whose level falls below this share of the surrounding speech counts as quiet.", "La voz cuyo nivel queda por debajo de esta proporción de la voz circundante se considera baja.", "周囲の発話に対するレベルがこの割合を下回ると、小さな声とみなします。", "주변 음성 대비 레벨이 이 비율보다 낮으면 작은 음성으로 봅니다.", "La parole dont le niveau passe sous cette proportion de la parole environnante est considérée comme faible.", "Sprache, deren Pegel unter diesem Anteil der umgebenden Sprache liegt, gilt als leise.", "Речь, уровень которой ниже этой доли от окружающей речи, считается тихой."],
    "自动增益尽量让麦克风达到的响度。": [null, "The loudness that automatic gain aims for on the microphone.", "El volumen que la ganancia automática intenta alcanzar en el micrófono.", "自動ゲインがマイクで目指す音量です。", "자동 게인이 마이크에서 맞추려는 음량입니다.", "Le niveau que le gain automatique vise pour le micro.", "Die Lautstärke, die die automatische Verstärkung beim Mikrofon anstrebt.", "Громкость, к которой автоусиление стремится для микрофона."],
    "低于此响度的麦克风信号视为静音，不做增益。": [null, "Microphone signal below this loudness counts as silence and is not amplified.", "La señal del micrófono por debajo de este volumen se considera silencio y no se amplifica.", "この音量を下回るマイク信号は無音とみなし、増幅しません。", "이 음량보다 낮은 마이크 신호는 무음으로 보고 증폭하지 않습니다.", "Un signal de micro sous ce niveau est considéré comme du silence et n’est pas amplifié.", "Ein Mikrofonsignal unter dieser Lautstärke gilt als Stille und wird nicht verstärkt.", "Сигнал микрофона тише этого уровня считается тишиной и не усиливается."],
    "自动增益对麦克风最多放大的倍数。": [null, "The most that automatic gain amplifies the microphone.", "La amplificación máxima que aplica la ganancia automática al micrófono.", "自動ゲインがマイクを増幅する最大倍率です。", "자동 게인이 마이크를 증폭하는 최대 배율입니다.", "L’amplification maximale que le gain automatique applique au micro.", "Die stärkste Verstärkung, die die automatische Verstärkung auf das Mikrofon anwendet.", "Максимальное усиление, которое автоусиление применяет к микрофону."],
    "增益后的麦克风信号不会超过这个峰值。": [null, "The amplified microphone signal never exceeds this peak.", "La señal amplificada del micrófono nunca supera este pico.", "増幅後のマイク信号はこのピークを超えません。", "증폭된 마이크 신호는 이 피크를 넘지 않습니다.", "Le signal amplifié du micro ne dépasse jamais cette crête.", "Das verstärkte Mikrofonsignal überschreitet diese Spitze nie.", "Усиленный сигнал микрофона никогда не превышает этот пик."],
    "说话人区分前用于切分语音的模型。": [null, "The model that splits speech into segments before diarization.", "El modelo que divide la voz en segmentos antes de separar a los participantes.", "話者分離の前に音声を区切るモデルです。", "화자 분리 전에 음성을 나누는 모델입니다.", "Le modèle qui découpe la parole en segments avant la séparation des intervenants.", "Das Modell, das die Sprache vor der Sprechertrennung in Abschnitte teilt.", "Модель, которая делит речь на фрагменты перед разделением говорящих."],
    "数值越低，越容易把声音归为不同的说话人。": [null, "Lower values split voices into different speakers more readily.", "Cuanto más bajo, más fácilmente se asignan las voces a participantes distintos.", "値が低いほど、声を別の話者に分けやすくなります。", "값이 낮을수록 목소리를 다른 화자로 더 쉽게 나눕니다.", "Plus la valeur est basse, plus les voix sont facilement attribuées à des intervenants différents.", "Je niedriger der Wert, desto eher werden Stimmen verschiedenen Sprechern zugeordnet.", "Чем ниже значение, тем охотнее голоса относятся к разным говорящим."],
    "录音中确认已知声纹所需的最低相似度。": [null, "The lowest similarity needed to confirm a known voiceprint during a recording.", "La similitud mínima necesaria para confirmar una huella de voz conocida durante una grabación.", "録音中に既知の声紋を確認するのに必要な最低類似度です。", "녹음 중 알려진 음성 지문을 확인하는 데 필요한 최소 유사도입니다.", "La similarité minimale pour confirmer une empreinte vocale connue pendant un enregistrement.", "Die geringste Ähnlichkeit, um während einer Aufnahme einen bekannten Stimmabdruck zu bestätigen.", "Минимальное сходство для подтверждения известного отпечатка во время записи."],
    "把说话人匹配到已保存声纹所需的最低相似度。": [null, "The lowest similarity needed to match a speaker to a saved voiceprint.", "La similitud mínima necesaria para asociar a un participante con una huella de voz guardada.", "話者を保存済みの声紋に一致させるのに必要な最低類似度です。", "화자를 저장된 음성 지문과 일치시키는 데 필요한 최소 유사도입니다.", "La similarité minimale pour associer un intervenant à une empreinte vocale enregistrée.", "Die geringste Ähnlichkeit, um einen Sprecher einem gespeicherten Stimmabdruck zuzuordnen.", "Минимальное сходство для сопоставления говорящего с сохранённым отпечатком."],
    "提取声纹所需的最短语音时长。": [null, "The shortest speech from which a voiceprint is taken.", "La voz más corta de la que se extrae una huella de voz.", "声紋を取り出すのに必要な最短の発話時間です。", "음성 지문을 추출하는 데 필요한 최소 음성 길이입니다.", "La parole la plus courte à partir de laquelle une empreinte vocale est extraite.", "Die kürzeste Sprache, aus der ein Stimmabdruck gewonnen wird.", "Самая короткая речь, из которой извлекается отпечаток."],
    "保留参数，目前不起作用。": [null, "Reserved; it has no effect at present.", "Reservado; por ahora no tiene efecto.", "予約済みの項目で、現在は効果がありません。", "예약된 항목으로 현재는 효과가 없습니다.", "Réservé ; sans effet pour l’instant.", "Reserviert; derzeit ohne Wirkung.", "Зарезервировано; сейчас ни на что не влияет."],
    "已知人数时可固定说话人数；-1 表示自动判断。": [null, "Fix the number of speakers when you know it; -1 decides automatically.", "Fija el número de participantes si lo conoces; -1 lo decide automáticamente.", "人数がわかっている場合は話者数を固定できます。-1 は自動で判断します。", "인원을 알면 화자 수를 고정할 수 있습니다. -1은 자동으로 판단합니다.", "Fixez le nombre d’intervenants si vous le connaissez ; -1 le détermine automatiquement.", "Lege die Sprecherzahl fest, wenn du sie kennst; -1 bestimmt sie automatisch.", "Зафиксируйте число говорящих, если оно известно; -1 — определять автоматически."],
    "短于此时长的语音片段会被忽略。": [null, "Speech segments shorter than this are ignored.", "Se ignoran los segmentos de voz más cortos que esto.", "これより短い発話区間は無視します。", "이보다 짧은 음성 구간은 무시합니다.", "Les segments de parole plus courts sont ignorés.", "Sprachabschnitte, die kürzer sind, werden ignoriert.", "Фрагменты речи короче этого игнорируются."],
    "短于此时长的停顿不会拆分语音片段。": [null, "Pauses shorter than this do not split a speech segment.", "Las pausas más cortas que esto no dividen un segmento de voz.", "これより短い間は発話区間を分けません。", "이보다 짧은 멈춤은 음성 구간을 나누지 않습니다.", "Les pauses plus courtes ne coupent pas un segment de parole.", "Kürzere Pausen teilen einen Sprachabschnitt nicht.", "Паузы короче этого не разбивают фрагмент речи."],
    "超过此时长的录音不会进行会后精修。": [null, "Recordings longer than this are not refined after the meeting.", "Las grabaciones más largas que esto no se refinan tras la reunión.", "これより長い録音は会議後の精度向上を行いません。", "이보다 긴 녹음은 회의 후 정밀 전사를 하지 않습니다.", "Les enregistrements plus longs ne sont pas affinés après la réunion.", "Längere Aufnahmen werden nach dem Meeting nicht nachbearbeitet.", "Записи длиннее этого не уточняются после встречи."],
    "长音频按此长度分块进行说话人区分。": [null, "Long audio is diarized in chunks of this length.", "El audio largo se separa por participantes en bloques de esta longitud.", "長い音声はこの長さのチャンクごとに話者分離します。", "긴 오디오는 이 길이의 청크로 나누어 화자를 분리합니다.", "Les longs audios sont traités par blocs de cette durée pour séparer les intervenants.", "Lange Aufnahmen werden in Blöcken dieser Länge nach Sprechern getrennt.", "Длинное аудио разделяется по говорящим блоками такой длины."],
    "单个分块的说话人区分超过此时间即停止。": [null, "Diarization of one chunk stops after this long.", "La separación de un bloque se detiene tras este tiempo.", "1 チャンクの話者分離はこの時間を超えると停止します。", "한 청크의 화자 분리는 이 시간이 지나면 멈춥니다.", "La séparation d’un bloc s’arrête au-delà de cette durée.", "Die Sprechertrennung eines Blocks bricht nach dieser Zeit ab.", "Разделение одного блока прекращается по истечении этого времени."],
    "相邻分块之间重叠的时长，用于衔接说话人。": [null, "How much neighbouring chunks overlap so speakers carry across.", "Cuánto se solapan los bloques contiguos para enlazar a los participantes.", "隣り合うチャンクの重なりで、話者をつなぐために使います。", "인접한 청크가 겹치는 길이로, 화자를 이어 주는 데 씁니다.", "Chevauchement des blocs voisins pour relier les intervenants.", "Wie weit benachbarte Blöcke überlappen, damit Sprecher erhalten bleiben.", "Насколько перекрываются соседние блоки, чтобы говорящие не терялись."],
    "每次提取声纹时使用的音频长度。": [null, "How much audio each voiceprint is taken from.", "Cantidad de audio de la que se extrae cada huella de voz.", "1 回の声紋抽出に使う音声の長さです。", "음성 지문을 한 번 추출할 때 쓰는 오디오 길이입니다.", "Quantité d’audio utilisée pour chaque empreinte vocale.", "Aus wie viel Audio jeder Stimmabdruck gewonnen wird.", "Сколько аудио используется для каждого отпечатка."],
    "自动聚类时最多识别出的说话人数。": [null, "The most speakers that automatic clustering will find.", "El número máximo de participantes que encontrará la agrupación automática.", "自動クラスタリングで見つける話者数の上限です。", "자동 클러스터링이 찾는 최대 화자 수입니다.", "Nombre maximal d’intervenants que le regroupement automatique trouvera.", "Die größte Zahl an Sprechern, die das automatische Clustering findet.", "Наибольшее число говорящих, которое найдёт автокластеризация."],
    "一个说话人至少需要这么多声纹窗口才会单独列出。": [null, "A speaker needs at least this many voiceprint windows to be listed separately.", "Un participante necesita al menos estas ventanas de huella de voz para aparecer por separado.", "話者を個別に表示するには、少なくともこの数の声紋ウィンドウが必要です。", "화자를 따로 표시하려면 최소한 이만큼의 음성 지문 구간이 필요합니다.", "Un intervenant doit avoir au moins ce nombre de fenêtres d’empreinte pour être listé à part.", "Ein Sprecher braucht mindestens so viele Stimmabdruck-Fenster, um einzeln aufgeführt zu werden.", "Чтобы говорящий был выделен отдельно, нужно не меньше стольких окон отпечатка."],
    "一个说话人至少需要这么长的语音才会单独列出。": [null, "A speaker needs at least this much speech to be listed separately.", "Un participante necesita al menos esta cantidad de voz para aparecer por separado.", "話者を個別に表示するには、少なくともこの長さの発話が必要です。", "화자를 따로 표시하려면 최소한 이만큼의 음성이 필요합니다.", "Un intervenant doit parler au moins cette durée pour être listé à part.", "Ein Sprecher braucht mindestens so viel Sprache, um einzeln aufgeführt zu werden.", "Чтобы говорящий был выделен отдельно, нужно не меньше стольких миллисекунд речи."],
    "自动选择说话人数时可接受的分数差距。": [null, "The score gap accepted when the number of speakers is chosen automatically.", "La diferencia de puntuación aceptada al elegir automáticamente el número de participantes.", "話者数を自動で選ぶときに許容するスコアの差です。", "화자 수를 자동으로 고를 때 허용하는 점수 차이입니다.", "Écart de score accepté lors du choix automatique du nombre d’intervenants.", "Der zulässige Punktabstand bei der automatischen Wahl der Sprecherzahl.", "Допустимая разница оценок при автоматическом выборе числа говорящих."],
    "语音概率高于此值时视为有人说话。": [null, "Audio whose speech probability is above this counts as someone speaking.", "El audio cuya probabilidad de voz supera este valor cuenta como alguien hablando.", "音声である確率がこの値を超えると、話していると判断します。", "음성일 확률이 이 값보다 높으면 누군가 말하는 것으로 봅니다.", "Un audio dont la probabilité de parole dépasse cette valeur est considéré comme de la parole.", "Audio mit einer höheren Sprachwahrscheinlichkeit gilt als Sprechen.", "Аудио с вероятностью речи выше этого значения считается речью."],
    "静音持续这么久后结束当前句段。": [null, "Silence this long ends the current segment.", "Un silencio de esta duración cierra el segmento actual.", "この長さの無音が続くと現在の区間を終えます。", "이만큼 무음이 이어지면 현재 구간을 끝냅니다.", "Un silence de cette durée termine le segment en cours.", "So lange Stille beendet den aktuellen Abschnitt.", "Тишина такой длительности завершает текущий фрагмент."],
    "短于此时长的语音会被忽略。": [null, "Speech shorter than this is ignored.", "Se ignora la voz más corta que esto.", "これより短い発話は無視します。", "이보다 짧은 음성은 무시합니다.", "La parole plus courte est ignorée.", "Kürzere Sprache wird ignoriert.", "Речь короче этого игнорируется."],
    "句段达到此时长时会被强制切分。": [null, "A segment that reaches this length is split.", "Un segmento que alcanza esta duración se divide.", "区間がこの長さに達すると強制的に分割します。", "구간이 이 길이에 이르면 강제로 나눕니다.", "Un segment qui atteint cette durée est coupé.", "Ein Abschnitt, der diese Länge erreicht, wird geteilt.", "Фрагмент, достигший этой длины, принудительно разбивается."],
    "每个声纹最多保存的录音样本数。": [null, "The most recording samples kept for each voiceprint.", "El máximo de muestras grabadas que se guardan por huella de voz.", "1 つの声紋に保存できる録音サンプル数の上限です。", "음성 지문 하나에 저장하는 최대 녹음 샘플 수입니다.", "Nombre maximal d’échantillons enregistrés par empreinte vocale.", "Die meisten Aufnahmeproben, die je Stimmabdruck gespeichert werden.", "Максимум образцов записи для одного отпечатка."],
    "每个声纹所有样本的总时长上限。": [null, "The longest total duration of all samples of one voiceprint.", "La duración total máxima de todas las muestras de una huella de voz.", "1 つの声紋のサンプル合計時間の上限です。", "음성 지문 하나의 모든 샘플 길이 합계 상한입니다.", "Durée totale maximale de tous les échantillons d’une empreinte vocale.", "Die längste Gesamtdauer aller Proben eines Stimmabdrucks.", "Наибольшая общая длительность всех образцов одного отпечатка."],
    "已删除的会议在“最近删除”中保留的天数，之后清理时会被永久移除。": [null, "Days deleted meetings remain in Recently Deleted before cleanup permanently removes them.", "Días que las reuniones eliminadas permanecen en Eliminadas recientemente antes de que la limpieza las borre definitivamente.", "削除した会議が「最近削除した項目」に残る日数です。その後のクリーンアップで完全に削除されます。", "삭제된 회의가 최근 삭제됨에 남아 있는 일수입니다. 이후 정리 시 영구적으로 제거됩니다.", "Nombre de jours pendant lesquels les réunions supprimées restent dans Supprimées récemment avant d’être effacées définitivement par le nettoyage.", "Tage, die gelöschte Meetings in „Zuletzt gelöscht“ bleiben, bevor die Bereinigung sie endgültig entfernt.", "Сколько дней удалённые встречи хранятся в разделе «Недавно удалённые», прежде чем очистка удалит их навсегда."],
    "等待在线 AI 服务回复的最长时间。": [null, "The longest to wait for a reply from an online AI service.", "El tiempo máximo de espera de la respuesta de un servicio de IA en línea.", "オンライン AI サービスの応答を待つ最長時間です。", "온라인 AI 서비스의 응답을 기다리는 최대 시간입니다.", "Durée maximale d’attente d’une réponse d’un service d’IA en ligne.", "Die längste Wartezeit auf eine Antwort eines Online-KI-Dienstes.", "Максимальное время ожидания ответа онлайн-сервиса ИИ."],
    "自动识别语言的实时模式至少等待 2 秒。": [null, "Live mode with automatic language detection waits at least 2 seconds.", "El modo en directo con detección automática del idioma espera al menos 2 segundos.", "言語を自動判別するリアルタイムモードでは少なくとも 2 秒待ちます。", "언어 자동 감지 실시간 모드는 최소 2초를 기다립니다.", "Le mode en direct avec détection automatique de la langue attend au moins 2 secondes.", "Der Live-Modus mit automatischer Spracherkennung wartet mindestens 2 Sekunden.", "Режим реального времени с автоопределением языка ждёт не меньше 2 секунд."],
    "长音频分块至少为 {ms} 毫秒。": [null, "Long-audio chunks are at least {ms} ms.", "Los bloques de audio largo duran al menos {ms} ms.", "長い音声のチャンクは少なくとも {ms} ミリ秒です。", "긴 오디오 청크는 최소 {ms}ms입니다.", "Les blocs des longs audios durent au moins {ms} ms.", "Blöcke langer Aufnahmen dauern mindestens {ms} ms.", "Блоки длинного аудио длятся не менее {ms} мс."],
    // System permissions.
    "系统权限": [null, "System permissions", "Permisos del sistema", "システムの権限", "시스템 권한", "Autorisations système", "Systemberechtigungen", "Системные разрешения"],
    "麦克风": [null, "Microphone", "Micrófono", "マイク", "마이크", "Micro", "Mikrofon", "Микрофон"],
    "录制你的说话声。": [null, "Records your speech.", "Graba lo que dices.", "あなたの声を録音します。", "내 말소리를 녹음합니다.", "Enregistre votre voix.", "Nimmt deine Stimme auf.", "Записывает вашу речь."],
    "系统音频": [null, "System audio", "Audio del sistema", "システム音声", "시스템 오디오", "Audio du système", "Systemaudio", "Системный звук"],
    "录制电脑上播放的声音。": [null, "Records sound played on your computer.", "Graba el sonido que se reproduce en tu ordenador.", "コンピューターで再生される音を録音します。", "컴퓨터에서 재생되는 소리를 녹음합니다.", "Enregistre le son diffusé sur votre ordinateur.", "Nimmt den Ton auf, der auf deinem Computer läuft.", "Записывает звук, который воспроизводится на компьютере."],
    "已允许": [null, "Allowed", "Permitido", "許可済み", "허용됨", "Autorisé", "Erlaubt", "Разрешено"],
    "不可用": [null, "Unavailable", "No disponible", "利用不可", "사용할 수 없음", "Indisponible", "Nicht verfügbar", "Недоступно"],
    "未授权": [null, "Not granted", "No concedido", "未許可", "허용 안 됨", "Non accordé", "Nicht erteilt", "Не предоставлено"],
    "已检测到系统音频": [null, "System audio detected", "Audio del sistema detectado", "システム音声を検出しました", "시스템 오디오 감지됨", "Audio du système détecté", "Systemaudio erkannt", "Системный звук обнаружен"],
    "已发起权限请求": [null, "Permission request started", "Solicitud de permiso iniciada", "権限のリクエストを開始しました", "권한 요청을 시작했습니다", "Demande d’autorisation lancée", "Berechtigungsanfrage gestartet", "Запрос разрешения отправлен"],
    "录音时检查": [null, "Checked when recording", "Se comprueba al grabar", "録音時に確認します", "녹음할 때 확인", "Vérifié lors de l’enregistrement", "Wird bei der Aufnahme geprüft", "Проверяется при записи"],
    "已拒绝。请在系统设置中开启此权限。": [null, "Denied. Enable this permission in System Settings.", "Denegado. Activa este permiso en la configuración del sistema.", "拒否されています。システム設定でこの権限をオンにしてください。", "거부되었습니다. 시스템 설정에서 이 권한을 켜세요.", "Refusé. Activez cette autorisation dans les réglages du système.", "Abgelehnt. Aktiviere diese Berechtigung in den Systemeinstellungen.", "Запрещено. Включите это разрешение в системных настройках."],
    "开始录音时会请求系统音频权限。如果没有录到声音，请检查系统设置。": [null, "System audio permission is requested when recording starts. If no sound is recorded, check System Settings.", "El permiso de audio del sistema se solicita al empezar a grabar. Si no se graba sonido, revisa la configuración del sistema.", "システム音声の権限は録音開始時にリクエストされます。音が録音されない場合はシステム設定を確認してください。", "시스템 오디오 권한은 녹음을 시작할 때 요청됩니다. 소리가 녹음되지 않으면 시스템 설정을 확인하세요.", "L’autorisation audio du système est demandée au début de l’enregistrement. Si aucun son n’est enregistré, vérifiez les réglages du système.", "Die Berechtigung für Systemaudio wird beim Start der Aufnahme angefragt. Wird kein Ton aufgenommen, prüfe die Systemeinstellungen.", "Разрешение на системный звук запрашивается в начале записи. Если звук не записывается, проверьте системные настройки."],
    "请在其他应用中播放音频，然后再检查一次。": [null, "Play audio in another app, then check again.", "Reproduce audio en otra aplicación y vuelve a comprobarlo.", "別のアプリで音声を再生してから、もう一度確認してください。", "다른 앱에서 오디오를 재생한 뒤 다시 확인하세요.", "Lancez un son dans une autre app, puis vérifiez à nouveau.", "Spiele Audio in einer anderen App ab und prüfe dann erneut.", "Включите звук в другом приложении и проверьте ещё раз."],
    "请求权限": [null, "Request access", "Solicitar acceso", "アクセスをリクエスト", "접근 요청", "Demander l’accès", "Zugriff anfragen", "Запросить доступ"],
    "再次检查": [null, "Check again", "Comprobar de nuevo", "もう一度確認", "다시 확인", "Vérifier à nouveau", "Erneut prüfen", "Проверить снова"],
    "正在请求权限…": [null, "Requesting access…", "Solicitando acceso…", "アクセスをリクエストしています…", "접근을 요청하는 중…", "Demande d’accès…", "Zugriff wird angefragt…", "Запрашиваем доступ…"],
    "打开系统设置": [null, "Open System Settings", "Abrir configuración del sistema", "システム設定を開く", "시스템 설정 열기", "Ouvrir les réglages du système", "Systemeinstellungen öffnen", "Открыть системные настройки"],
    "请在系统设置中允许此权限。": [null, "Allow this permission in System Settings.", "Permite este permiso en la configuración del sistema.", "システム設定でこの権限を許可してください。", "시스템 설정에서 이 권한을 허용하세요.", "Autorisez cette permission dans les réglages du système.", "Erlaube diese Berechtigung in den Systemeinstellungen.", "Разрешите это в системных настройках."],
    // Storage and privacy.
    "查看和管理保存在本设备上的会议录音、会议笔记和模型。": [null, "View and manage meeting recordings, meeting notes, and models stored on this device.", "Consulta y gestiona las grabaciones, las notas de reuniones y los modelos guardados en este dispositivo.", "このデバイスに保存された会議の録音、会議メモ、モデルを表示・管理します。", "이 기기에 저장된 회의 녹음, 회의 메모, 모델을 확인하고 관리합니다.", "Consultez et gérez les enregistrements, les notes de réunion et les modèles stockés sur cet appareil.", "Aufnahmen, Meeting-Notizen und Modelle auf diesem Gerät ansehen und verwalten.", "Просмотр и управление записями, заметками встреч и моделями на этом устройстве."],
    "存储空间": [null, "Storage usage", "Uso del almacenamiento", "ストレージ使用量", "저장 공간 사용량", "Espace utilisé", "Speichernutzung", "Использование памяти"],
    "正在加载": [null, "Loading", "Cargando", "読み込み中", "불러오는 중", "Chargement", "Wird geladen", "Загрузка"],
    "无法获取系统磁盘信息": [null, "System disk information is unavailable", "La información del disco del sistema no está disponible", "システムディスクの情報を取得できません", "시스템 디스크 정보를 가져올 수 없습니다", "Les informations du disque système sont indisponibles", "Informationen zum Systemlaufwerk sind nicht verfügbar", "Сведения о системном диске недоступны"],
    "系统磁盘": [null, "System disk", "Disco del sistema", "システムディスク", "시스템 디스크", "Disque système", "Systemlaufwerk", "Системный диск"],
    "已使用": [null, "Used", "Usado", "使用済み", "사용됨", "Utilisé", "Belegt", "Занято"],
    "可用空间": [null, "Available space", "Espacio disponible", "空き容量", "사용 가능한 공간", "Espace disponible", "Verfügbarer Speicher", "Свободно"],
    "会议与录音": [null, "Meetings and recordings", "Reuniones y grabaciones", "会議と録音", "회의 및 녹음", "Réunions et enregistrements", "Meetings und Aufnahmen", "Встречи и записи"],
    "模型文件": [null, "Model files", "Archivos de modelos", "モデルファイル", "모델 파일", "Fichiers de modèles", "Modelldateien", "Файлы моделей"],
    "录音与会议文件夹": [null, "Recordings and meetings folder", "Carpeta de grabaciones y reuniones", "録音と会議のフォルダー", "녹음 및 회의 폴더", "Dossier des enregistrements et réunions", "Ordner für Aufnahmen und Meetings", "Папка записей и встреч"],
    "在本设备上保存会议录音。": [null, "Save meeting recordings on this device.", "Guarda las grabaciones de reuniones en este dispositivo.", "会議の録音をこのデバイスに保存します。", "회의 녹음을 이 기기에 저장합니다.", "Enregistre les réunions sur cet appareil.", "Meeting-Aufnahmen auf diesem Gerät speichern.", "Хранить записи встреч на этом устройстве."],
    "模型文件夹": [null, "Model folder", "Carpeta de modelos", "モデルフォルダー", "모델 폴더", "Dossier des modèles", "Modellordner", "Папка моделей"],
    "存放下载的本地模型文件。": [null, "Store downloaded local model files.", "Guarda los archivos de modelos locales descargados.", "ダウンロードしたローカルモデルのファイルを保存します。", "다운로드한 로컬 모델 파일을 저장합니다.", "Stocke les fichiers des modèles locaux téléchargés.", "Heruntergeladene lokale Modelldateien speichern.", "Хранить загруженные файлы локальных моделей."],
    "选择文件夹": [null, "Choose folder", "Elegir carpeta", "フォルダーを選択", "폴더 선택", "Choisir un dossier", "Ordner wählen", "Выбрать папку"],
    "在文件夹中打开": [null, "Open in folder", "Abrir en la carpeta", "フォルダーで開く", "폴더에서 열기", "Ouvrir dans le dossier", "Im Ordner öffnen", "Открыть в папке"],
    "数据管理": [null, "Data management", "Gestión de datos", "データ管理", "데이터 관리", "Gestion des données", "Datenverwaltung", "Управление данными"],
    "清理过期的本地文件": [null, "Clean expired local files", "Limpiar archivos locales caducados", "期限切れのローカルファイルを整理", "만료된 로컬 파일 정리", "Nettoyer les fichiers locaux expirés", "Abgelaufene lokale Dateien bereinigen", "Очистить устаревшие локальные файлы"],
    "已释放 {size}": [null, "Freed {size}", "Se liberaron {size}", "{size} を解放しました", "{size} 확보됨", "{size} libérés", "{size} freigegeben", "Освобождено: {size}"],
    "清除会议数据": [null, "Clear meeting data", "Borrar datos de reuniones", "会議データを消去", "회의 데이터 지우기", "Effacer les données des réunions", "Meeting-Daten löschen", "Удалить данные встреч"],
    "删除本设备上的会议录音、字幕和笔记。": [null, "Delete meeting recordings, transcripts, and notes from this device.", "Elimina de este dispositivo las grabaciones, transcripciones y notas de las reuniones.", "このデバイスから会議の録音、文字起こし、メモを削除します。", "이 기기에서 회의 녹음, 전사, 메모를 삭제합니다.", "Supprime de cet appareil les enregistrements, transcriptions et notes des réunions.", "Löscht Meeting-Aufnahmen, Transkripte und Notizen von diesem Gerät.", "Удалить с этого устройства записи, расшифровки и заметки встреч."],
    "清除": [null, "Clear", "Borrar", "消去", "지우기", "Effacer", "Löschen", "Очистить"],
    "清除模型": [null, "Clear models", "Borrar modelos", "モデルを消去", "모델 지우기", "Effacer les modèles", "Modelle löschen", "Удалить модели"],
    "删除已下载的模型文件。": [null, "Delete downloaded model files.", "Elimina los archivos de modelos descargados.", "ダウンロードしたモデルファイルを削除します。", "다운로드한 모델 파일을 삭제합니다.", "Supprime les fichiers de modèles téléchargés.", "Löscht heruntergeladene Modelldateien.", "Удалить загруженные файлы моделей."],
    "此操作无法撤销。": [null, "This action cannot be undone.", "Esta acción no se puede deshacer.", "この操作は元に戻せません。", "이 작업은 되돌릴 수 없습니다.", "Cette action est irréversible.", "Diese Aktion kann nicht rückgängig gemacht werden.", "Это действие нельзя отменить."],
    "数据已清除": [null, "Data cleared", "Datos borrados", "データを消去しました", "데이터를 지웠습니다", "Données effacées", "Daten gelöscht", "Данные удалены"],
    "隐私": [null, "Privacy", "Privacidad", "プライバシー", "개인정보", "Confidentialité", "Datenschutz", "Конфиденциальность"],
    "本地模型在本设备上运行。": [null, "Local models run on this device.", "Los modelos locales se ejecutan en este dispositivo.", "ローカルモデルはこのデバイス上で動作します。", "로컬 모델은 이 기기에서 실행됩니다.", "Les modèles locaux s’exécutent sur cet appareil.", "Lokale Modelle laufen auf diesem Gerät.", "Локальные модели работают на этом устройстве."],
    "在线 AI 会将相关文本发送给所选服务商。": [null, "Online AI sends relevant text to the selected provider.", "La IA en línea envía el texto relevante al proveedor seleccionado.", "オンライン AI は関連するテキストを選択したプロバイダーに送信します。", "온라인 AI는 관련 텍스트를 선택한 제공업체로 보냅니다.", "L’IA en ligne envoie le texte pertinent au fournisseur choisi.", "Online-KI sendet den relevanten Text an den gewählten Anbieter.", "Онлайн-ИИ отправляет нужный текст выбранному поставщику."],
    "正在移动文件…": [null, "Moving files…", "Moviendo archivos…", "ファイルを移動しています…", "파일을 옮기는 중…", "Déplacement des fichiers…", "Dateien werden verschoben…", "Перемещение файлов…"],
    "正在移动现有的模型或会议录音。大文件可能需要几分钟。请保持应用打开并保持驱动器连接；完成后即可继续操作。": [null, "Existing models or meeting recordings are being moved. Large files may take several minutes. Keep the app open and the drive connected; controls will become available when finished.", "Se están moviendo los modelos o las grabaciones existentes. Los archivos grandes pueden tardar varios minutos. Mantén la aplicación abierta y la unidad conectada; los controles estarán disponibles al terminar.", "既存のモデルまたは会議の録音を移動しています。大きなファイルは数分かかることがあります。アプリを開いたまま、ドライブを接続したままにしてください。完了すると操作できるようになります。", "기존 모델이나 회의 녹음을 옮기는 중입니다. 큰 파일은 몇 분 걸릴 수 있습니다. 앱을 열어 두고 드라이브를 연결된 상태로 유지하세요. 완료되면 다시 조작할 수 있습니다.", "Les modèles ou enregistrements existants sont en cours de déplacement. Les gros fichiers peuvent prendre plusieurs minutes. Laissez l’app ouverte et le disque connecté ; les commandes redeviendront disponibles à la fin.", "Vorhandene Modelle oder Meeting-Aufnahmen werden verschoben. Große Dateien können einige Minuten dauern. Lass die App geöffnet und das Laufwerk verbunden; die Bedienelemente sind danach wieder verfügbar.", "Перемещаются имеющиеся модели или записи встреч. Большие файлы могут занять несколько минут. Не закрывайте приложение и не отключайте диск; по завершении управление снова станет доступно."],
    "文件夹已更改，文件迁移已完成。": [null, "Folder changed. File migration is complete.", "Carpeta cambiada. La migración de archivos ha finalizado.", "フォルダーを変更しました。ファイルの移動が完了しました。", "폴더를 변경했습니다. 파일 이전이 완료되었습니다.", "Dossier modifié. La migration des fichiers est terminée.", "Ordner geändert. Die Dateimigration ist abgeschlossen.", "Папка изменена. Перенос файлов завершён."],
    "请选择一个空文件夹。": [null, "Choose an empty folder.", "Elige una carpeta vacía.", "空のフォルダーを選んでください。", "빈 폴더를 선택하세요.", "Choisissez un dossier vide.", "Wähle einen leeren Ordner.", "Выберите пустую папку."],
    "请先完成会议、精修和模型下载，再更改文件夹。": [null, "Finish meetings, refinement and model downloads before changing folders.", "Termina las reuniones, el refinado y las descargas de modelos antes de cambiar de carpeta.", "フォルダーを変更する前に、会議、精度向上、モデルのダウンロードを完了してください。", "폴더를 바꾸기 전에 회의, 정밀 전사, 모델 다운로드를 마치세요.", "Terminez les réunions, l’affinage et les téléchargements de modèles avant de changer de dossier.", "Schließe Meetings, Nachbearbeitung und Modelldownloads ab, bevor du Ordner änderst.", "Завершите встречи, уточнение и загрузку моделей, прежде чем менять папки."],
    "模型文件夹和录音文件夹必须分开，且不能包含现有的数据文件夹。": [null, "Model and recording folders must be separate and must not contain the existing data folders.", "Las carpetas de modelos y de grabaciones deben ser distintas y no pueden contener las carpetas de datos existentes.", "モデルと録音のフォルダーは別々にし、既存のデータフォルダーを含まないようにしてください。", "모델 폴더와 녹음 폴더는 분리되어야 하며 기존 데이터 폴더를 포함할 수 없습니다.", "Les dossiers des modèles et des enregistrements doivent être distincts et ne pas contenir les dossiers de données existants.", "Modell- und Aufnahmeordner müssen getrennt sein und dürfen die vorhandenen Datenordner nicht enthalten.", "Папки моделей и записей должны быть разными и не должны содержать существующие папки данных."],
    "该文件夹由环境变量指定，无法在应用中更改。": [null, "This folder is set by an environment variable and cannot be changed in the app.", "Esta carpeta la define una variable de entorno y no se puede cambiar en la aplicación.", "このフォルダーは環境変数で指定されているため、アプリでは変更できません。", "이 폴더는 환경 변수로 지정되어 있어 앱에서 바꿀 수 없습니다.", "Ce dossier est défini par une variable d’environnement et ne peut pas être modifié dans l’app.", "Dieser Ordner ist durch eine Umgebungsvariable festgelegt und kann in der App nicht geändert werden.", "Эта папка задана переменной окружения, и изменить её в приложении нельзя."],
    "无法更改文件夹。请检查路径、驱动器连接和写入权限。": [null, "Could not change folders. Check the path, drive connection and write permissions.", "No se pudo cambiar de carpeta. Revisa la ruta, la conexión de la unidad y los permisos de escritura.", "フォルダーを変更できませんでした。パス、ドライブの接続、書き込み権限を確認してください。", "폴더를 바꾸지 못했습니다. 경로, 드라이브 연결, 쓰기 권한을 확인하세요.", "Impossible de changer de dossier. Vérifiez le chemin, la connexion du disque et les droits d’écriture.", "Ordner konnten nicht geändert werden. Prüfe Pfad, Laufwerksverbindung und Schreibrechte.", "Не удалось сменить папку. Проверьте путь, подключение диска и права на запись."],
    // Agent & MCP.
    "让能操作这台电脑的 Agent 在本地访问 Murlex。": [null, "Local access for agents that can operate this computer.", "Acceso local para agentes que pueden manejar este ordenador.", "このコンピューターを操作できるエージェントのためのローカルアクセスです。", "이 컴퓨터를 조작할 수 있는 에이전트를 위한 로컬 접근입니다.", "Accès local pour les agents capables d’utiliser cet ordinateur.", "Lokaler Zugriff für Agents, die diesen Computer bedienen können.", "Локальный доступ для агентов, которые могут управлять этим компьютером."],
    "服务已停用": [null, "Service disabled", "Servicio desactivado", "サービスは無効です", "서비스 꺼짐", "Service désactivé", "Dienst deaktiviert", "Служба отключена"],
    "就绪": [null, "Ready", "Listo", "準備完了", "준비됨", "Prêt", "Bereit", "Готово"],
    "本地访问尚未完全开启。开启后，Agent 可以查询会议、运行推理并控制录音。": [null, "Local access is not fully enabled. Enable it to let Agents query meetings, run inference and control recording.", "El acceso local no está totalmente activado. Actívalo para que los agentes consulten reuniones, ejecuten inferencias y controlen la grabación.", "ローカルアクセスが完全には有効になっていません。有効にすると、エージェントが会議の検索、推論の実行、録音の操作を行えます。", "로컬 접근이 완전히 켜져 있지 않습니다. 켜면 에이전트가 회의를 조회하고 추론을 실행하며 녹음을 제어할 수 있습니다.", "L’accès local n’est pas entièrement activé. Activez-le pour permettre aux agents d’interroger les réunions, d’exécuter des inférences et de piloter l’enregistrement.", "Der lokale Zugriff ist nicht vollständig aktiviert. Aktiviere ihn, damit Agents Meetings abfragen, Inferenz ausführen und Aufnahmen steuern können.", "Локальный доступ включён не полностью. Включите его, чтобы агенты могли искать встречи, выполнять вывод модели и управлять записью."],
    "开启本地访问": [null, "Enable local access", "Activar el acceso local", "ローカルアクセスを有効にする", "로컬 접근 켜기", "Activer l’accès local", "Lokalen Zugriff aktivieren", "Включить локальный доступ"],
    "连接你的 Agent": [null, "Connect your agent", "Conecta tu agente", "エージェントを接続", "에이전트 연결", "Connectez votre agent", "Verbinde deinen Agent", "Подключите агента"],
    "请先阅读下面的 Murlex Skill，然后通过 CLI 检查连接。按照 Skill 执行我的请求；只有在我明确要求时才开始录音。": [null, "First read the Murlex Skill below, then check the connection through the CLI. Follow the Skill to carry out my requests; only start recording when I explicitly ask.", "Primero lee la Skill de Murlex de abajo y luego comprueba la conexión con la CLI. Sigue la Skill para atender mis peticiones; empieza a grabar solo cuando te lo pida expresamente.", "まず下の Murlex Skill を読み、CLI で接続を確認してください。Skill に従って私の依頼を実行し、録音は私がはっきり頼んだときだけ開始してください。", "먼저 아래의 Murlex Skill을 읽고 CLI로 연결을 확인하세요. Skill에 따라 내 요청을 수행하고, 녹음은 내가 분명히 요청할 때만 시작하세요.", "Lis d’abord la Skill Murlex ci-dessous, puis vérifie la connexion avec la CLI. Suis la Skill pour exécuter mes demandes ; ne lance un enregistrement que si je le demande explicitement.", "Lies zuerst den Murlex-Skill unten und prüfe dann die Verbindung über die CLI. Folge dem Skill, um meine Anfragen auszuführen; starte eine Aufnahme nur, wenn ich ausdrücklich darum bitte.", "Сначала прочитай навык Murlex ниже, затем проверь подключение через CLI. Выполняй мои просьбы по навыку; запись начинай, только когда я прямо об этом попрошу."],
    "Skill 文件": [null, "Skill file", "Archivo de la Skill", "Skill ファイル", "Skill 파일", "Fichier de la Skill", "Skill-Datei", "Файл навыка"],
    "CLI 路径": [null, "CLI path", "Ruta de la CLI", "CLI のパス", "CLI 경로", "Chemin de la CLI", "CLI-Pfad", "Путь к CLI"],
    "试着这样问": [null, "Try asking", "Prueba a pedir", "こんなふうに頼んでみましょう", "이렇게 물어보세요", "Essayez de demander", "Frag zum Beispiel", "Попробуйте попросить"],
    "用 Murlex 查找关于发布计划的会议，列出其中的决定和待办事项。": [null, "Use Murlex to find meetings about the release plan and list the decisions and action items.", "Usa Murlex para buscar reuniones sobre el plan de lanzamiento y enumerar las decisiones y tareas pendientes.", "Murlex でリリース計画に関する会議を探し、決定事項とアクションアイテムを一覧にして。", "Murlex로 출시 계획에 관한 회의를 찾아 결정 사항과 할 일을 정리해 줘.", "Utilise Murlex pour trouver les réunions sur le plan de sortie et liste les décisions et les actions à mener.", "Finde mit Murlex die Meetings zum Release-Plan und liste die Entscheidungen und Aufgaben auf.", "Найди в Murlex встречи о плане выпуска и перечисли решения и задачи."],
    "用 Murlex 把我提供的音频转写成带时间戳的字幕，并保存到我指定的文件夹。": [null, "Use Murlex to transcribe the audio I provide into timestamped captions and save them in the folder I specify.", "Usa Murlex para transcribir el audio que te dé en subtítulos con marcas de tiempo y guárdalos en la carpeta que indique.", "Murlex で私が渡す音声をタイムスタンプ付きの字幕に文字起こしし、指定したフォルダーに保存して。", "Murlex로 내가 준 오디오를 타임스탬프가 있는 자막으로 전사해서 내가 지정한 폴더에 저장해 줘.", "Utilise Murlex pour transcrire l’audio que je fournis en sous-titres horodatés et enregistre-les dans le dossier que j’indique.", "Transkribiere mit Murlex das Audio, das ich dir gebe, in Untertitel mit Zeitstempeln und speichere sie im Ordner, den ich angebe.", "Расшифруй в Murlex аудио, которое я дам, в субтитры с отметками времени и сохрани их в указанную папку."],
    "用 Murlex 列出录音设备，然后用电脑麦克风开始录音。": [null, "Use Murlex to list recording devices, then start recording with the computer microphone.", "Usa Murlex para listar los dispositivos de grabación y luego empieza a grabar con el micrófono del ordenador.", "Murlex で録音デバイスを一覧にして、コンピューターのマイクで録音を開始して。", "Murlex로 녹음 장치를 나열한 다음 컴퓨터 마이크로 녹음을 시작해 줘.", "Utilise Murlex pour lister les appareils d’enregistrement, puis lance l’enregistrement avec le micro de l’ordinateur.", "Liste mit Murlex die Aufnahmegeräte auf und starte dann eine Aufnahme mit dem Mikrofon des Computers.", "Выведи в Murlex список устройств записи, затем начни запись с микрофона компьютера."],
    "复制 MCP 配置": [null, "Copy MCP configuration", "Copiar la configuración de MCP", "MCP の設定をコピー", "MCP 구성 복사", "Copier la configuration MCP", "MCP-Konfiguration kopieren", "Скопировать конфигурацию MCP"],
    "适用于兼容 MCP 的客户端。将配置粘贴到客户端的 MCP 设置中，然后重新连接即可开始使用。": [null, "For MCP-compatible clients. Paste the configuration into your client’s MCP settings, then reconnect to get started.", "Para clientes compatibles con MCP. Pega la configuración en los ajustes de MCP de tu cliente y vuelve a conectar para empezar.", "MCP 対応のクライアント向けです。設定をクライアントの MCP 設定に貼り付け、再接続すると使い始められます。", "MCP 호환 클라이언트용입니다. 구성을 클라이언트의 MCP 설정에 붙여 넣고 다시 연결하면 시작할 수 있습니다.", "Pour les clients compatibles MCP. Collez la configuration dans les réglages MCP de votre client, puis reconnectez-le pour commencer.", "Für MCP-kompatible Clients. Füge die Konfiguration in die MCP-Einstellungen deines Clients ein und verbinde dich neu, um loszulegen.", "Для клиентов с поддержкой MCP. Вставьте конфигурацию в настройки MCP клиента и переподключитесь, чтобы начать."],
    "复制路径": [null, "Copy path", "Copiar ruta", "パスをコピー", "경로 복사", "Copier le chemin", "Pfad kopieren", "Скопировать путь"],
    "已复制到剪贴板": [null, "Copied to clipboard", "Copiado al portapapeles", "クリップボードにコピーしました", "클립보드에 복사했습니다", "Copié dans le presse-papiers", "In die Zwischenablage kopiert", "Скопировано в буфер обмена"],


    // ---- Model library and downloads ----
    "下载并管理本地语音模型，用于字幕、精修和说话人识别。": [null, "Download and manage local speech models for captions, refinement, and speaker recognition.", "Descarga y gestiona modelos de voz locales para subtítulos, refinado y reconocimiento de participantes.", "字幕、精度向上、話者認識に使うローカル音声モデルをダウンロードして管理します。", "자막, 정밀 전사, 화자 인식에 쓰는 로컬 음성 모델을 내려받고 관리합니다.", "Téléchargez et gérez les modèles vocaux locaux pour les sous-titres, l’affinage et la reconnaissance des intervenants.", "Lade lokale Sprachmodelle für Untertitel, Verfeinerung und Sprechererkennung herunter und verwalte sie.", "Скачивайте локальные речевые модели для субтитров, уточнения и распознавания участников и управляйте ими."],
    "已安装": [null, "Installed", "Instalados", "インストール済み", "설치됨", "Installés", "Installiert", "Установленные"],
    "可下载": [null, "Available to download", "Disponibles para descargar", "ダウンロード可能", "다운로드 가능", "Disponibles au téléchargement", "Zum Download verfügbar", "Доступны для загрузки"],
    "国内下载源": [null, "Mainland China mirror", "Servidor espejo de China continental", "中国本土ミラー", "중국 본토 미러", "Miroir en Chine continentale", "Spiegelserver in Festlandchina", "Зеркало в материковом Китае"],
    "启用后优先使用 ModelScope，为中国大陆地区提供模型下载加速。": [null, "When on, downloads use ModelScope first to speed up model downloads in mainland China.", "Si está activado, las descargas usan primero ModelScope para acelerar la descarga de modelos en China continental.", "オンにすると ModelScope を優先して使い、中国本土でのモデルのダウンロードを高速化します。", "켜면 ModelScope를 우선 사용해 중국 본토에서 모델 다운로드 속도를 높입니다.", "Activé, les téléchargements passent d’abord par ModelScope pour accélérer le téléchargement des modèles en Chine continentale.", "Wenn aktiviert, wird zuerst ModelScope verwendet, um Modell-Downloads in Festlandchina zu beschleunigen.", "Если включено, загрузка сначала идёт через ModelScope, чтобы ускорить скачивание моделей в материковом Китае."],
    "暂无内容": [null, "No content yet", "Todavía no hay contenido", "まだ内容はありません", "아직 내용이 없습니다", "Aucun contenu pour l’instant", "Noch keine Inhalte", "Пока ничего нет"],
    "语音识别": [null, "Speech recognition", "Reconocimiento de voz", "音声認識", "음성 인식", "Reconnaissance vocale", "Spracherkennung", "Распознавание речи"],
    "用于实时转写与会后精修。": [null, "Used for live transcription and post-meeting refinement.", "Se usa para la transcripción en directo y el refinado tras la reunión.", "リアルタイム文字起こしと会議後の精度向上に使います。", "실시간 전사와 회의 후 정밀 전사에 사용됩니다.", "Sert à la transcription en direct et à l’affinage après la réunion.", "Für die Live-Transkription und die Verfeinerung nach dem Meeting.", "Используется для расшифровки в реальном времени и уточнения после встречи."],
    "语音检测": [null, "Voice detection", "Detección de voz", "音声検出", "음성 감지", "Détection de la voix", "Sprachdetektion", "Обнаружение речи"],
    "语音活动检测": [null, "Voice activity detection", "Detección de actividad de voz", "音声区間検出", "음성 활동 감지", "Détection d’activité vocale", "Sprachaktivitätserkennung", "Обнаружение речевой активности"],
    "说话人分离": [null, "Speaker diarization", "Separación de participantes", "話者分離", "화자 분리", "Séparation des intervenants", "Sprechertrennung", "Разделение участников"],
    "声纹识别": [null, "Voiceprint recognition", "Reconocimiento de huella de voz", "声紋認識", "음성 지문 인식", "Reconnaissance d’empreinte vocale", "Stimmprofil-Erkennung", "Распознавание голосового профиля"],
    "字幕翻译": [null, "Caption translation", "Traducción de subtítulos", "字幕翻訳", "자막 번역", "Traduction des sous-titres", "Untertitel-Übersetzung", "Перевод субтитров"],
    "检测音频中有人说话的片段，只把语音交给识别模型。": [null, "Finds the parts of the audio where someone is speaking and passes only speech to recognition.", "Localiza los fragmentos del audio en los que alguien habla y solo envía la voz al reconocimiento.", "音声の中で人が話している区間を見つけ、音声だけを認識モデルに渡します。", "오디오에서 사람이 말하는 구간을 찾아 음성만 인식 모델에 전달합니다.", "Repère les passages de l’audio où quelqu’un parle et ne transmet que la voix à la reconnaissance.", "Findet die Stellen im Audio, an denen gesprochen wird, und gibt nur Sprache an die Erkennung weiter.", "Находит фрагменты аудио, где кто-то говорит, и передаёт на распознавание только речь."],
    "找出说话人切换的位置，为区分说话人做准备。": [null, "Finds where the speaker changes so that speakers can be told apart.", "Detecta dónde cambia el participante para poder distinguir a cada uno.", "話者が切り替わる位置を見つけ、話者の区別に備えます。", "화자가 바뀌는 위치를 찾아 화자를 구분할 수 있게 합니다.", "Repère les changements d’intervenant pour pouvoir distinguer les intervenants.", "Findet Sprecherwechsel, damit Sprecher unterschieden werden können.", "Находит места смены говорящего, чтобы различать участников."],
    "中文优化": [null, "Chinese-optimized", "Optimizado para chino", "中国語向け", "중국어 최적화", "Optimisé pour le chinois", "Für Chinesisch optimiert", "Оптимизирован для китайского"],
    "多语言": [null, "Multilingual", "Multilingüe", "多言語", "다국어", "Multilingue", "Mehrsprachig", "Многоязычный"],
    "欧洲多语言": [null, "European multilingual", "Multilingüe europeo", "ヨーロッパ多言語", "유럽 다국어", "Multilingue européen", "Europäisch mehrsprachig", "Многоязычный (европейские языки)"],
    "质量": [null, "Quality", "Calidad", "品質", "품질", "Qualité", "Qualität", "Качество"],
    "标准": [null, "Standard", "Estándar", "標準", "표준", "Standard", "Standard", "Стандартное"],
    "高": [null, "High", "Alta", "高", "높음", "Élevée", "Hoch", "Высокое"],
    "极高": [null, "Very high", "Muy alta", "非常に高い", "매우 높음", "Très élevée", "Sehr hoch", "Очень высокое"],
    "速度": [null, "Speed", "Velocidad", "速度", "속도", "Vitesse", "Geschwindigkeit", "Скорость"],
    "较慢": [null, "Slower", "Más lenta", "やや遅い", "느림", "Plus lente", "Langsamer", "Медленнее"],
    "均衡": [null, "Balanced", "Equilibrada", "バランス", "균형", "Équilibrée", "Ausgewogen", "Сбалансированная"],
    "快": [null, "Fast", "Rápida", "速い", "빠름", "Rapide", "Schnell", "Быстрая"],
    "已内置": [null, "Included", "Incluido", "同梱", "기본 포함", "Inclus", "Enthalten", "Встроена"],
    "必需": [null, "Required", "Obligatorio", "必須", "필수", "Requis", "Erforderlich", "Обязательна"],
    "暂停": [null, "Pause", "Pausar", "一時停止", "일시 정지", "Pause", "Pausieren", "Пауза"],
    "继续": [null, "Resume", "Reanudar", "再開", "재개", "Reprendre", "Fortsetzen", "Продолжить"],
    "下载中…": [null, "Downloading…", "Descargando…", "ダウンロード中…", "다운로드 중…", "Téléchargement…", "Wird heruntergeladen…", "Загрузка…"],
    "正在取消": [null, "Cancelling", "Cancelando", "キャンセル中", "취소하는 중", "Annulation", "Wird abgebrochen", "Отмена…"],
    "未找到模型文件": [null, "Model files not found", "No se encuentran los archivos del modelo", "モデルファイルが見つかりません", "모델 파일을 찾을 수 없습니다", "Fichiers du modèle introuvables", "Modelldateien nicht gefunden", "Файлы модели не найдены"],
    "模型简介": [null, "About this model", "Acerca de este modelo", "このモデルについて", "모델 소개", "À propos de ce modèle", "Über dieses Modell", "Об этой модели"],
    "需要下载的模型：": [null, "Download required models:", "Descarga los modelos necesarios:", "必要なモデルをダウンロード：", "필요한 모델 다운로드:", "Télécharger les modèles requis :", "Erforderliche Modelle herunterladen:", "Скачайте нужные модели:"],
    "模型下载队列": [null, "Model download queue", "Cola de descarga de modelos", "モデルのダウンロードキュー", "모델 다운로드 대기열", "File de téléchargement des modèles", "Modell-Downloadwarteschlange", "Очередь загрузки моделей"],
    "下载失败，请检查网络连接。": [null, "Download failed. Check your connection.", "La descarga ha fallado. Comprueba la conexión.", "ダウンロードに失敗しました。ネットワーク接続を確認してください。", "다운로드에 실패했습니다. 네트워크 연결을 확인하세요.", "Échec du téléchargement. Vérifiez votre connexion.", "Download fehlgeschlagen. Prüfe deine Verbindung.", "Не удалось скачать. Проверьте подключение."],


    // ---- Meeting library and workspaces ----
    "公共工作区": [null, "Public workspace", "Espacio de trabajo público", "公開ワークスペース", "공용 워크스페이스", "Espace de travail public", "Öffentlicher Arbeitsbereich", "Общее рабочее пространство"],
    "未知工作区": [null, "Unknown workspace", "Espacio de trabajo desconocido", "不明なワークスペース", "알 수 없는 워크스페이스", "Espace de travail inconnu", "Unbekannter Arbeitsbereich", "Неизвестное рабочее пространство"],
    "工作区": [null, "Workspace", "Espacio de trabajo", "ワークスペース", "워크스페이스", "Espace de travail", "Arbeitsbereich", "Рабочее пространство"],
    "新建工作区": [null, "New workspace", "Nuevo espacio de trabajo", "新しいワークスペース", "새 워크스페이스", "Nouvel espace de travail", "Neuer Arbeitsbereich", "Новое рабочее пространство"],
    "搜索工作区": [null, "Search workspaces", "Buscar espacios de trabajo", "ワークスペースを検索", "워크스페이스 검색", "Rechercher des espaces de travail", "Arbeitsbereiche durchsuchen", "Поиск рабочих пространств"],
    "工作区词汇": [null, "Workspace vocabulary", "Vocabulario del espacio de trabajo", "ワークスペースの用語集", "워크스페이스 용어집", "Vocabulaire de l’espace de travail", "Vokabular des Arbeitsbereichs", "Словарь рабочего пространства"],
    "无结果": [null, "No results", "Sin resultados", "結果がありません", "결과 없음", "Aucun résultat", "Keine Ergebnisse", "Ничего не найдено"],
    "工作区名称": [null, "Workspace name", "Nombre del espacio de trabajo", "ワークスペース名", "워크스페이스 이름", "Nom de l’espace de travail", "Name des Arbeitsbereichs", "Название рабочего пространства"],
    "请输入工作区名称": [null, "Enter a workspace name", "Introduce un nombre para el espacio de trabajo", "ワークスペース名を入力してください", "워크스페이스 이름을 입력하세요", "Saisissez un nom d’espace de travail", "Gib einen Namen für den Arbeitsbereich ein", "Введите название рабочего пространства"],
    "描述": [null, "Description", "Descripción", "説明", "설명", "Description", "Beschreibung", "Описание"],
    "删除工作区": [null, "Delete workspace", "Eliminar espacio de trabajo", "ワークスペースを削除", "워크스페이스 삭제", "Supprimer l’espace de travail", "Arbeitsbereich löschen", "Удалить рабочее пространство"],
    "保存更改": [null, "Save changes", "Guardar cambios", "変更を保存", "변경 사항 저장", "Enregistrer les modifications", "Änderungen speichern", "Сохранить изменения"],
    "创建工作区": [null, "Create workspace", "Crear espacio de trabajo", "ワークスペースを作成", "워크스페이스 만들기", "Créer l’espace de travail", "Arbeitsbereich erstellen", "Создать рабочее пространство"],
    "工作区已更新": [null, "Workspace updated", "Espacio de trabajo actualizado", "ワークスペースを更新しました", "워크스페이스를 업데이트했습니다", "Espace de travail mis à jour", "Arbeitsbereich aktualisiert", "Рабочее пространство обновлено"],
    "工作区已创建": [null, "Workspace created", "Espacio de trabajo creado", "ワークスペースを作成しました", "워크스페이스를 만들었습니다", "Espace de travail créé", "Arbeitsbereich erstellt", "Рабочее пространство создано"],
    "工作区已删除": [null, "Workspace deleted", "Espacio de trabajo eliminado", "ワークスペースを削除しました", "워크스페이스를 삭제했습니다", "Espace de travail supprimé", "Arbeitsbereich gelöscht", "Рабочее пространство удалено"],
    "此工作区中的会议将移到最近删除。恢复会议时也会恢复其原来的工作区。此操作无法撤销。": [null, "Meetings in this workspace will move to Recently Deleted. Restoring a meeting also restores its original workspace. This cannot be undone.", "Las reuniones de este espacio de trabajo se moverán a Eliminadas recientemente. Al restaurar una reunión también se restaura su espacio de trabajo original. Esta acción no se puede deshacer.", "このワークスペースの会議は「最近削除した項目」に移動します。会議を復元すると、元のワークスペースも復元されます。この操作は取り消せません。", "이 워크스페이스의 회의는 최근 삭제된 항목으로 이동합니다. 회의를 복원하면 원래 워크스페이스도 복원됩니다. 이 작업은 되돌릴 수 없습니다.", "Les réunions de cet espace de travail seront déplacées vers Supprimés récemment. Restaurer une réunion restaure aussi son espace de travail d’origine. Cette action est irréversible.", "Meetings in diesem Arbeitsbereich werden nach „Zuletzt gelöscht“ verschoben. Beim Wiederherstellen eines Meetings wird auch sein ursprünglicher Arbeitsbereich wiederhergestellt. Dies kann nicht rückgängig gemacht werden.", "Встречи из этого рабочего пространства будут перемещены в «Недавно удалённые». При восстановлении встречи восстановится и её исходное рабочее пространство. Это действие нельзя отменить."],
    "已移动到": [null, "Moved to", "Movida a", "移動先:", "이동 위치:", "Déplacée vers", "Verschoben nach", "Перемещено в"],
    "录音中": [null, "Recording", "Grabando", "録音中", "녹음 중", "Enregistrement", "Aufnahme läuft", "Идёт запись"],
    "已暂停": [null, "Paused", "En pausa", "一時停止中", "일시 정지됨", "En pause", "Pausiert", "Приостановлено"],
    "已保存到本地": [null, "Saved locally", "Guardado en el equipo", "ローカルに保存済み", "로컬에 저장됨", "Enregistré localement", "Lokal gespeichert", "Сохранено на компьютере"],
    "已完成": [null, "Complete", "Completada", "完了", "완료", "Terminé", "Abgeschlossen", "Завершено"],
    "位参与者": [null, "participants", "participantes", "人の参加者", "명 참여", "participants", "Teilnehmende", "участн."],
    "已生成纪要": [null, "Notes generated", "Acta generada", "議事録作成済み", "회의록 생성됨", "Compte rendu généré", "Protokoll erstellt", "Протокол создан"],
    "本地录音": [null, "Local recording", "Grabación local", "ローカル録音", "로컬 녹음", "Enregistrement local", "Lokale Aufnahme", "Локальная запись"],
    "分钟": [null, "min", "min", "分", "분", "min", "Min.", "мин"],
    "没有匹配的会议": [null, "No matching meetings", "No hay reuniones que coincidan", "一致する会議はありません", "일치하는 회의가 없습니다", "Aucune réunion correspondante", "Keine passenden Meetings", "Подходящих встреч нет"],
    "{count} 个结果": [null, "{count} results", "{count} resultados", "{count} 件の結果", "결과 {count}개", "{count} résultats", "{count} Ergebnisse", "Результатов: {count}"],
    "标题匹配": [null, "Title match", "Coincidencia en el título", "タイトルに一致", "제목 일치", "Correspondance dans le titre", "Treffer im Titel", "Совпадение в названии"],
    "全选": [null, "Select all", "Seleccionar todo", "すべて選択", "모두 선택", "Tout sélectionner", "Alle auswählen", "Выбрать все"],
    "取消全选": [null, "Deselect all", "Deseleccionar todo", "すべての選択を解除", "모두 선택 해제", "Tout désélectionner", "Auswahl aufheben", "Снять выделение"],
    "选择会议": [null, "Select meetings", "Seleccionar reuniones", "会議を選択", "회의 선택", "Sélectionner des réunions", "Meetings auswählen", "Выбрать встречи"],
    "退出选择": [null, "Exit selection", "Salir de la selección", "選択を終了", "선택 종료", "Quitter la sélection", "Auswahl beenden", "Выйти из режима выбора"],
    "回车保存 · Esc 取消": [null, "Enter to save · Esc to cancel", "Intro para guardar · Esc para cancelar", "Enter で保存 · Esc でキャンセル", "Enter 저장 · Esc 취소", "Entrée pour enregistrer · Échap pour annuler", "Eingabe zum Speichern · Esc zum Abbrechen", "Enter — сохранить · Esc — отмена"],
    "会议标题不能为空": [null, "Meeting title cannot be empty", "El título de la reunión no puede estar vacío", "会議のタイトルは空にできません", "회의 제목은 비워 둘 수 없습니다", "Le titre de la réunion ne peut pas être vide", "Der Meeting-Titel darf nicht leer sein", "Название встречи не может быть пустым"],
    "找不到录音文件": [null, "Recording file not found", "No se encuentra el archivo de grabación", "録音ファイルが見つかりません", "녹음 파일을 찾을 수 없습니다", "Fichier d’enregistrement introuvable", "Aufnahmedatei nicht gefunden", "Файл записи не найден"],
    "字幕": [null, "Captions", "Subtítulos", "字幕", "자막", "Sous-titres", "Untertitel", "Субтитры"],
    "已导出“{title}”": [null, "Exported “{title}”", "Se exportó «{title}»", "「{title}」を書き出しました", "“{title}”을(를) 내보냈습니다", "« {title} » exporté", "„{title}“ exportiert", "«{title}» экспортировано"],
    "会议已移到最近删除": [null, "Meeting moved to Recently Deleted", "Reunión movida a Eliminadas recientemente", "会議を「最近削除した項目」に移動しました", "회의를 최근 삭제된 항목으로 옮겼습니다", "Réunion déplacée vers Supprimés récemment", "Meeting nach „Zuletzt gelöscht“ verschoben", "Встреча перемещена в «Недавно удалённые»"],
    "示例会议及录音已删除": [null, "Example meeting and recording deleted", "Reunión de ejemplo y grabación eliminadas", "サンプル会議と録音を削除しました", "예시 회의와 녹음을 삭제했습니다", "Réunion d’exemple et enregistrement supprimés", "Beispiel-Meeting und Aufnahme gelöscht", "Пример встречи и запись удалены"],
    "会议将移到最近删除，可在那里恢复。": [null, "Meetings will move to Recently Deleted, where they can be restored.", "Las reuniones se moverán a Eliminadas recientemente, donde podrás restaurarlas.", "会議は「最近削除した項目」に移動し、そこから復元できます。", "회의는 최근 삭제된 항목으로 이동하며 그곳에서 복원할 수 있습니다.", "Les réunions seront déplacées vers Supprimés récemment, où vous pourrez les restaurer.", "Meetings werden nach „Zuletzt gelöscht“ verschoben und können dort wiederhergestellt werden.", "Встречи будут перемещены в «Недавно удалённые», откуда их можно восстановить."],
    "示例会议及其录音将被永久删除，无法恢复。": [null, "Example meetings and their recordings will be permanently deleted and cannot be recovered.", "Las reuniones de ejemplo y sus grabaciones se eliminarán definitivamente y no se podrán recuperar.", "サンプル会議とその録音は完全に削除され、復元できません。", "예시 회의와 그 녹음은 영구적으로 삭제되며 복구할 수 없습니다.", "Les réunions d’exemple et leurs enregistrements seront supprimés définitivement, sans possibilité de récupération.", "Beispiel-Meetings und ihre Aufnahmen werden endgültig gelöscht und können nicht wiederhergestellt werden.", "Примеры встреч и их записи будут удалены навсегда без возможности восстановления."],
    "请先保存或取消当前的编辑": [null, "Save or cancel your current edits first", "Guarda o cancela primero tus cambios actuales", "先に現在の編集を保存するかキャンセルしてください", "먼저 현재 편집 내용을 저장하거나 취소하세요", "Enregistrez ou annulez d’abord vos modifications en cours", "Speichere oder verwirf zuerst deine aktuellen Änderungen", "Сначала сохраните или отмените текущие изменения"],
    "录音时长": [null, "Recorded time", "Tiempo grabado", "録音時間", "녹음 시간", "Durée enregistrée", "Aufnahmezeit", "Время записи"],
    "字幕字数": [null, "Transcript characters", "Caracteres de transcripción", "文字起こしの文字数", "전사 글자 수", "Caractères de transcription", "Zeichen im Transkript", "Символов в расшифровке"],
    "纪要字数": [null, "Summary characters", "Caracteres del acta", "議事録の文字数", "회의록 글자 수", "Caractères du compte rendu", "Zeichen im Protokoll", "Символов в протоколе"],
    "结果": [null, "Results", "Resultados", "結果", "결과", "Résultats", "Ergebnisse", "Результаты"],
    "结果未确认": [null, "Result unconfirmed", "Resultado sin confirmar", "結果は未確認です", "결과 미확인", "Résultat non confirmé", "Ergebnis unbestätigt", "Результат не подтверждён"],
    "重试失败项": [null, "Retry failed items", "Reintentar los elementos fallidos", "失敗した項目を再試行", "실패한 항목 다시 시도", "Réessayer les éléments en échec", "Fehlgeschlagene erneut versuchen", "Повторить неудачные"],
    "error.meeting_not_found": ["找不到这场会议，它可能已被删除。", "This meeting was not found. It may have been deleted.", "No se encuentra esta reunión. Puede que se haya eliminado.", "この会議が見つかりません。削除された可能性があります。", "이 회의를 찾을 수 없습니다. 삭제되었을 수 있습니다.", "Réunion introuvable. Elle a peut-être été supprimée.", "Dieses Meeting wurde nicht gefunden. Es wurde möglicherweise gelöscht.", "Встреча не найдена. Возможно, она была удалена."],
    "error.meeting_deleted": ["这场会议在最近删除中，请先恢复。", "This meeting is in Recently Deleted. Restore it first.", "Esta reunión está en Eliminadas recientemente. Restáurala primero.", "この会議は「最近削除した項目」にあります。先に復元してください。", "이 회의는 최근 삭제된 항목에 있습니다. 먼저 복원하세요.", "Cette réunion se trouve dans Supprimés récemment. Restaurez-la d’abord.", "Dieses Meeting liegt in „Zuletzt gelöscht“. Stelle es zuerst wieder her.", "Эта встреча находится в «Недавно удалённых». Сначала восстановите её."],
    "error.workspace_not_found": ["找不到这个工作区，它可能已被删除。", "This workspace was not found. It may have been deleted.", "No se encuentra este espacio de trabajo. Puede que se haya eliminado.", "このワークスペースが見つかりません。削除された可能性があります。", "이 워크스페이스를 찾을 수 없습니다. 삭제되었을 수 있습니다.", "Espace de travail introuvable. Il a peut-être été supprimé.", "Dieser Arbeitsbereich wurde nicht gefunden. Er wurde möglicherweise gelöscht.", "Рабочее пространство не найдено. Возможно, оно было удалено."],
    "error.purge_failed": ["无法删除会议的录音文件，会议仍保留在最近删除中。", "The meeting's recording files could not be removed. The meeting stays in Recently Deleted.", "No se pudieron quitar los archivos de grabación de la reunión. La reunión sigue en Eliminadas recientemente.", "会議の録音ファイルを削除できませんでした。会議は「最近削除した項目」に残ります。", "회의 녹음 파일을 삭제하지 못했습니다. 회의는 최근 삭제된 항목에 남아 있습니다.", "Impossible de supprimer les fichiers d’enregistrement de la réunion. Elle reste dans Supprimés récemment.", "Die Aufnahmedateien des Meetings konnten nicht entfernt werden. Das Meeting bleibt in „Zuletzt gelöscht“.", "Не удалось удалить файлы записи встречи. Встреча остаётся в «Недавно удалённых»."],

    // ---- Recording: new meeting, import and live view ----
    "设置会议信息并选择音频来源后开始录音。": [null, "Set meeting details and choose an audio source to begin recording.", "Define los detalles de la reunión y elige una fuente de audio para empezar a grabar.", "会議の詳細を設定し、音声ソースを選んで録音を開始します。", "회의 정보를 설정하고 오디오 소스를 선택해 녹음을 시작하세요.", "Définissez les détails de la réunion et choisissez une source audio pour commencer l’enregistrement.", "Lege die Meeting-Details fest und wähle eine Audioquelle, um die Aufnahme zu starten.", "Укажите данные встречи и выберите источник звука, чтобы начать запись."],
    "导入会议录音，在本机转写并整理。": [null, "Import a meeting recording to transcribe and organize it on this computer.", "Importa una grabación de reunión para transcribirla y organizarla en este equipo.", "会議の録音を取り込み、このコンピューターで文字起こしして整理します。", "회의 녹음을 가져와 이 컴퓨터에서 전사하고 정리하세요.", "Importez l’enregistrement d’une réunion pour le transcrire et l’organiser sur cet ordinateur.", "Importiere eine Meeting-Aufnahme, um sie auf diesem Computer zu transkribieren und zu ordnen.", "Импортируйте запись встречи, чтобы расшифровать и упорядочить её на этом компьютере."],
    "说话人数": [null, "Expected speakers", "Número de hablantes", "話者数", "화자 수", "Nombre d’intervenants", "Anzahl der Sprecher", "Число говорящих"],
    "自动识别": [null, "Auto detect", "Detección automática", "自動検出", "자동 감지", "Détection automatique", "Automatisch erkennen", "Определять автоматически"],
    "纪要模板": [null, "Summary template", "Plantilla de resumen", "議事録テンプレート", "요약 템플릿", "Modèle de compte rendu", "Protokollvorlage", "Шаблон протокола"],
    "周会": [null, "Weekly meeting", "Reunión semanal", "週次ミーティング", "주간 회의", "Réunion hebdomadaire", "Wöchentliches Meeting", "Еженедельная встреча"],
    "访谈": [null, "Interview", "Entrevista", "インタビュー", "인터뷰", "Entretien", "Interview", "Интервью"],
    "复盘": [null, "Review", "Revisión", "振り返り", "회고", "Rétrospective", "Rückblick", "Разбор итогов"],
    "会议日期": [null, "Meeting date", "Fecha de la reunión", "会議の日付", "회의 날짜", "Date de la réunion", "Meeting-Datum", "Дата встречи"],
    "输入确认的日期，用于理解录音中的相对日期。": [null, "Enter a confirmed date to interpret relative dates in the recording.", "Introduce una fecha confirmada para interpretar las fechas relativas de la grabación.", "録音内の相対的な日付を解釈するため、確定した日付を入力してください。", "녹음 속 상대적인 날짜를 해석할 수 있도록 확정된 날짜를 입력하세요.", "Saisissez une date confirmée pour interpréter les dates relatives de l’enregistrement.", "Gib ein bestätigtes Datum ein, um relative Datumsangaben in der Aufnahme zu deuten.", "Укажите точную дату, чтобы правильно понимать относительные даты в записи."],
    "处理选项": [null, "Processing options", "Opciones de procesamiento", "処理オプション", "처리 옵션", "Options de traitement", "Verarbeitungsoptionen", "Параметры обработки"],
    "麦克风 + 系统音频": [null, "Microphone + system audio", "Micrófono + audio del sistema", "マイク + システム音声", "마이크 + 시스템 오디오", "Microphone + audio système", "Mikrofon + Systemaudio", "Микрофон + системный звук"],
    "适合面对面交流和听写": [null, "For in-person talks and dictation", "Para conversaciones en persona y dictado", "対面での会話や口述筆記に", "대면 대화와 받아쓰기에 적합", "Pour les échanges en personne et la dictée", "Für persönliche Gespräche und Diktate", "Для личных бесед и диктовки"],
    "适合网课和媒体播放": [null, "For online classes and media playback", "Para clases en línea y reproducción multimedia", "オンライン授業やメディア再生に", "온라인 강의와 미디어 재생에 적합", "Pour les cours en ligne et la lecture de médias", "Für Online-Kurse und Medienwiedergabe", "Для онлайн-занятий и воспроизведения медиа"],
    "适合线上会议，录下双方声音": [null, "For online meetings, capturing both sides", "Para reuniones en línea, captura ambas partes", "オンライン会議で双方の声を録音", "온라인 회의에서 양쪽 목소리를 모두 녹음", "Pour les réunions en ligne, capte les deux côtés", "Für Online-Meetings, nimmt beide Seiten auf", "Для онлайн-встреч: записывает обе стороны"],
    "适合面对面会议，使用附近的手机": [null, "For in-person meetings, using a nearby phone", "Para reuniones en persona, con un teléfono cercano", "近くのスマートフォンを使う対面会議に", "가까운 휴대폰을 사용하는 대면 회의에 적합", "Pour les réunions en personne, avec un téléphone à proximité", "Für persönliche Meetings mit einem Telefon in der Nähe", "Для личных встреч с телефоном поблизости"],
    "面对面 · 听写": [null, "In person · Dictation", "En persona · Dictado", "対面 · 口述", "대면 · 받아쓰기", "En personne · Dictée", "Persönlich · Diktat", "Лично · Диктовка"],
    "网课 · 播客": [null, "Classes · Podcasts", "Clases · Pódcasts", "授業 · ポッドキャスト", "강의 · 팟캐스트", "Cours · Podcasts", "Kurse · Podcasts", "Занятия · Подкасты"],
    "线上会议": [null, "Online meetings", "Reuniones en línea", "オンライン会議", "온라인 회의", "Réunions en ligne", "Online-Meetings", "Онлайн-встречи"],
    "面对面 · 访谈": [null, "In person · Interviews", "En persona · Entrevistas", "対面 · インタビュー", "대면 · 인터뷰", "En personne · Entretiens", "Persönlich · Interviews", "Лично · Интервью"],
    "系统默认": [null, "System default", "Predeterminado del sistema", "システムの既定", "시스템 기본값", "Valeur par défaut du système", "Systemstandard", "По умолчанию в системе"],
    "已连接": [null, "Connected", "Conectado", "接続済み", "연결됨", "Connecté", "Verbunden", "Подключено"],
    "未就绪": [null, "Not ready", "No está listo", "準備ができていません", "준비되지 않음", "Pas prêt", "Nicht bereit", "Не готово"],
    "暂无已配对设备": [null, "No devices paired", "No hay dispositivos vinculados", "ペアリング済みのデバイスはありません", "페어링된 기기가 없습니다", "Aucun appareil associé", "Keine Geräte gekoppelt", "Нет сопряжённых устройств"],
    "设备已断开": [null, "Device disconnected", "Dispositivo desconectado", "デバイスが切断されました", "기기 연결이 끊어졌습니다", "Appareil déconnecté", "Gerät getrennt", "Устройство отключено"],
    "手机未就绪，请打开或更新 Murlex": [null, "Phone not ready. Open or update Murlex", "El teléfono no está listo. Abre o actualiza Murlex", "スマートフォンの準備ができていません。Murlex を開くか更新してください", "휴대폰이 준비되지 않았습니다. Murlex를 열거나 업데이트하세요", "Téléphone pas prêt. Ouvrez ou mettez à jour Murlex", "Telefon nicht bereit. Öffne oder aktualisiere Murlex", "Телефон не готов. Откройте или обновите Murlex"],
    "输入就绪": [null, "Input ready", "Entrada lista", "入力の準備完了", "입력 준비됨", "Entrée prête", "Eingang bereit", "Вход готов"],
    "未检查": [null, "Not checked", "Sin comprobar", "未確認", "확인 안 됨", "Non vérifié", "Nicht geprüft", "Не проверено"],
    "未启用": [null, "Not enabled", "No activado", "無効", "사용 안 함", "Non activé", "Nicht aktiviert", "Не включено"],
    "音频来源": [null, "Audio source", "Fuente de audio", "音声ソース", "오디오 소스", "Source audio", "Audioquelle", "Источник звука"],
    "选择文件": [null, "Choose file", "Elegir archivo", "ファイルを選択", "파일 선택", "Choisir un fichier", "Datei auswählen", "Выбрать файл"],
    "移除": [null, "Remove", "Quitar", "削除", "제거", "Retirer", "Entfernen", "Убрать"],
    "拖放音频文件到这里，或点击选择": [null, "Drop an audio file here, or click to choose one", "Suelta aquí un archivo de audio o haz clic para elegirlo", "音声ファイルをここにドロップするか、クリックして選択", "오디오 파일을 여기에 놓거나 클릭해 선택하세요", "Déposez un fichier audio ici ou cliquez pour en choisir un", "Audiodatei hier ablegen oder klicken, um eine auszuwählen", "Перетащите аудиофайл сюда или нажмите, чтобы выбрать"],
    "正在下载本次会议所需的模型，准备好后会自动开始录音。": [null, "Downloading the models needed for this meeting. Recording will start automatically when ready.", "Descargando los modelos necesarios para esta reunión. La grabación empezará automáticamente cuando estén listos.", "この会議に必要なモデルをダウンロードしています。準備ができると自動で録音が始まります。", "이 회의에 필요한 모델을 다운로드하는 중입니다. 준비되면 자동으로 녹음이 시작됩니다.", "Téléchargement des modèles nécessaires à cette réunion. L’enregistrement démarrera automatiquement une fois prêt.", "Die für dieses Meeting nötigen Modelle werden geladen. Die Aufnahme startet automatisch, sobald sie bereit sind.", "Загружаются модели для этой встречи. Запись начнётся автоматически, когда всё будет готово."],
    "结束会议": [null, "End meeting", "Finalizar reunión", "会議を終了", "회의 종료", "Terminer la réunion", "Meeting beenden", "Завершить встречу"],
    "正在结束会议…": [null, "Ending meeting…", "Finalizando la reunión…", "会議を終了しています…", "회의를 종료하는 중…", "Fin de la réunion…", "Meeting wird beendet…", "Завершение встречи…"],
    "实时字幕": [null, "Live transcript", "Transcripción en directo", "ライブ文字起こし", "실시간 자막", "Transcription en direct", "Live-Transkript", "Расшифровка в реальном времени"],
    "回到最新": [null, "Back to latest", "Volver a lo último", "最新に戻る", "최신으로 이동", "Revenir au plus récent", "Zum Neuesten", "К последнему"],
    "显示悬浮字幕": [null, "Show floating captions", "Mostrar subtítulos flotantes", "フローティング字幕を表示", "플로팅 자막 표시", "Afficher les sous-titres flottants", "Schwebende Untertitel anzeigen", "Показать плавающие субтитры"],
    "隐藏悬浮字幕": [null, "Hide floating captions", "Ocultar subtítulos flotantes", "フローティング字幕を隠す", "플로팅 자막 숨기기", "Masquer les sous-titres flottants", "Schwebende Untertitel ausblenden", "Скрыть плавающие субтитры"],
    "翻译：开": [null, "Translation: On", "Traducción: activada", "翻訳: オン", "번역: 켜짐", "Traduction : activée", "Übersetzung: an", "Перевод: вкл."],
    "翻译：关": [null, "Translation: Off", "Traducción: desactivada", "翻訳: オフ", "번역: 꺼짐", "Traduction : désactivée", "Übersetzung: aus", "Перевод: выкл."],
    "翻译失败": [null, "Translation failed", "Error de traducción", "翻訳に失敗しました", "번역 실패", "Échec de la traduction", "Übersetzung fehlgeschlagen", "Не удалось перевести"],
    "已添加到笔记": [null, "Added to notes", "Añadido a las notas", "メモに追加しました", "노트에 추가됨", "Ajouté aux notes", "Zu den Notizen hinzugefügt", "Добавлено в заметки"],
    "重点": [null, "Highlight", "Destacado", "重要ポイント", "중요", "Point clé", "Markierung", "Важное"],
    "正在下载模型，准备好后会自动切换。": [null, "Downloading the model. The switch happens automatically when it is ready.", "Descargando el modelo. El cambio se hará automáticamente cuando esté listo.", "モデルをダウンロードしています。準備ができると自動で切り替わります。", "모델을 다운로드하는 중입니다. 준비되면 자동으로 전환됩니다.", "Téléchargement du modèle. Le changement se fera automatiquement une fois prêt.", "Das Modell wird geladen. Der Wechsel erfolgt automatisch, sobald es bereit ist.", "Загружается модель. Переключение произойдёт автоматически, когда она будет готова."],
    "本场会议无法显示实时字幕": [null, "Live captions are unavailable for this meeting", "Los subtítulos en directo no están disponibles para esta reunión", "この会議ではライブ字幕を表示できません", "이 회의에서는 실시간 자막을 사용할 수 없습니다", "Les sous-titres en direct ne sont pas disponibles pour cette réunion", "Live-Untertitel sind für dieses Meeting nicht verfügbar", "Для этой встречи субтитры в реальном времени недоступны"],
    "识别模型无法加载。音频仍在保存，会议结束后可以在会议详情中生成完整转写。": [null, "The recognition model could not be loaded. Your audio is still being saved — you can generate the full transcript from the meeting details after it ends.", "No se pudo cargar el modelo de reconocimiento. El audio se sigue guardando: podrás generar la transcripción completa desde los detalles de la reunión cuando termine.", "認識モデルを読み込めませんでした。音声は引き続き保存されています。会議の終了後、会議の詳細から完全な文字起こしを作成できます。", "인식 모델을 불러올 수 없습니다. 오디오는 계속 저장되고 있으며, 회의가 끝난 뒤 회의 세부 정보에서 전체 전사본을 만들 수 있습니다.", "Le modèle de reconnaissance n’a pas pu être chargé. L’audio continue d’être enregistré : vous pourrez générer la transcription complète depuis les détails de la réunion une fois celle-ci terminée.", "Das Erkennungsmodell konnte nicht geladen werden. Dein Audio wird weiter gespeichert – nach dem Meeting kannst du das vollständige Transkript in den Meeting-Details erstellen.", "Не удалось загрузить модель распознавания. Звук по-прежнему сохраняется — после встречи полную расшифровку можно создать в сведениях о встрече."],
    "已请求手机停止，等待保存和同步。": [null, "Phone stop requested. Waiting for save and sync.", "Se pidió al teléfono que se detenga. Esperando a que guarde y sincronice.", "スマートフォンに停止を要求しました。保存と同期を待っています。", "휴대폰에 중지를 요청했습니다. 저장과 동기화를 기다리는 중입니다.", "Arrêt demandé au téléphone. En attente de l’enregistrement et de la synchronisation.", "Stopp am Telefon angefordert. Warte auf Speichern und Synchronisierung.", "Телефону отправлен запрос на остановку. Ожидание сохранения и синхронизации."],
    "请在手机上控制录音": [null, "Control recording on your phone", "Controla la grabación desde tu teléfono", "録音はスマートフォンで操作してください", "휴대폰에서 녹음을 제어하세요", "Contrôlez l’enregistrement sur votre téléphone", "Steuere die Aufnahme auf deinem Telefon", "Управляйте записью на телефоне"],
    "刚刚": [null, "Just now", "Justo ahora", "たった今", "방금", "À l’instant", "Gerade eben", "Только что"],
    "正在转换音频": [null, "Converting audio", "Convirtiendo el audio", "音声を変換しています", "오디오 변환 중", "Conversion de l’audio", "Audio wird umgewandelt", "Преобразование звука"],
    "正在转写": [null, "Transcribing", "Transcribiendo", "文字起こし中", "전사 중", "Transcription en cours", "Wird transkribiert", "Расшифровка"],
    "转写完成": [null, "Transcription complete", "Transcripción completa", "文字起こし完了", "전사 완료", "Transcription terminée", "Transkription abgeschlossen", "Расшифровка завершена"],


    // ---- Floating caption, recording capsule and meeting prompt ----


    // ---- Meeting detail and playback ----


    // ---- Export and share ----


    // ---- Notes editor ----


    // ---- AI providers and note assistant ----


    // ---- Post-meeting processing and summary evidence ----


    // ---- Speakers, corrections and glossary ----


    // ---- Agent access ----


    // ---- Updates, onboarding and phone ----


  };

  const themeLabels = {
    zh: { light: "切换到浅色主题", dark: "切换到深色主题" },
    en: { light: "Switch to light theme", dark: "Switch to dark theme" },
    es: { light: "Cambiar al tema claro", dark: "Cambiar al tema oscuro" },
    ja: { light: "ライトテーマに切り替え", dark: "ダークテーマに切り替え" },
    ko: { light: "라이트 테마로 전환", dark: "다크 테마로 전환" },
    fr: { light: "Passer au thème clair", dark: "Passer au thème sombre" },
    de: { light: "Zum hellen Design wechseln", dark: "Zum dunklen Design wechseln" },
    ru: { light: "Включить светлую тему", dark: "Включить тёмную тему" },
  };

  const trashCopy = {
    zh: { slogan: "已删除的会议会在 30 天后永久移除。", back: "← 返回会议库", purge: "永久删除" },
    en: { slogan: "Deleted meetings are permanently removed after 30 days.", back: "← Back to library", purge: "Delete permanently" },
    es: { slogan: "Las reuniones eliminadas se borran definitivamente al cabo de 30 días.", back: "← Volver a la biblioteca", purge: "Eliminar definitivamente" },
    ja: { slogan: "削除した会議は 30 日後に完全に削除されます。", back: "← ライブラリに戻る", purge: "完全に削除" },
    ko: { slogan: "삭제된 회의는 30일 후 영구적으로 제거됩니다.", back: "← 보관함으로 돌아가기", purge: "영구 삭제" },
    fr: { slogan: "Les réunions supprimées sont effacées définitivement après 30 jours.", back: "← Retour à la bibliothèque", purge: "Supprimer définitivement" },
    de: { slogan: "Gelöschte Meetings werden nach 30 Tagen endgültig entfernt.", back: "← Zurück zur Bibliothek", purge: "Endgültig löschen" },
    ru: { slogan: "Удалённые встречи окончательно стираются через 30 дней.", back: "← Назад в библиотеку", purge: "Удалить навсегда" },
  };

  const selectionOverview = {
    zh: (count) => `已选择 ${count} 个会议`,
    en: (count) => `${count} ${count === 1 ? "meeting" : "meetings"} selected`,
    es: (count) => `${count} ${count === 1 ? "reunión seleccionada" : "reuniones seleccionadas"}`,
    ja: (count) => `${count} 件の会議を選択中`,
    ko: (count) => `회의 ${count}개 선택됨`,
    fr: (count) => `${count} ${count === 1 ? "réunion sélectionnée" : "réunions sélectionnées"}`,
    de: (count) => `${count} ${count === 1 ? "Meeting" : "Meetings"} ausgewählt`,
    ru: (count) => `Выбрано встреч: ${count}`,
  };

  const asrCopy = {
    recommended: { zh: "推荐", en: "Recommended", es: "Recomendado", ja: "おすすめ", ko: "추천", fr: "Recommandé", de: "Empfohlen", ru: "Рекомендуется" },
  };

  function rowsToLocaleTables(rows, into) {
    for (const [key, texts] of Object.entries(rows)) {
      languageCodes.forEach((code, index) => {
        const text = texts[index];
        if (code === "zh" && (text === null || text === key)) return;
        into[code][key] = text;
      });
    }
  }

  const catalog = {};
  for (const code of languageCodes) {
    const index = languageCodes.indexOf(code);
    const localeViews = {};
    for (const [name, texts] of Object.entries(views)) localeViews[name] = texts[index];
    const localeMessages = {};
    for (const [name, texts] of Object.entries(messages)) localeMessages[name] = texts[index];
    catalog[code] = { views: localeViews, labels: {}, messages: localeMessages };
  }
  const labelTables = Object.fromEntries(languageCodes.map((code) => [code, catalog[code].labels]));
  rowsToLocaleTables(labelRows, labelTables);
  rowsToLocaleTables(errorRows, labelTables);
  rowsToLocaleTables(workbenchCopy, labelTables);

  const stageLabels = {};
  for (const [key, texts] of Object.entries(stageRows)) {
    stageLabels[key] = Object.fromEntries(languageCodes.map((code, index) => [code, texts[index]]));
  }

  const appCopy = { stageLabels, themeLabels };

  function pick(value) {
    return typeof value === "string" && value !== "" ? value : null;
  }

  function translate(key, locale = "en") {
    const stage = stageLabels[key];
    const labels = catalog[locale] ? catalog[locale].labels : null;
    const direct = pick(stage && stage[locale]) ?? pick(labels && labels[key]);
    if (direct !== null) return direct;
    if (locale === "zh") return key;
    return pick(stage && stage.en) ?? pick(catalog.en.labels[key]) ?? key;
  }

  const data = {
    translate,
    catalog,
    appCopy,
    asrCopy,
    localeHelpers: { languageCodes, localeTags, languageNames, trashCopy, defaultMeetingNames, selectionOverview },
    chinaModelSourceLabel: "是否使用中国大陆镜像源进行下载加速",
  };
  if (typeof module === "object" && module && module.exports) module.exports = data;
  return data;
})();
