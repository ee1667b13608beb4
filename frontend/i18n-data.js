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


    // ---- Recognition model selection ----


    // ---- Settings, permissions and storage ----


    // ---- Model library and downloads ----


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
    "确认": [null, "Confirm", "Confirmar", "確認", "확인", "Confirmer", "Bestätigen", "Подтвердить"],
    "已移动到": [null, "Moved to", "Movida a", "移動先:", "이동 위치:", "Déplacée vers", "Verschoben nach", "Перемещено в"],
    "移动到工作区": [null, "Move to workspace", "Mover a un espacio de trabajo", "ワークスペースに移動", "워크스페이스로 이동", "Déplacer vers un espace de travail", "In Arbeitsbereich verschieben", "Переместить в рабочее пространство"],
    "录音中": [null, "Recording", "Grabando", "録音中", "녹음 중", "Enregistrement", "Aufnahme läuft", "Идёт запись"],
    "已暂停": [null, "Paused", "En pausa", "一時停止中", "일시 정지됨", "En pause", "Pausiert", "Приостановлено"],
    "已保存到本地": [null, "Saved locally", "Guardado en el equipo", "ローカルに保存済み", "로컬에 저장됨", "Enregistré localement", "Lokal gespeichert", "Сохранено на компьютере"],
    "已完成": [null, "Complete", "Completada", "完了", "완료", "Terminé", "Abgeschlossen", "Завершено"],
    "位参与者": [null, "participants", "participantes", "人の参加者", "명 참여", "participants", "Teilnehmende", "участн."],
    "已生成纪要": [null, "Notes generated", "Acta generada", "議事録作成済み", "회의록 생성됨", "Compte rendu généré", "Protokoll erstellt", "Протокол создан"],
    "本地录音": [null, "Local recording", "Grabación local", "ローカル録音", "로컬 녹음", "Enregistrement local", "Lokale Aufnahme", "Локальная запись"],
    "分钟": [null, "min", "min", "分", "분", "min", "Min.", "мин"],
    "手机录音": [null, "Phone recording", "Grabación del teléfono", "スマートフォン録音", "휴대폰 녹음", "Enregistrement du téléphone", "Handy-Aufnahme", "Запись с телефона"],
    "手机麦克风": [null, "Phone microphone", "Micrófono del teléfono", "スマートフォンのマイク", "휴대폰 마이크", "Micro du téléphone", "Handy-Mikrofon", "Микрофон телефона"],
    "没有匹配的会议": [null, "No matching meetings", "No hay reuniones que coincidan", "一致する会議はありません", "일치하는 회의가 없습니다", "Aucune réunion correspondante", "Keine passenden Meetings", "Подходящих встреч нет"],
    "{count} 个结果": [null, "{count} results", "{count} resultados", "{count} 件の結果", "결과 {count}개", "{count} résultats", "{count} Ergebnisse", "Результатов: {count}"],
    "标题匹配": [null, "Title match", "Coincidencia en el título", "タイトルに一致", "제목 일치", "Correspondance dans le titre", "Treffer im Titel", "Совпадение в названии"],
    "全选": [null, "Select all", "Seleccionar todo", "すべて選択", "모두 선택", "Tout sélectionner", "Alle auswählen", "Выбрать все"],
    "取消全选": [null, "Deselect all", "Deseleccionar todo", "すべての選択を解除", "모두 선택 해제", "Tout désélectionner", "Auswahl aufheben", "Снять выделение"],
    "恢复": [null, "Restore", "Restaurar", "復元", "복원", "Restaurer", "Wiederherstellen", "Восстановить"],
    "导出": [null, "Export", "Exportar", "書き出し", "내보내기", "Exporter", "Exportieren", "Экспорт"],
    "删除": [null, "Delete", "Eliminar", "削除", "삭제", "Supprimer", "Löschen", "Удалить"],
    "选择会议": [null, "Select meetings", "Seleccionar reuniones", "会議を選択", "회의 선택", "Sélectionner des réunions", "Meetings auswählen", "Выбрать встречи"],
    "退出选择": [null, "Exit selection", "Salir de la selección", "選択を終了", "선택 종료", "Quitter la sélection", "Auswahl beenden", "Выйти из режима выбора"],
    "重命名": [null, "Rename", "Cambiar nombre", "名前を変更", "이름 바꾸기", "Renommer", "Umbenennen", "Переименовать"],
    "在文件夹中显示": [null, "Open in folder", "Mostrar en la carpeta", "フォルダーで表示", "폴더에서 열기", "Afficher dans le dossier", "Im Ordner anzeigen", "Показать в папке"],
    "更多操作": [null, "More actions", "Más acciones", "その他の操作", "추가 작업", "Plus d’actions", "Weitere Aktionen", "Другие действия"],
    "保存": [null, "Save", "Guardar", "保存", "저장", "Enregistrer", "Speichern", "Сохранить"],
    "正在保存…": [null, "Saving…", "Guardando…", "保存中…", "저장 중…", "Enregistrement…", "Wird gespeichert…", "Сохранение…"],
    "已修改 · 未保存": [null, "Modified · Not saved", "Modificado · Sin guardar", "変更あり · 未保存", "수정됨 · 저장 안 됨", "Modifié · Non enregistré", "Geändert · Nicht gespeichert", "Изменено · Не сохранено"],
    "回车保存 · Esc 取消": [null, "Enter to save · Esc to cancel", "Intro para guardar · Esc para cancelar", "Enter で保存 · Esc でキャンセル", "Enter 저장 · Esc 취소", "Entrée pour enregistrer · Échap pour annuler", "Eingabe zum Speichern · Esc zum Abbrechen", "Enter — сохранить · Esc — отмена"],
    "会议标题不能为空": [null, "Meeting title cannot be empty", "El título de la reunión no puede estar vacío", "会議のタイトルは空にできません", "회의 제목은 비워 둘 수 없습니다", "Le titre de la réunion ne peut pas être vide", "Der Meeting-Titel darf nicht leer sein", "Название встречи не может быть пустым"],
    "重命名失败，已保留你的修改": [null, "Rename failed; your changes are preserved", "No se pudo cambiar el nombre; tus cambios se conservan", "名前を変更できませんでした。変更内容は保持されています", "이름을 바꾸지 못했습니다. 변경 내용은 유지됩니다", "Échec du renommage ; vos modifications sont conservées", "Umbenennen fehlgeschlagen; deine Änderungen bleiben erhalten", "Не удалось переименовать; изменения сохранены"],
    "找不到录音文件": [null, "Recording file not found", "No se encuentra el archivo de grabación", "録音ファイルが見つかりません", "녹음 파일을 찾을 수 없습니다", "Fichier d’enregistrement introuvable", "Aufnahmedatei nicht gefunden", "Файл записи не найден"],
    "字幕": [null, "Captions", "Subtítulos", "字幕", "자막", "Sous-titres", "Untertitel", "Субтитры"],
    "已导出“{title}”": [null, "Exported “{title}”", "Se exportó «{title}»", "「{title}」を書き出しました", "“{title}”을(를) 내보냈습니다", "« {title} » exporté", "„{title}“ exportiert", "«{title}» экспортировано"],
    "会议已移到最近删除": [null, "Meeting moved to Recently Deleted", "Reunión movida a Eliminadas recientemente", "会議を「最近削除した項目」に移動しました", "회의를 최근 삭제된 항목으로 옮겼습니다", "Réunion déplacée vers Supprimés récemment", "Meeting nach „Zuletzt gelöscht“ verschoben", "Встреча перемещена в «Недавно удалённые»"],
    "示例会议及录音已删除": [null, "Example meeting and recording deleted", "Reunión de ejemplo y grabación eliminadas", "サンプル会議と録音を削除しました", "예시 회의와 녹음을 삭제했습니다", "Réunion d’exemple et enregistrement supprimés", "Beispiel-Meeting und Aufnahme gelöscht", "Пример встречи и запись удалены"],
    "此操作无法撤销。": [null, "This action cannot be undone.", "Esta acción no se puede deshacer.", "この操作は取り消せません。", "이 작업은 되돌릴 수 없습니다.", "Cette action est irréversible.", "Diese Aktion kann nicht rückgängig gemacht werden.", "Это действие нельзя отменить."],
    "会议将移到最近删除，可在那里恢复。": [null, "Meetings will move to Recently Deleted, where they can be restored.", "Las reuniones se moverán a Eliminadas recientemente, donde podrás restaurarlas.", "会議は「最近削除した項目」に移動し、そこから復元できます。", "회의는 최근 삭제된 항목으로 이동하며 그곳에서 복원할 수 있습니다.", "Les réunions seront déplacées vers Supprimés récemment, où vous pourrez les restaurer.", "Meetings werden nach „Zuletzt gelöscht“ verschoben und können dort wiederhergestellt werden.", "Встречи будут перемещены в «Недавно удалённые», откуда их можно восстановить."],
    "示例会议及其录音将被永久删除，无法恢复。": [null, "Example meetings and their recordings will be permanently deleted and cannot be recovered.", "Las reuniones de ejemplo y sus grabaciones se eliminarán definitivamente y no se podrán recuperar.", "サンプル会議とその録音は完全に削除され、復元できません。", "예시 회의와 그 녹음은 영구적으로 삭제되며 복구할 수 없습니다.", "Les réunions d’exemple et leurs enregistrements seront supprimés définitivement, sans possibilité de récupération.", "Beispiel-Meetings und ihre Aufnahmen werden endgültig gelöscht und können nicht wiederhergestellt werden.", "Примеры встреч и их записи будут удалены навсегда без возможности восстановления."],
    "请先保存或取消当前的编辑": [null, "Save or cancel your current edits first", "Guarda o cancela primero tus cambios actuales", "先に現在の編集を保存するかキャンセルしてください", "먼저 현재 편집 내용을 저장하거나 취소하세요", "Enregistrez ou annulez d’abord vos modifications en cours", "Speichere oder verwirf zuerst deine aktuellen Änderungen", "Сначала сохраните или отмените текущие изменения"],
    "会议": [null, "Meetings", "Reuniones", "会議", "회의", "Réunions", "Meetings", "Встречи"],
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
