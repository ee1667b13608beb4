// Release notes, newest first. Each release: version, date (YYYY-MM-DD), current (the newest only),
// previousVersion (for the comparison link), contributors [{login, pr}] and one content object per
// language (zh and en always): {summary, what, improved, fixed, security, changes}; an item is a
// text or {text, commit}.
const MurlexChangelog = {
  releases: [
    {
      version: "2.1.3",
      date: "2026-12-15",
      current: true,
      previousVersion: "0.1.0",
      contributors: [],
      zh: {
        summary: "搜索更快，精修保留你的修改，磁盘已满时提示更清楚，首次启动即使用系统语言。",
        what: [
          { text: "精修会保留你的修改：替换会在精修后的文字稿上重新应用，并且仍可撤销。", commit: "21af5ba" },
          "新建会议时选择的纪要模板（通用、周会、访谈、复盘）现在会决定会议纪要的侧重点。",
          { text: "较长的 PDF 导出会分段打印，每完成一段进度就会前进。", commit: "aa9a7ea" },
        ],
        improved: [
          { text: "大型会议库中的搜索明显更快，支持各种文字的词语和短语。", commit: "aabebf0" },
          "首次启动即使用桌面系统的语言，从语言选择到托盘菜单都一致。",
          "各语言中结果、摘录和匹配的数量使用正确的单复数形式。",
          { text: "按 Esc 可关闭翻译列表、精修弹窗、查找替换和手机笔记审阅，焦点回到原处。", commit: "3a575f1" },
        ],
        fixed: [
          { text: "录音、下载或解压模型时磁盘已满会给出清楚的提示；腾出空间后可以再次结束会议。", commit: "4a1d213" },
          { text: "将数据文件夹移到其他磁盘时，会先复制并校验全部内容，再删除原文件。", commit: "8ede253" },
          { text: "因后台服务停止而中断的会议也会自动生成纪要，恢复卡片会显示会议名称。", commit: "30f2821" },
        ],
        security: [
          { text: "导出的文件名会去除双向格式字符，会议标题无法把文件伪装成其他名称。", commit: "f74849e" },
        ],
      },
      en: {
        summary: "Faster search, corrections that survive refinement, a full disk reported in plain words, and your own language from the first start.",
        what: [
          { text: "Refinement keeps your corrections: replacements are made again on the refined transcript and can still be undone.", commit: "21af5ba" },
          "The summary template chosen for a new meeting (General, Weekly meeting, Interview, Review) now shapes its meeting notes.",
          { text: "Long PDF exports are printed in parts, and their progress moves after each part.", commit: "aa9a7ea" },
        ],
        improved: [
          { text: "Search is much faster in large libraries, for words and phrases in every alphabet.", commit: "aabebf0" },
          "The first start speaks your desktop's language, from the language step to the tray menu.",
          "Counts of results, excerpts and matches use the right singular and plural forms in every language.",
          { text: "Escape closes the translation list, the refinement popover, find and replace and the phone note review, and puts the focus back where you were.", commit: "3a575f1" },
        ],
        fixed: [
          { text: "A full disk is reported in plain words while recording, downloading or unpacking a model; ending a meeting can be tried again once space is free.", commit: "4a1d213" },
          { text: "Moving the data folders to another drive copies and checks everything before the originals are removed.", commit: "8ede253" },
          { text: "A meeting interrupted by a stopped service gets its automatic summary, and the recovery card names it.", commit: "30f2821" },
        ],
        security: [
          { text: "Exported file names drop bidirectional formatting characters, so a meeting title cannot make one file look like another.", commit: "f74849e" },
        ],
      },
      es: {
        summary: "Búsqueda más rápida, correcciones que se conservan al refinar, avisos claros con el disco lleno y tu idioma desde el primer inicio.",
        what: [
          { text: "Refinar conserva tus correcciones: los reemplazos se vuelven a aplicar a la transcripción refinada y se pueden seguir deshaciendo.", commit: "21af5ba" },
          "La plantilla de resumen elegida al crear una reunión (General, Reunión semanal, Entrevista, Revisión) ahora orienta sus notas.",
          { text: "Las exportaciones PDF largas se imprimen por partes y el progreso avanza con cada parte.", commit: "aa9a7ea" },
        ],
        improved: [
          { text: "La búsqueda es mucho más rápida en bibliotecas grandes, para palabras y frases en cualquier alfabeto.", commit: "aabebf0" },
          "El primer inicio usa el idioma del escritorio, desde el paso de idioma hasta el menú de la bandeja.",
          "Los recuentos de resultados, fragmentos y coincidencias usan la forma singular o plural correcta en cada idioma.",
          { text: "Escape cierra la lista de traducción, el panel de refinado, buscar y reemplazar y la revisión de notas del teléfono, y devuelve el foco a donde estabas.", commit: "3a575f1" },
        ],
        fixed: [
          { text: "Un disco lleno se indica con claridad al grabar, descargar o descomprimir un modelo; al liberar espacio se puede volver a intentar finalizar la reunión.", commit: "4a1d213" },
          { text: "Al mover las carpetas de datos a otra unidad, todo se copia y se comprueba antes de borrar los originales.", commit: "8ede253" },
          { text: "Una reunión interrumpida porque el servicio se detuvo recibe su resumen automático, y la tarjeta de recuperación muestra su nombre.", commit: "30f2821" },
        ],
        security: [
          { text: "Los nombres de los archivos exportados eliminan los caracteres de formato bidireccional, para que un título no pueda hacer pasar un archivo por otro.", commit: "f74849e" },
        ],
      },
      ja: {
        summary: "検索の高速化、精緻化後も残る修正、ディスク容量不足のわかりやすい通知、そして初回起動からデスクトップの言語で表示。",
        what: [
          { text: "精緻化しても修正が残ります。置換は精緻化後の文字起こしに再適用され、引き続き元に戻せます。", commit: "21af5ba" },
          "新しい会議で選んだ議事録テンプレート（一般、週次ミーティング、インタビュー、振り返り）が議事録の内容に反映されるようになりました。",
          { text: "長い PDF のエクスポートは分割して印刷され、各部分が終わるたびに進捗が進みます。", commit: "aa9a7ea" },
        ],
        improved: [
          { text: "大きなライブラリでの検索が大幅に速くなりました。あらゆる文字の単語やフレーズに対応します。", commit: "aabebf0" },
          "初回起動から、言語の選択からトレイメニューまでデスクトップの言語で表示されます。",
          "結果・抜粋・一致の件数が、各言語の単数形・複数形で正しく表示されます。",
          { text: "Esc キーで翻訳リスト、精緻化のポップオーバー、検索と置換、スマートフォンのメモ確認を閉じると、フォーカスが元の位置に戻ります。", commit: "3a575f1" },
        ],
        fixed: [
          { text: "録音中、ダウンロード中、モデルの展開中にディスクがいっぱいになると、わかりやすく通知されます。空き容量を確保すれば、会議の終了をやり直せます。", commit: "4a1d213" },
          { text: "データフォルダーを別のドライブに移動するときは、すべてをコピーして確認してから元のファイルを削除します。", commit: "8ede253" },
          { text: "サービスの停止で中断した会議にも自動で議事録が作成され、復元カードに会議名が表示されます。", commit: "30f2821" },
        ],
        security: [
          { text: "エクスポートするファイル名から双方向書式文字を取り除き、会議のタイトルで別のファイルに見せかけられないようにしました。", commit: "f74849e" },
        ],
      },
      ko: {
        summary: "더 빨라진 검색, 정제 후에도 남는 수정 사항, 디스크가 가득 찼을 때의 명확한 안내, 첫 실행부터 데스크톱 언어 사용.",
        what: [
          { text: "정제 후에도 수정 사항이 유지됩니다. 바꾸기가 정제된 전사본에 다시 적용되며 계속 실행 취소할 수 있습니다.", commit: "21af5ba" },
          "새 회의에서 선택한 요약 템플릿(일반, 주간 회의, 인터뷰, 회고)이 이제 회의록 내용에 반영됩니다.",
          { text: "긴 PDF 내보내기는 여러 부분으로 나누어 인쇄되며, 각 부분이 끝날 때마다 진행률이 올라갑니다.", commit: "aa9a7ea" },
        ],
        improved: [
          { text: "큰 보관함에서 검색이 훨씬 빨라졌으며, 모든 문자의 단어와 구문을 찾을 수 있습니다.", commit: "aabebf0" },
          "첫 실행부터 언어 선택 단계와 트레이 메뉴까지 데스크톱 언어로 표시됩니다.",
          "결과, 발췌, 일치 항목 수가 각 언어의 단수·복수 형태에 맞게 표시됩니다.",
          { text: "Esc 키로 번역 목록, 정제 팝오버, 찾기 및 바꾸기, 휴대폰 메모 검토를 닫으면 포커스가 원래 위치로 돌아갑니다.", commit: "3a575f1" },
        ],
        fixed: [
          { text: "녹음, 다운로드 또는 모델 압축 해제 중 디스크가 가득 차면 명확하게 알려 주며, 공간을 확보한 뒤 회의 종료를 다시 시도할 수 있습니다.", commit: "4a1d213" },
          { text: "데이터 폴더를 다른 드라이브로 옮길 때 모든 내용을 복사하고 확인한 뒤에 원본을 삭제합니다.", commit: "8ede253" },
          { text: "서비스가 중지되어 중단된 회의도 자동 요약이 생성되며, 복구 카드에 회의 이름이 표시됩니다.", commit: "30f2821" },
        ],
        security: [
          { text: "내보낸 파일 이름에서 양방향 서식 문자를 제거하여 회의 제목으로 파일을 다른 파일처럼 보이게 할 수 없습니다.", commit: "f74849e" },
        ],
      },
      fr: {
        summary: "Recherche plus rapide, corrections conservées après l’affinage, disque plein signalé clairement et votre langue dès le premier démarrage.",
        what: [
          { text: "L’affinage conserve vos corrections : les remplacements sont refaits sur la transcription affinée et restent annulables.", commit: "21af5ba" },
          "Le modèle de compte rendu choisi pour une nouvelle réunion (Général, Réunion hebdomadaire, Entretien, Rétrospective) oriente désormais ses notes.",
          { text: "Les longs exports PDF sont imprimés par parties, et la progression avance après chaque partie.", commit: "aa9a7ea" },
        ],
        improved: [
          { text: "La recherche est bien plus rapide dans les grandes bibliothèques, pour les mots et les expressions de tous les alphabets.", commit: "aabebf0" },
          "Le premier démarrage parle la langue du bureau, de l’étape de langue jusqu’au menu de la zone de notification.",
          "Les nombres de résultats, d’extraits et de correspondances s’accordent au singulier et au pluriel dans chaque langue.",
          { text: "Échap ferme la liste de traduction, le panneau d’affinage, Rechercher et remplacer et la revue des notes du téléphone, et rend le focus là où vous étiez.", commit: "3a575f1" },
        ],
        fixed: [
          { text: "Un disque plein est signalé clairement pendant un enregistrement, un téléchargement ou la décompression d’un modèle ; une fois de l’espace libéré, vous pouvez de nouveau terminer la réunion.", commit: "4a1d213" },
          { text: "Déplacer les dossiers de données vers un autre disque copie et vérifie tout avant de supprimer les originaux.", commit: "8ede253" },
          { text: "Une réunion interrompue par l’arrêt du service reçoit son compte rendu automatique, et la carte de récupération affiche son nom.", commit: "30f2821" },
        ],
        security: [
          { text: "Les noms des fichiers exportés perdent les caractères de mise en forme bidirectionnelle, pour qu’un titre ne puisse pas faire passer un fichier pour un autre.", commit: "f74849e" },
        ],
      },
      de: {
        summary: "Schnellere Suche, Korrekturen, die das Verfeinern überstehen, klare Meldungen bei voller Festplatte und deine Sprache ab dem ersten Start.",
        what: [
          { text: "Das Verfeinern behält deine Korrekturen: Ersetzungen werden im verfeinerten Transkript erneut angewendet und lassen sich weiterhin rückgängig machen.", commit: "21af5ba" },
          "Die beim neuen Meeting gewählte Protokollvorlage (Allgemein, Wöchentliches Meeting, Interview, Rückblick) prägt jetzt das Besprechungsprotokoll.",
          { text: "Lange PDF-Exporte werden in Teilen gedruckt, und der Fortschritt bewegt sich nach jedem Teil.", commit: "aa9a7ea" },
        ],
        improved: [
          { text: "Die Suche ist in großen Bibliotheken deutlich schneller, für Wörter und Wortgruppen in jedem Schriftsystem.", commit: "aabebf0" },
          "Der erste Start spricht die Sprache deines Desktops, vom Sprachschritt bis zum Tray-Menü.",
          "Anzahlen von Ergebnissen, Auszügen und Treffern stehen in jeder Sprache in der richtigen Einzahl oder Mehrzahl.",
          { text: "Escape schließt die Übersetzungsliste, das Verfeinern-Popover, Suchen und Ersetzen sowie die Prüfung der Telefonnotizen und setzt den Fokus dorthin zurück, wo du warst.", commit: "3a575f1" },
        ],
        fixed: [
          { text: "Eine volle Festplatte wird beim Aufnehmen, Herunterladen oder Entpacken eines Modells klar gemeldet; ist wieder Platz frei, lässt sich das Meeting erneut beenden.", commit: "4a1d213" },
          { text: "Beim Verschieben der Datenordner auf ein anderes Laufwerk wird alles kopiert und geprüft, bevor die Originale entfernt werden.", commit: "8ede253" },
          { text: "Ein Meeting, das durch einen beendeten Dienst unterbrochen wurde, erhält seine automatische Zusammenfassung, und die Wiederherstellungskarte nennt seinen Namen.", commit: "30f2821" },
        ],
        security: [
          { text: "Exportierte Dateinamen verlieren bidirektionale Formatierungszeichen, damit ein Meetingtitel eine Datei nicht wie eine andere aussehen lassen kann.", commit: "f74849e" },
        ],
      },
      ru: {
        summary: "Более быстрый поиск, исправления, которые сохраняются после уточнения, понятные сообщения о заполненном диске и ваш язык с первого запуска.",
        what: [
          { text: "Уточнение сохраняет ваши исправления: замены заново применяются к уточнённой расшифровке, и их по-прежнему можно отменить.", commit: "21af5ba" },
          "Шаблон протокола, выбранный при создании встречи (Общие, Еженедельная встреча, Интервью, Разбор итогов), теперь определяет содержание протокола.",
          { text: "Длинные PDF печатаются частями, и прогресс продвигается после каждой части.", commit: "aa9a7ea" },
        ],
        improved: [
          { text: "Поиск в больших библиотеках стал намного быстрее — для слов и фраз в любом алфавите.", commit: "aabebf0" },
          "С первого запуска приложение говорит на языке системы — от шага выбора языка до меню в трее.",
          "Количество результатов, фрагментов и совпадений выводится в правильной форме числа на каждом языке.",
          { text: "Escape закрывает список перевода, панель уточнения, поиск и замену и просмотр заметок с телефона и возвращает фокус на прежнее место.", commit: "3a575f1" },
        ],
        fixed: [
          { text: "О заполненном диске при записи, загрузке или распаковке модели сообщается понятно; освободив место, можно снова завершить встречу.", commit: "4a1d213" },
          { text: "При переносе папок с данными на другой диск всё сначала копируется и проверяется, и только потом исходные файлы удаляются.", commit: "8ede253" },
          { text: "Встреча, прерванная остановкой службы, получает автоматический протокол, а карточка восстановления показывает её название.", commit: "30f2821" },
        ],
        security: [
          { text: "Из имён экспортируемых файлов удаляются символы двунаправленного форматирования, чтобы название встречи не могло выдать один файл за другой.", commit: "f74849e" },
        ],
      },
    },
    {
      version: "0.1.0",
      date: "2026-12-13",
      previousVersion: "",
      contributors: [],
      zh: {
        summary: "Murlex 的第一个版本：在本机录制会议、实时转写，并整理笔记与纪要。",
        what: [
          "同时录制麦克风与系统声音，本地实时转写，意外退出后可恢复录音。",
          "会议库：全文搜索（含中文与日文）、工作区、回收站。",
          "模型库：下载、校验和管理本地语音与语言模型。",
          "AI 功能：本地模型或在线服务商生成会议纪要与笔记建议，API 密钥不会写入数据库。",
          "本地 Agent 访问：命令行与 MCP，按权限读取会议、运行推理和控制录音。",
        ],
      },
      en: {
        summary: "The first Murlex release: record meetings on this computer, transcribe them live, and keep notes and summaries.",
        what: [
          "Record the microphone and the computer's sound together with live local transcription; recordings survive a crash.",
          "Meeting library: full-text search (Chinese and Japanese included), workspaces and a trash.",
          "Model library: download, verify and manage local speech and language models.",
          "AI features: meeting notes and note suggestions from a local model or an online provider; API keys are never written to the database.",
          "Local agent access: a command-line program and MCP that read meetings, run inference and control recording as permitted.",
        ],
      },
    },
  ],
};
if (typeof module === "object" && module && module.exports) module.exports = MurlexChangelog;
