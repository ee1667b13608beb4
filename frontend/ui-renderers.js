// Pure renderers of the main window: page state in, markup text out. They read shared state
// (uiData, locale, the open meeting) and change nothing but the colour palettes they are given and,
// in renderMeetingDetail, the editors they rebuild.
//
// Every text that comes from a meeting, a model, a speaker or an error goes through escapeHtml (via
// the safeHtml template) or is set as text. Markup is only ever built with safeHtml; rawHtml marks
// text that is already markup made by one of these renderers (or by a later view's renderer).

// ---------------------------------------------------------------------------------------------
// Escaping template

class SafeMarkup {
  constructor(text) {
    this.text = text;
  }

  toString() {
    return this.text;
  }
}

function safeHtmlValue(value) {
  if (value instanceof SafeMarkup) return value.text;
  if (Array.isArray(value)) return value.map(safeHtmlValue).join("");
  if (value === null || value === undefined || value === false) return "";
  return escapeHtml(value);
}

// Tagged template: every interpolated value is escaped unless it is safeHtml/rawHtml output;
// arrays are joined; null, undefined and false give nothing.
function safeHtml(strings, ...values) {
  let text = strings[0];
  for (let index = 0; index < values.length; index += 1) text += safeHtmlValue(values[index]) + strings[index + 1];
  return new SafeMarkup(text);
}

// Marks text that is already markup made by a renderer, so the template keeps it as it is.
function rawHtml(markup) {
  return markup instanceof SafeMarkup ? markup : new SafeMarkup(String(markup ?? ""));
}


const rendererAriaFlag = (value) => (value ? "true" : "false");

// ---------------------------------------------------------------------------------------------
// Icons: fixed names, fixed drawings; no outside text enters an icon.

const interfaceIconShapes = Object.freeze({
  link: '<path d="M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1"/><path d="M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1"/>',
  branch: '<circle cx="6" cy="5" r="2"/><circle cx="6" cy="19" r="2"/><circle cx="18" cy="7" r="2"/><path d="M6 7v10M18 9c0 5-6 4-11 8"/>',
  github: '<path d="M9 19c-4 1.4-4-2-6-2.5M15 21v-3.5a3 3 0 0 0-.9-2.3c3-.3 6-1.5 6-6.5a5 5 0 0 0-1.4-3.5 4.6 4.6 0 0 0-.1-3.5s-1.1-.3-3.6 1.4a12.4 12.4 0 0 0-6.5 0C6 1.4 4.9 1.7 4.9 1.7a4.6 4.6 0 0 0-.1 3.5A5 5 0 0 0 3.4 8.7c0 5 3 6.2 6 6.5a3 3 0 0 0-.9 2.3V21"/>',
  chat: '<path d="M4 5h16v11H9l-5 4z"/>',
  list: '<path d="M9 6h11M9 12h11M9 18h11"/><circle cx="4.5" cy="6" r="1"/><circle cx="4.5" cy="12" r="1"/><circle cx="4.5" cy="18" r="1"/>',
  copy: '<rect x="8" y="8" width="12" height="12" rx="2"/><path d="M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2"/>',
  laptop: '<rect x="4" y="5" width="16" height="11" rx="1.5"/><path d="M2 19h20"/>',
  notes: '<path d="M6 3h9l3 3v15H6z"/><path d="M9 9h6M9 13h6M9 17h4"/>',
  document: '<path d="M7 3h7l5 5v13H7z"/><path d="M14 3v5h5"/>',
  file: '<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4M9 12h6M9 16h6"/>',
  folder: '<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z"/>',
  microphone: '<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M9 21h6"/>',
  apple: '<path d="M12 7.5c-1.6-1-5-1.2-6.2 1.8-1.1 2.8.3 7 2.2 9 1 1 2 1.2 3 .7s1.6-.5 2.5 0 2 .3 3-.7c1-1 1.8-2.6 2.2-3.8-2-1-2.5-4-.3-5.6-1.3-1.6-4.4-2.2-6.4-1.4z"/><path d="M12 7.5c0-2 1.2-3.5 3-4"/>',
  android: '<path d="M5 17a7 7 0 0 1 14 0z"/><path d="M8.5 11 6.5 7.5M15.5 11l2-3.5M9.5 14h.01M14.5 14h.01"/>',
  "cloud-upload": '<path d="M7 18a4.5 4.5 0 0 1-.5-9A6 6 0 0 1 18 9.5a4 4 0 0 1-1 8.5"/><path d="M12 12v8M9 15l3-3 3 3"/>',
  "device-phone": '<rect x="7" y="3" width="10" height="18" rx="2"/><path d="M11 18h2"/>',
  phone: '<path d="M5 4h3l1.5 4-2 1.5a11 11 0 0 0 7 7l1.5-2 4 1.5v3a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z"/>',
  advanced: '<path d="M4 7h10M18 7h2M4 17h2M10 17h10"/><circle cx="16" cy="7" r="2"/><circle cx="8" cy="17" r="2"/>',
  // A toothed wheel, so that it never reads as the theme's sun.
  settings: '<path d="M10.3 3.6a1.7 1.7 0 0 1 3.4 0 1.7 1.7 0 0 0 2.6 1.1 1.7 1.7 0 0 1 2.4 2.4 1.7 1.7 0 0 0 1.1 2.6 1.7 1.7 0 0 1 0 3.4 1.7 1.7 0 0 0-1.1 2.6 1.7 1.7 0 0 1-2.4 2.4 1.7 1.7 0 0 0-2.6 1.1 1.7 1.7 0 0 1-3.4 0 1.7 1.7 0 0 0-2.6-1.1 1.7 1.7 0 0 1-2.4-2.4 1.7 1.7 0 0 0-1.1-2.6 1.7 1.7 0 0 1 0-3.4 1.7 1.7 0 0 0 1.1-2.6 1.7 1.7 0 0 1 2.4-2.4 1.7 1.7 0 0 0 2.6-1.1z"/><circle cx="12" cy="12" r="3"/>',
  window: '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M3 9h18"/>',
  sidebar: '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M9 4v16"/>',
  pin: '<path d="M9 3h6l-1 5 3 3v2H7v-2l3-3z"/><path d="M12 13v8"/>',
  capsule: '<rect x="3" y="8" width="18" height="8" rx="4"/><circle cx="8" cy="12" r="1.5"/>',
  close: '<path d="M6 6l12 12M18 6 6 18"/>',
  check: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  refresh: '<path d="M20 11a8 8 0 0 0-14.5-4.5L4 8M4 4v4h4M4 13a8 8 0 0 0 14.5 4.5L20 16M20 20v-4h-4"/>',
  sun: '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>',
  moon: '<path d="M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z"/>',
  minimize: '<path d="M5 12h14"/>',
  restore: '<rect x="4" y="8" width="12" height="12" rx="1.5"/><path d="M8 8V5.5A1.5 1.5 0 0 1 9.5 4h9A1.5 1.5 0 0 1 20 5.5v9a1.5 1.5 0 0 1-1.5 1.5H16"/>',
  "arrow-up": '<path d="M12 19V5M6 11l6-6 6 6"/>',
  "arrow-down": '<path d="M12 5v14M6 13l6 6 6-6"/>',
  model: '<path d="M12 3l8 4.5v9L12 21l-8-4.5v-9z"/><path d="M4 7.5 12 12l8-4.5M12 12v9"/>',
  cpu: '<rect x="6" y="6" width="12" height="12" rx="1.5"/><rect x="9.5" y="9.5" width="5" height="5"/><path d="M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4"/>',
  ai: '<path d="M11 3l1.8 5.2L18 10l-5.2 1.8L11 17l-1.8-5.2L4 10l5.2-1.8z"/><path d="M19 15v5M16.5 17.5h5"/>',
  globe: '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>',
  eye: '<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
  back: '<path d="M15 5l-7 7 7 7"/>',
  appearance: '<circle cx="12" cy="12" r="9"/><path d="M12 3v18M12 8h6.5M12 12h9M12 16h6.5"/>',
  storage: '<ellipse cx="12" cy="6" rx="8" ry="3"/><path d="M4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v5M12 8h.01"/>',
  play: '<path d="M8 5v14l11-7z"/>',
  volume: '<path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M16.5 8.5a5 5 0 0 1 0 7M19 6a8.5 8.5 0 0 1 0 12"/>',
  muted: '<path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M17 9l5 6M22 9l-5 6"/>',
  expand: '<path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5"/>',
  pause: '<path d="M9 5v14M15 5v14"/>',
  stop: '<rect x="6" y="6" width="12" height="12" rx="1.5"/>',
  record: '<circle cx="12" cy="12" r="6"/>',
  recording: '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4"/>',
  "play-circle": '<circle cx="12" cy="12" r="9"/><path d="M10 8.5v7l5.5-3.5z"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  upload: '<path d="M12 16V4M7 9l5-5 5 5M4 16v3a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-3"/>',
  search: '<circle cx="11" cy="11" r="6.5"/><path d="M16 16l4.5 4.5"/>',
  trash: '<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"/>',
  download: '<path d="M12 4v12M7 11l5 5 5-5M4 16v3a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-3"/>',
  translate: '<path d="M4 5h8M8 3v2M6 5c0 4 2.5 6.5 5 7.5M10 5c0 3-2.5 6.5-6 8M13 21l4-9 4 9M14.5 18h5"/>',
  music: '<path d="M9 18V5l11-2v13"/><circle cx="6.5" cy="18" r="2.5"/><circle cx="17.5" cy="16" r="2.5"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
  captions: '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M7 11h6M15 11h2M7 15h3M12 15h5"/>',
  waveform: '<path d="M3 12h2M7 8v8M11 5v14M15 9v6M19 11v2"/>',
  bookmark: '<path d="M6 3h12v18l-6-4-6 4z"/>',
  "checkbox-checked": '<rect x="4" y="4" width="16" height="16" rx="3"/><path d="M8 12l3 3 5-6"/>',
  checkbox: '<rect x="4" y="4" width="16" height="16" rx="3"/>',
  more: '<circle cx="6" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="18" cy="12" r="1"/>',
  warning: '<path d="M12 4 2.5 20h19z"/><path d="M12 10v4M12 17h.01"/>',
  "arrow-right": '<path d="M5 12h14M13 6l6 6-6 6"/>',
  edit: '<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>',
  person: '<circle cx="12" cy="8" r="4"/><path d="M4 20a8 8 0 0 1 16 0"/>',
  "chevron-down": '<path d="M6 9l6 6 6-6"/>',
  "chevron-up": '<path d="M6 15l6-6 6 6"/>',
  "chevron-right": '<path d="M9 6l6 6-6 6"/>',
  "split-view": '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M12 4v16"/>',
  notebook: '<rect x="5" y="3" width="14" height="18" rx="2"/><path d="M9 3v18M3 8h4M3 12h4M3 16h4"/>',
  "skip-back": '<path d="M4.5 12a8 8 0 1 0 2.4-5.7L4 9M4 4v5h5"/><text x="13" y="15.2" text-anchor="middle" font-size="7" font-family="inherit" fill="currentColor" stroke="none">15</text>',
  "skip-forward": '<path d="M19.5 12a8 8 0 1 1-2.4-5.7L20 9M20 4v5h-5"/><text x="11" y="15.2" text-anchor="middle" font-size="7" font-family="inherit" fill="currentColor" stroke="none">15</text>',
});

function interfaceIcon(name) {
  const known = Object.hasOwn(interfaceIconShapes, name) ? name : "document";
  return `<svg class="interface-icon" data-icon="${known}" viewBox="0 0 24 24" width="24" height="24" fill="none"`
    + ' stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"'
    + ` focusable="false">${interfaceIconShapes[known]}</svg>`;
}

function checkIconSvg() {
  return '<svg class="check-icon" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" focusable="false">'
    + '<path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/></svg>';
}

const rendererIcon = (name) => rawHtml(interfaceIcon(name));

// A task card's label: truncatable, with the full text as tooltip, and an optional percent.
function renderTaskProgressLabel(label, percent) {
  const value = Number(percent);
  const hasPercent = percent !== undefined && percent !== null && percent !== "" && Number.isFinite(value);
  return String(safeHtml`<span class="task-progress-label"><span class="task-progress-text" title="${label}">${label}</span>${hasPercent
    ? safeHtml`<span class="task-progress-separator" aria-hidden="true"> · </span><span class="task-progress-percent">${Math.round(value)}%</span>`
    : ""}</span>`);
}

// ---------------------------------------------------------------------------------------------
// Speakers: names, colours, avatars

function speakerNameOf(speaker) {
  if (typeof speaker === "string") return speaker;
  if (speaker && typeof speaker === "object" && speaker.name !== undefined && speaker.name !== null) return String(speaker.name);
  return "";
}

function formatSpeakerName(speaker) {
  const name = speakerNameOf(speaker);
  if (!name) return "";
  if (speaker && typeof speaker === "object" && speaker.unidentified) return t("未识别说话人");
  if (name === "local-user" || name === "Local user") return t("本地用户");
  // Diarization ids: "spk-N" (with a track prefix when the tracks are recorded apart), and the
  // other spellings a model or an imported transcript may give ("SPEAKER_02", "speaker-3", "spk_1").
  const match = /^(mic-|system-)?(?:spk|speaker)[-_ ]?(\d+)$/i.exec(name);
  if (match) {
    const key = match[1] === "mic-" ? "本地说话人 {n}" : match[1] === "system-" ? "远程说话人 {n}" : "说话人 {n}";
    return t(key).replaceAll("{n}", String(Number(match[2])));
  }
  return name;
}

// Palettes are Maps (identity → colour number); plain objects are accepted too.
function speakerPaletteGet(palette, identity) {
  if (palette instanceof Map) return palette.get(identity);
  return Object.hasOwn(palette, identity) ? palette[identity] : undefined;
}

function speakerPaletteSet(palette, identity, colour) {
  if (palette instanceof Map) palette.set(identity, colour);
  else palette[identity] = colour;
}

function speakerPaletteValues(palette) {
  return palette instanceof Map ? Array.from(palette.values()) : Object.values(palette);
}

function speakerColor(identity, palette) {
  const key = String(identity ?? "");
  let hash = 0;
  for (const character of key) hash = (Math.imul(hash, 31) + character.codePointAt(0)) >>> 0;
  const base = hash % 6;
  if (!palette || typeof palette !== "object") return base;
  const known = speakerPaletteGet(palette, key);
  if (known !== undefined) return known;
  const used = speakerPaletteValues(palette);
  let colour;
  if (used.length >= 6) {
    colour = used.length;
  } else {
    colour = base;
    for (let step = 0; step < 6; step += 1) {
      const candidate = (base + step) % 6;
      if (!used.includes(candidate)) {
        colour = candidate;
        break;
      }
    }
  }
  speakerPaletteSet(palette, key, colour);
  return colour;
}

function speakerIdentity(speaker) {
  if (typeof speaker === "string") return speaker;
  if (!speaker || typeof speaker !== "object") return "";
  return String(speaker.id || speaker.name || "");
}

function speakerAvatarMarkup(speaker, palette) {
  const identity = speakerIdentity(speaker);
  const unknown = !identity || (speaker && typeof speaker === "object" && speaker.unidentified);
  if (unknown) return safeHtml`<span class="speaker-avatar" data-speaker-color="unknown" aria-hidden="true">${rendererIcon("person")}</span>`;
  const colour = speakerColor(identity, palette);
  if (colour < 6) return safeHtml`<span class="speaker-avatar" data-speaker-color="${colour}" aria-hidden="true">${rendererIcon("person")}</span>`;
  const hue = Math.round(colour * 137.508) % 360;
  return safeHtml`<span class="speaker-avatar" data-speaker-color="${colour}" data-speaker-hue="${hue}" style="--speaker-ink: hsl(${hue} 66% 32%); --speaker-tint: hsl(${hue} 77% 90%)" aria-hidden="true">${rendererIcon("person")}</span>`;
}

function renderSpeakerAvatar(speaker, palette) {
  return String(speakerAvatarMarkup(speaker, palette));
}

function speakerMenuTrigger(speaker, palette, className = "") {
  const name = formatSpeakerName(speaker);
  const id = speaker && typeof speaker === "object" && speaker.id ? String(speaker.id) : "";
  const classes = `speaker-menu-trigger${className ? ` ${className}` : ""}`;
  const avatar = speakerAvatarMarkup(speaker, palette);
  if (!id) return String(safeHtml`<span class="${classes}">${avatar}<span class="speaker-name">${name}</span></span>`);
  return String(safeHtml`<button type="button" class="${classes}" data-speaker-menu="${id}" data-tooltip="${name}" title="${name}" aria-haspopup="menu" aria-expanded="false">${avatar}<span class="speaker-name">${name}</span></button>`);
}

// Fills a palette in the order of the given speakers (ids, else names).
function seedSpeakerPalette(palette, speakers) {
  for (const speaker of Array.isArray(speakers) ? speakers : []) {
    const identity = speakerIdentity(speaker);
    if (identity) speakerColor(identity, palette);
  }
  return palette;
}

// The live view's palette and the meeting it belongs to (cleared by the live view when another
// meeting becomes live).
let liveSpeakerPalette = new Map();
let liveSpeakerPaletteMeetingId = null;

function resetLiveSpeakerPalette(meetingId, speakers) {
  liveSpeakerPalette = new Map();
  liveSpeakerPaletteMeetingId = meetingId ?? null;
  seedSpeakerPalette(liveSpeakerPalette, speakers);
  return liveSpeakerPalette;
}

// ---------------------------------------------------------------------------------------------
// Transcript rows

const captionSignalLabels = Object.freeze({ Number: "数字", Date: "日期", Question: "问题" });

function detectCaptionSignals(text) {
  const value = String(text ?? "");
  const signals = [];
  if (/[0-9]/.test(value)) signals.push("Number");
  if (/[0-9]{1,4}[年/.-][0-9]{1,2}(?:[月/.-][0-9]{1,2})?/.test(value) || /周[一二三四五六日天]/.test(value)) signals.push("Date");
  if (/[?？]|为什么|怎么|是否/.test(value)) signals.push("Question");
  return signals;
}

function correctedTranscriptMarkup(text, word) {
  const value = String(text ?? "");
  const needle = String(word ?? "");
  if (!needle) return safeHtml`${value}`;
  const parts = [];
  let from = 0;
  for (const at of textMatchOffsets(value, needle)) {
    parts.push(value.slice(from, at), safeHtml`<mark class="saved-correction">${needle}</mark>`);
    from = at + needle.length;
  }
  parts.push(value.slice(from));
  return safeHtml`${parts}`;
}

function renderCorrectedTranscript(text, word) {
  return String(correctedTranscriptMarkup(text, word));
}

const SEGMENT_TEXT_LIMIT = 4000;

function transcriptSegmentTool(action, iconName, label, contextId, extra = {}) {
  return safeHtml`<button type="button" class="segment-tool" data-segment-action="${action}" data-segment-id="${contextId}" data-tooltip="${label}" aria-label="${label}"${extra.pressed !== undefined ? safeHtml` aria-pressed="${rendererAriaFlag(extra.pressed)}"` : ""}${extra.busy ? safeHtml` aria-busy="true"` : ""}${extra.disabled ? safeHtml` disabled` : ""}>${rendererIcon(iconName)}</button>`;
}

function syncDetailCauseRail(reading, tab) {
  const rail = reading && reading.querySelector(".detail-cause-rail");
  if (rail) rail.hidden = tab !== "summary";
}

function renderTranscriptSegment(entry) {
  const row = entry && typeof entry === "object" ? entry : {};
  const live = Boolean(row.live);
  const speaker = row.speaker && typeof row.speaker === "object" ? row.speaker : (typeof row.speaker === "string" ? { name: row.speaker } : {});
  const showSpeaker = row.showSpeaker !== false;
  const palette = row.palette !== undefined ? row.palette : (live ? liveSpeakerPalette : null);
  const segmentId = row.segmentId !== undefined && row.segmentId !== null && row.segmentId !== "" ? String(row.segmentId) : "";
  const contextId = segmentId || (speaker.segmentId ? String(speaker.segmentId) : "");
  const start = Number(row.startSeconds);
  const end = Number(row.endSeconds);
  const timed = row.startSeconds !== undefined && row.startSeconds !== null && row.endSeconds !== undefined && row.endSeconds !== null
    && Number.isFinite(start) && Number.isFinite(end);
  const editing = Boolean(row.textEditable && segmentId);
  const text = String(row.text ?? "");

  const overlapNames = Array.isArray(speaker.overlapNames) ? speaker.overlapNames.map(formatSpeakerName).filter(Boolean) : [];
  const overlap = showSpeaker && overlapNames.length
    ? safeHtml`<span class="segment-overlap"><span class="segment-overlap-label">${t("重叠语音")}</span> <span class="segment-overlap-names">${overlapNames.join("、")}</span></span>`
    : "";

  let signals = "";
  if (showSpeaker && !editing) {
    const names = detectCaptionSignals(text).map((key) => t(captionSignalLabels[key]));
    if (names.length) signals = safeHtml`<span class="segment-signals" role="note" aria-label="${names.join("、")}">${names.join(" · ")}</span>`;
  }

  let translation = "";
  if (row.translation) {
    if (row.translationStale) {
      translation = safeHtml`<p class="segment-translation is-stale">${t("译文 · 需要更新")}</p>`;
    } else {
      const label = editing ? (row.textModified ? t("译文（未更新）") : t("翻译")) : "";
      translation = safeHtml`<p class="segment-translation">${label ? safeHtml`<span class="segment-translation-label">${label}</span> ` : ""}<span class="segment-translation-text" dir="auto">${row.translation}</span></p>`;
    }
  }

  let body;
  if (editing) {
    const errorText = row.textError ? String(row.textError) : "";
    const errorId = `segment-error-${segmentId}`;
    body = safeHtml`<div class="segment-body is-editing"><textarea class="segment-text-field" data-segment-field="${segmentId}" dir="auto" rows="1" maxlength="${SEGMENT_TEXT_LIMIT}" aria-label="${t("字幕文本")}"${row.textSaving ? safeHtml` disabled` : ""}${errorText ? safeHtml` aria-invalid="true" aria-describedby="${errorId}"` : ""}>${text}</textarea>${errorText ? safeHtml`<p class="segment-field-error" id="${errorId}" role="alert">${errorText}</p>` : ""}${row.textModified ? safeHtml`<span class="segment-modified">${t("已修改")}</span>` : ""}${translation}</div>`;
  } else {
    body = safeHtml`<div class="segment-body">${row.userEdited ? safeHtml`<span class="segment-modified">${t("已修改")}</span>` : ""}<p class="segment-text" dir="auto">${correctedTranscriptMarkup(text, row.replacementHighlight)}</p>${translation}</div>`;
  }

  const tools = [];
  if (contextId && !editing) {
    if (!live && segmentId && timed && end > start) tools.push(transcriptSegmentTool("play", "play", t("播放"), contextId, { pressed: false }));
    if (!live && segmentId && row.translationAvailable !== false) {
      tools.push(row.translationPending
        ? transcriptSegmentTool("translate", "translate", t("正在翻译字幕"), contextId, { busy: true, disabled: true })
        : transcriptSegmentTool("translate", "translate", t("翻译"), contextId));
    }
    if (live || !showSpeaker) tools.push(transcriptSegmentTool("edit", "edit", t("编辑"), contextId));
    if (!row.historical) tools.push(transcriptSegmentTool("speaker", "person", t("指定说话人"), contextId));
    tools.push(transcriptSegmentTool("note", "notes", t("添加到笔记"), contextId));
    tools.push(transcriptSegmentTool("highlight", "bookmark", t("标记重点"), contextId));
    if (!row.historical) tools.push(transcriptSegmentTool("profile", "waveform", t("添加到声纹"), contextId));
    tools.push(transcriptSegmentTool("more", "more", t("更多"), contextId));
  }

  let identity = "";
  if (live) {
    const name = showSpeaker ? formatSpeakerName(speaker) : "";
    const avatar = showSpeaker ? speakerAvatarMarkup(speaker, palette) : safeHtml`<span class="speaker-avatar is-blank" aria-hidden="true"></span>`;
    const label = name || (speaker && speaker.unnamedLabel ? String(speaker.unnamedLabel) : t("说话人"));
    identity = contextId
      ? safeHtml`${avatar}<button type="button" class="segment-speaker" data-segment-speaker="${contextId}" data-speaker-id="${speaker.id || ""}" data-tooltip="${t("指定说话人")}" aria-label="${t("指定说话人")} · ${label}">${label}</button>`
      : safeHtml`${avatar}<span class="segment-speaker">${label}</span>`;
  } else if (showSpeaker && formatSpeakerName(speaker)) {
    identity = rawHtml(speakerMenuTrigger(speaker, palette, "segment-speaker-trigger"));
  }

  const classes = ["transcript-segment", live ? "is-live" : "is-saved", row.historical ? "is-historical" : "", editing ? "is-editing" : ""]
    .filter(Boolean).join(" ");
  return String(safeHtml`<article class="${classes}"${markdownTextDirection(text) === "rtl" ? safeHtml` dir="rtl"` : ""}${contextId ? safeHtml` data-segment-id="${contextId}"` : ""}${timed ? safeHtml` data-start="${start}" data-end="${end}"` : ""} data-tool-count="${tools.length + 1}" style="--segment-tool-count: ${tools.length + 1}"><div class="segment-meta"><span class="segment-time">${row.time ?? ""}</span><span class="segment-identity">${identity}</span>${live ? overlap : ""}${signals}</div>${live ? "" : (overlap ? safeHtml`<div class="segment-overlap-line">${overlap}</div>` : "")}${body}${row.backlinks ? safeHtml`<div class="segment-backlinks">${rawHtml(row.backlinks)}</div>` : ""}${tools.length ? safeHtml`<div class="segment-tools">${tools}</div>` : ""}</article>`);
}

// ---------------------------------------------------------------------------------------------
// Library rows

// Rename state of the row being renamed: the library keeps it as pendingMeetingRename when loaded.
function meetingRenameFor(index) {
  if (editingMeetingIndex === null || editingMeetingIndex !== index) return null;
  const pending = typeof pendingMeetingRename !== "undefined" ? pendingMeetingRename : null;
  return pending && typeof pending === "object" ? pending : { title: "", saving: false, error: "" };
}

function phoneSourceLabel(tags) {
  const list = Array.isArray(tags) ? tags : [];
  if (!list.includes("手机录音")) return "";
  return list.includes("手机麦克风") ? t("手机麦克风") : t("手机录音");
}

function renderNavigationMeeting(item, index, options = {}) {
  const meeting = item && typeof item === "object" ? item : {};
  const id = meeting.id ? String(meeting.id) : "";
  const key = id || String(index);
  const title = String(meeting.title ?? "");
  const rename = options.rename !== undefined ? options.rename : meetingRenameFor(index);
  const status = meeting.status && typeof meeting.status === "object" ? meeting.status : {};
  const statusLabel = status.label ? t(String(status.label)) : "";
  const phone = phoneSourceLabel(meeting.tags);
  const paused = status.paused === true || status.label === "已暂停" || status.label === "Paused";
  const recording = !paused && meeting.statusCode === "recording";
  const processing = status.tone === "processing";
  const label = [title, phone, statusLabel].filter(Boolean).join(" · ");
  const draggable = !meeting.deleted && Boolean(id) && !rename;
  const selected = Boolean(options.selected);

  let heading;
  if (rename) {
    const saving = Boolean(rename.saving);
    const statusText = saving ? t("正在保存…")
      : rename.error ? `${t("重命名失败，已保留你的修改")} · ${rename.error}` : "";
    const value = rename.title !== undefined && rename.title !== null ? rename.title : title;
    heading = safeHtml`<form class="meeting-rename-form" data-meeting-rename="${key}" novalidate><input class="meeting-rename-input" type="text" name="title" value="${value}" maxlength="120" required aria-label="${t("会议标题")}" data-tooltip="${t("按 Enter 保存 · 按 Esc 取消")}" title="${t("按 Enter 保存 · 按 Esc 取消")}"${saving ? safeHtml` disabled` : ""}><button type="submit" class="ui-button ui-button-primary" data-rename-save${saving ? safeHtml` disabled` : ""}>${t("保存")}</button><button type="button" class="ui-button" data-rename-cancel${saving ? safeHtml` disabled` : ""}>${t("取消")}</button><span class="meeting-rename-status" role="status">${statusText}</span></form>`;
  } else {
    heading = safeHtml`<span class="meeting-row-title">${title}</span>${phone ? safeHtml`<span class="meeting-phone-badge">${rendererIcon("device-phone")}${phone}</span>` : ""}`;
  }

  const dot = !rename && (paused || recording || processing)
    ? safeHtml`<span class="meeting-signal-dot${paused ? " is-paused" : recording ? " is-recording" : ""}" aria-hidden="true"></span>`
    : "";

  // Lists draw rows without their menu and build it with renderNavigationMeetingMenu when it opens.
  const menu = options.menu === false ? "" : rawHtml(renderNavigationMeetingMenu(meeting, index));

  return String(safeHtml`<div class="meeting-row${meeting.deleted ? " is-deleted" : ""}${selected ? " is-selected" : ""}" role="listitem" data-index="${index}" data-selection-key="${key}"${id ? safeHtml` data-meeting-id="${id}"` : ""} tabindex="0" aria-label="${label}" aria-selected="${rendererAriaFlag(selected)}"${draggable ? safeHtml` draggable="true"` : ""}><input type="checkbox" class="meeting-row-check" data-meeting-select="${key}" aria-label="${t("选择")} · ${title}"${selected ? safeHtml` checked` : ""}>${dot}<div class="meeting-row-heading">${heading}</div>${meeting.meta ? safeHtml`<span class="meeting-row-meta">${meeting.meta}</span>` : ""}<div class="meeting-row-actions"><button type="button" class="icon-button meeting-row-more" data-meeting-menu="${key}" aria-haspopup="menu" aria-expanded="false" aria-label="${t("更多操作")}" data-tooltip="${t("更多操作")}"></button>${menu}</div></div>`);
}

// The row menu of one meeting: rename, move, open in folder, export and delete (no delete while it
// is processing), or restore and delete permanently in the trash; the title as caption.
function renderNavigationMeetingMenu(item, index) {
  const meeting = item && typeof item === "object" ? item : {};
  const key = meeting.id ? String(meeting.id) : String(index);
  const title = String(meeting.title ?? "");
  const status = meeting.status && typeof meeting.status === "object" ? meeting.status : {};
  const processing = status.tone === "processing";
  const menuItems = meeting.deleted
    ? [["restore", "恢复", "refresh", false], ["purge", "永久删除", "trash", true]]
    : [
      ["rename", "重命名", "edit", false],
      ["move", "移动到工作区", "folder", false],
      ["open-folder", "在文件夹中显示", "folder", false],
      ["export", "导出", "upload", false],
      ...(processing ? [] : [["delete", "删除", "trash", true]]),
    ];
  const workspaceModule = typeof window.renderWorkspaceNavigation === "function";
  return String(safeHtml`<div class="ui-menu meeting-row-menu" role="menu" data-meeting-menu-for="${key}" hidden><div class="ui-menu-caption">${title}</div>${menuItems.map(([action, text, iconName, danger]) => safeHtml`<button type="button" role="menuitem" class="ui-menu-item${danger ? " is-danger" : ""}" data-meeting-action="${action}" data-meeting-key="${key}">${rendererIcon(iconName)}<span>${t(text)}</span>${action === "move" && workspaceModule ? rendererIcon("chevron-right") : ""}</button>`)}</div>`);
}

// ---------------------------------------------------------------------------------------------
// Save state badge

function saveStateMarkup(state) {
  const known = { dirty: "已修改 · 未保存", saving: "正在保存…", failed: "保存失败，已保留修改" };
  const name = Object.hasOwn(known, state) ? state : "saved";
  const text = name === "saved" ? t("已保存") : t(known[name]);
  const mark = name === "saved" ? rawHtml(checkIconSvg()) : name === "failed" ? safeHtml`<span class="save-state-mark" aria-hidden="true">!</span>` : "";
  return safeHtml`<span class="save-state" data-save-state="${name}" role="status" aria-live="polite">${mark}<span class="save-state-text">${text}</span></span>`;
}

function renderSaveState(state) {
  return String(saveStateMarkup(state));
}

// ---------------------------------------------------------------------------------------------
// Markdown subset (read-only rendering of notes and summaries)

const NOTE_IMAGE_ID_PATTERN = "[0-9a-f-]{36}";
const NOTE_IMAGE_FILE_PATTERN = "[0-9a-f-]{36}\\.(?:png|jpg|jpeg|gif|webp)";
const noteImageStoredPattern = new RegExp(`^murlex-note://(${NOTE_IMAGE_ID_PATTERN})/(${NOTE_IMAGE_FILE_PATTERN})$`, "i");
const noteImageDisplayPattern = new RegExp(`^http://murlex-note\\.localhost/(${NOTE_IMAGE_ID_PATTERN})/(${NOTE_IMAGE_FILE_PATTERN})$`, "i");

function noteImageMarkdownUrl(url) {
  const text = String(url ?? "");
  const match = noteImageDisplayPattern.exec(text);
  return match ? `murlex-note://${match[1]}/${match[2]}` : text;
}

function noteImagesUseDisplayOrigin() {
  return Boolean(window.murlex && window.murlex.platform === "win32");
}

function sanitizeUrl(url) {
  const stored = noteImageMarkdownUrl(String(url ?? "").trim());
  const image = noteImageStoredPattern.exec(stored);
  if (image) return noteImagesUseDisplayOrigin() ? `http://murlex-note.localhost/${image[1]}/${image[2]}` : stored;
  if (/^(?:https?:|mailto:|data:image\/)/i.test(stored)) return stored;
  return "#";
}

// Links never take a data address: a "data:" document opened from a link (an SVG, say) can run
// script. Images may, since an image is never run as a document.
function sanitizeLinkUrl(url) {
  const safe = sanitizeUrl(url);
  return /^data:/i.test(safe) ? "#" : safe;
}

function summaryTimeSeconds(text) {
  const match = /^(\d{1,3}):(\d{1,3})(?::(\d{1,3}))?$/.exec(text);
  if (!match) return null;
  const [first, second, third] = [match[1], match[2], match[3]].map((part) => (part === undefined ? undefined : Number(part)));
  if (third === undefined) return second < 60 ? first * 60 + second : null;
  return second < 60 && third < 60 ? first * 3600 + second * 60 + third : null;
}

// A bracketed time reference of a summary: every part a valid time, else null.
function summaryTimeReference(content) {
  if (!/[0-9]/.test(content)) return null;
  const parts = content.split(/[·,，–—-]/).map((part) => part.trim());
  const seconds = parts.map(summaryTimeSeconds);
  if (seconds.some((value) => value === null)) return null;
  return parts.map((text, index) => ({ text, seconds: seconds[index] }));
}

const markdownInlinePatterns = [
  ["image", /!\[([^\]\n]*)\]\(([^)\s]*)\)/y],
  // Link texts may hold one level of brackets, so a bracketed time inside a link stays link text.
  ["link", /\[((?:[^[\]\n]|\[[^[\]\n]*\])+)\]\(([^)\s]*)\)/y],
  ["time", /\[([0-9:·,，\-–— ]+)\]|〔([0-9:·,，\-–— ]+)〕/y],
  ["code", /`([^`\n]+)`/y],
  ["strong", /\*\*([^*\n]+)\*\*/y],
  ["em", /\*([^*\n]+)\*/y],
];

function markdownInline(source, options = {}) {
  const text = String(source ?? "");
  const out = [];
  let plain = "";
  let position = 0;
  while (position < text.length) {
    const character = text[position];
    let matched = null;
    if ("![`*〔".includes(character)) {
      for (const [kind, pattern] of markdownInlinePatterns) {
        if (kind === "time" && !options.times) continue;
        pattern.lastIndex = position;
        const match = pattern.exec(text);
        if (!match) continue;
        if (kind === "time" && !summaryTimeReference(match[1] ?? match[2])) continue;
        matched = [kind, match];
        break;
      }
    }
    if (!matched) {
      plain += character;
      position += 1;
      continue;
    }
    if (plain) out.push(plain);
    plain = "";
    const [kind, match] = matched;
    position += match[0].length;
    if (kind === "image") {
      out.push(safeHtml`<img src="${sanitizeUrl(match[2])}" alt="${match[1]}" loading="lazy">`);
    } else if (kind === "link") {
      out.push(safeHtml`<a href="${sanitizeLinkUrl(match[2])}" target="_blank" rel="noopener noreferrer">${markdownInline(match[1], { ...options, times: false })}</a>`);
    } else if (kind === "time") {
      const open = match[1] !== undefined ? "[" : "〔";
      const close = match[1] !== undefined ? "]" : "〕";
      const parts = summaryTimeReference(match[1] ?? match[2]);
      out.push(safeHtml`<span class="summary-time-reference">${open}${parts.map((part, index) => safeHtml`${index ? " – " : ""}<button type="button" class="summary-time" data-seek-seconds="${part.seconds}" data-tooltip="${t("播放")}" aria-label="${t("播放")} ${part.text}">${part.text}</button>`)}${close}</span>`);
    } else if (kind === "code") {
      out.push(safeHtml`<code>${match[1]}</code>`);
    } else if (kind === "strong") {
      out.push(safeHtml`<strong>${markdownInline(match[1], options)}</strong>`);
    } else {
      out.push(safeHtml`<em>${markdownInline(match[1], options)}</em>`);
    }
  }
  if (plain) out.push(plain);
  return safeHtml`${out}`;
}

function summarySourceCitation(sources, line) {
  if (!sources) return "";
  const markup = sources instanceof Map ? sources.get(line) : (Object.hasOwn(sources, line) ? sources[line] : undefined);
  return markup ? rawHtml(markup) : "";
}

const MARKDOWN_HIGHLIGHT_LINE = /^> \[([^\]]*)\]\(#murlex-highlight-(\d+)\)\s?(.*)$/;
const MARKDOWN_FENCE_OPEN = /^\s*(`{3,}|~{3,})[^`~]*$/;
const MARKDOWN_HEADING_LINE = /^(#{1,6})\s+(.*)$/;
const MARKDOWN_RULE_LINE = /^(?:---|\*\*\*|___)\s*$/;
const MARKDOWN_TASK_LINE = /^[-*]\s*\[([ xX])\]\s?(.*)$/;
const MARKDOWN_LIST_LINE = /^(\s*)([-*]|\d+\.)\s+(.*)$/;

function highlightLineParts(line) {
  const match = MARKDOWN_HIGHLIGHT_LINE.exec(line);
  if (!match) return null;
  const milliseconds = Number(match[2]);
  if (!Number.isSafeInteger(milliseconds)) return null;
  return { milliseconds, text: match[3] };
}

function highlightBlockMarkup(milliseconds, text) {
  const time = formatMeetingTime(milliseconds);
  const jump = t("跳转到 {time}").replaceAll("{time}", time);
  return safeHtml`<div class="note-highlight" data-highlight-ms="${milliseconds}" contenteditable="false">${rendererIcon("bookmark")}<button type="button" class="note-highlight-seek note-highlight-control" data-highlight-seek="${milliseconds}" data-tooltip="${jump}" aria-label="${jump}">${time}</button><span class="note-highlight-preview">${text}</span><button type="button" class="note-highlight-toggle note-highlight-control" aria-expanded="false" data-tooltip="${t("展开")}" aria-label="${t("展开")}">${rendererIcon("chevron-down")}</button><div class="note-highlight-body" hidden>${text}</div></div>`;
}

function markdownBeginsBlock(line) {
  return MARKDOWN_FENCE_OPEN.test(line) || MARKDOWN_HEADING_LINE.test(line) || line.startsWith("|") || MARKDOWN_RULE_LINE.test(line)
    || line.startsWith(">") || MARKDOWN_TASK_LINE.test(line) || MARKDOWN_LIST_LINE.test(line);
}

// The direction a list or table takes from the first letter of its first item's text: "rtl" for the
// right-to-left scripts, "ltr" for any other letter, "auto" without letters. (dir="auto" on the list
// itself would not do: it ignores its items, which carry their own dir.)
const RIGHT_TO_LEFT_LETTER = /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Adlam}]/u;
function markdownTextDirection(text) {
  const letter = /\p{L}/u.exec(String(text ?? ""));
  if (!letter) return "auto";
  return RIGHT_TO_LEFT_LETTER.test(letter[0]) ? "rtl" : "ltr";
}

// Every text block carries dir="auto": a right-to-left summary or note reads right to left block by
// block, and a left-to-right line inside it keeps its own direction.
function renderMarkdown(markdown, summarySources) {
  const lines = String(markdown ?? "").replace(/\r/g, "").split("\n");
  const sources = summarySources && typeof summarySources === "object" ? summarySources : null;
  const inline = (text) => markdownInline(text, { times: Boolean(sources) });
  const blocks = [];
  let index = 0;

  const parseList = (indent, ordered) => {
    const items = [];
    const first = MARKDOWN_LIST_LINE.exec(lines[index]);
    const direction = markdownTextDirection(first ? first[3] : "");
    while (index < lines.length) {
      const match = MARKDOWN_LIST_LINE.exec(lines[index]);
      if (!match || MARKDOWN_TASK_LINE.test(lines[index])) break;
      const depth = match[1].replace(/\t/g, "  ").length;
      const isOrdered = /\d/.test(match[2]);
      if (depth !== indent || isOrdered !== ordered) break;
      const line = lines[index];
      index += 1;
      const nested = [];
      while (index < lines.length) {
        const next = MARKDOWN_LIST_LINE.exec(lines[index]);
        if (!next || MARKDOWN_TASK_LINE.test(lines[index])) break;
        const nextDepth = next[1].replace(/\t/g, "  ").length;
        if (nextDepth <= indent) break;
        nested.push(parseList(nextDepth, /\d/.test(next[2])));
      }
      items.push(safeHtml`<li dir="auto">${inline(match[3])}${summarySourceCitation(sources, line)}${nested}</li>`);
    }
    return ordered ? safeHtml`<ol dir="${direction}">${items}</ol>` : safeHtml`<ul dir="${direction}">${items}</ul>`;
  };

  while (index < lines.length) {
    const line = lines[index];
    if (!line.trim()) {
      index += 1;
      continue;
    }
    const fence = MARKDOWN_FENCE_OPEN.exec(line);
    if (fence) {
      const marker = fence[1];
      const closing = new RegExp(`^\\s*${marker[0] === "`" ? "`" : "~"}{${marker.length},}\\s*$`);
      const body = [];
      index += 1;
      while (index < lines.length && !closing.test(lines[index])) body.push(lines[index++]);
      index += 1;
      blocks.push(safeHtml`<pre><code>${body.join("\n")}</code></pre>`);
      continue;
    }
    const highlight = highlightLineParts(line);
    if (highlight) {
      blocks.push(highlightBlockMarkup(highlight.milliseconds, highlight.text));
      index += 1;
      continue;
    }
    const heading = MARKDOWN_HEADING_LINE.exec(line);
    if (heading) {
      const level = heading[1].length;
      blocks.push(safeHtml`<h${level} dir="auto">${inline(heading[2])}${summarySourceCitation(sources, line)}</h${level}>`);
      index += 1;
      continue;
    }
    if (line.startsWith("|")) {
      const rows = [];
      while (index < lines.length && lines[index].startsWith("|")) {
        const raw = lines[index++];
        const inner = raw.trim().replace(/^\|/, "").replace(/\|$/, "");
        const cells = inner.split("|").map((cell) => cell.trim());
        if (cells.every((cell) => /^:?-{3,}:?$/.test(cell))) continue;
        rows.push({ raw, cells });
      }
      const rowMarkup = (row, tag) => safeHtml`<tr>${row.cells.map((cell, cellIndex) => safeHtml`<${tag} dir="auto">${inline(cell)}${cellIndex === row.cells.length - 1 ? summarySourceCitation(sources, row.raw) : ""}</${tag}>`)}</tr>`;
      if (rows.length) {
        const [head, ...bodyRows] = rows;
        blocks.push(safeHtml`<table dir="${markdownTextDirection(rows.map((row) => row.cells.join(" ")).join(" "))}"><thead>${rowMarkup(head, "th")}</thead><tbody>${bodyRows.map((row) => rowMarkup(row, "td"))}</tbody></table>`);
      }
      continue;
    }
    if (MARKDOWN_RULE_LINE.test(line)) {
      blocks.push(safeHtml`<hr>`);
      index += 1;
      continue;
    }
    if (line.startsWith(">")) {
      const quoted = [];
      while (index < lines.length && lines[index].startsWith(">") && !highlightLineParts(lines[index])) {
        const raw = lines[index++];
        quoted.push(safeHtml`${inline(raw.replace(/^> ?/, ""))}${summarySourceCitation(sources, raw)}`);
      }
      blocks.push(safeHtml`<blockquote dir="auto">${quoted.map((part, partIndex) => safeHtml`${partIndex ? safeHtml`<br>` : ""}${part}`)}</blockquote>`);
      continue;
    }
    if (MARKDOWN_TASK_LINE.test(line)) {
      const items = [];
      while (index < lines.length && MARKDOWN_TASK_LINE.test(lines[index])) {
        const raw = lines[index++];
        const [, mark, text] = MARKDOWN_TASK_LINE.exec(raw);
        const checked = mark === "x" || mark === "X";
        items.push(safeHtml`<li class="task-item" dir="auto"><input type="checkbox" disabled${checked ? safeHtml` checked` : ""}> ${inline(text)}${summarySourceCitation(sources, raw)}</li>`);
      }
      blocks.push(safeHtml`<ul class="task-list" dir="${markdownTextDirection(MARKDOWN_TASK_LINE.exec(line)[2])}">${items}</ul>`);
      continue;
    }
    const list = MARKDOWN_LIST_LINE.exec(line);
    if (list) {
      blocks.push(parseList(list[1].replace(/\t/g, "  ").length, /\d/.test(list[2])));
      continue;
    }
    const paragraph = [line];
    index += 1;
    while (index < lines.length && lines[index].trim() && !markdownBeginsBlock(lines[index])) paragraph.push(lines[index++]);
    const parts = paragraph.map((raw) => safeHtml`${inline(raw.trim())}${summarySourceCitation(sources, raw)}`);
    blocks.push(safeHtml`<p dir="auto">${parts.map((part, partIndex) => safeHtml`${partIndex ? " " : ""}${part}`)}</p>`);
  }
  return String(safeHtml`${blocks}`);
}

// ---------------------------------------------------------------------------------------------
// Summary document

function cleanSummaryMarkdown(markdown) {
  const text = String(markdown ?? "").trim();
  const match = /(^|\n)#{1,6}[ \t]/.exec(text);
  if (!match) return text;
  const at = match.index + match[1].length;
  return at > 0 ? text.slice(at) : text;
}

function summaryDocumentSections(markdown) {
  const lines = cleanSummaryMarkdown(markdown).replace(/\r/g, "").split("\n");
  const sections = [];
  let current = null;
  for (const line of lines) {
    const heading = /^(#{1,3})[ \t]+(.*)$/.exec(line);
    if (heading) {
      current = { id: String(sections.length), title: heading[2].trim(), level: heading[1].length, heading: line, lines: [] };
      sections.push(current);
      continue;
    }
    if (!current) {
      if (!line.trim()) continue;
      current = { id: "0", title: t("会议纪要"), level: 2, heading: "", lines: [] };
      sections.push(current);
    }
    current.lines.push(line);
  }
  return sections;
}

function summaryDocumentMarkup(markdown, summarySources) {
  const sources = summarySources && typeof summarySources === "object" ? summarySources : null;
  const sections = summaryDocumentSections(markdown).map((section) => {
    const level = section.level;
    const titleId = `summary-section-${section.id}`;
    return safeHtml`<section class="summary-section" data-summary-section="${section.id}" tabindex="0" aria-labelledby="${titleId}"><h${level} class="summary-section-title" id="${titleId}" dir="auto">${markdownInline(section.title, { times: Boolean(sources) })}${section.heading ? summarySourceCitation(sources, section.heading) : ""}</h${level}>${rawHtml(renderMarkdown(section.lines.join("\n"), sources))}</section>`;
  });
  return safeHtml`<div class="summary-document" data-summary-sectioned>${sections}</div>`;
}

function renderSummaryDocument(markdown, summarySources) {
  return String(summaryDocumentMarkup(markdown, summarySources));
}

function summaryProgressText(progress) {
  const record = progress && typeof progress === "object" ? progress : {};
  switch (record.stage) {
    case "summary.verifying": return t("正在核对来源");
    case "summary.saving": return t("正在保存…");
    case "summary.assembling": return t("正在组装纪要");
    case "summary.extracting": {
      const total = Number(record.parts_total);
      const known = record.parts_total !== undefined && record.parts_total !== null && Number.isFinite(total) && total > 0;
      return known ? `${t("正在提取要点")} · ${Number(record.parts_done) || 0}/${total}` : t("正在提取要点");
    }
    case "summary.prepare": return t("准备中");
    default: return t("正在生成会议纪要");
  }
}

function renderSummaryProgressBody(progress) {
  const record = progress && typeof progress === "object" ? progress : {};
  const points = Array.isArray(record.preview) ? record.preview.filter((point) => String(point ?? "").trim()) : [];
  if (!points.length || record.draft_summary || record.stage === "summary.verifying") return "";
  return String(safeHtml`<div class="summary-preliminary"><h3 class="summary-preliminary-title">${t("初步要点")}</h3><ul>${points.map((point) => safeHtml`<li>${point}</li>`)}</ul></div>`);
}

function participantsMarkup(participants, palette) {
  const list = Array.isArray(participants) ? participants : [];
  if (!list.length) return "";
  const shown = list.slice(0, 3);
  const rest = list.length - shown.length;
  return safeHtml`<div class="summary-participants"><button type="button" class="participants-toggle" data-participants-toggle aria-expanded="false" aria-haspopup="true"><span class="participants-label">${t("参会人")} (${list.length})</span><span class="participants-avatars">${shown.map((speaker) => speakerAvatarMarkup(speaker, palette))}${rest > 0 ? safeHtml`<span class="participants-more">+${rest}</span>` : ""}</span></button><div class="participants-popover" role="group" aria-label="${t("参会人")}" hidden>${list.map((speaker) => rawHtml(speakerMenuTrigger(speaker, palette, "participant-trigger")))}</div></div>`;
}

function renderMeetingSummary(model) {
  const view = model && typeof model === "object" ? model : {};
  const markdown = String(view.markdown ?? "");
  const hasSummary = Boolean(markdown.trim());
  const claims = Array.isArray(view.claims) ? view.claims : [];
  const parts = [safeHtml`<div class="summary-feedback" data-summary-feedback hidden></div>`, participantsMarkup(view.participants, view.palette)];
  if (view.generating && !view.editing) parts.push(rawHtml(renderSummaryProgressBody(view.progress)));
  if (view.editing) {
    parts.push(safeHtml`<div class="inline-summary-editor" data-inline-summary-editor${view.language === "ar" ? safeHtml` dir="rtl"` : ""}></div>`);
  } else if (hasSummary) {
    const notebook = claims.length ? renderEvidenceNotebook(claims, markdown) : undefined;
    // Time references of a summary play even before its evidence map has arrived.
    parts.push(typeof notebook === "string" ? rawHtml(notebook) : summaryDocumentMarkup(markdown, view.sources || new Map()));
  } else if (view.generating) {
    // The progress body above is all there is until text arrives.
  } else if (view.waitingModels) {
    parts.push(safeHtml`<div class="summary-waiting empty-state"><h3>${t("录音已保存")}</h3><p>${t("纪要正在等待模型，模型就绪后会继续。")}</p><div class="summary-waiting-actions"><button type="button" class="ui-button" data-summary-open-models>${rendererIcon("model")}${t("模型库")}</button><button type="button" class="ui-button" data-detail-document="transcript">${rendererIcon("captions")}${t("文字稿")}</button></div></div>`);
  } else {
    parts.push(safeHtml`<div class="summary-empty empty-state"><p>${t("暂无会议纪要")}</p>${view.blocked ? "" : safeHtml`<button type="button" class="ui-button ui-button-primary" data-summary-generate>${rendererIcon("ai")}${t("生成纪要")}</button>`}</div>`);
  }
  return String(safeHtml`${parts}`);
}

// ---------------------------------------------------------------------------------------------
// Refinement and translation controls

function detailRefining(detail) {
  return detail.refineState === "refining";
}

function refinementTaskRunning(detail) {
  if (detail && detail.refinementBusy) return true;
  return Boolean(isRefinementTaskRunning());
}

function renderRefineModelRow(detail = uiData.detail) {
  const options = Array.isArray(detail.refinedModelOptions) ? detail.refinedModelOptions : [];
  if (!options.length) return "";
  return String(safeHtml`<div class="refine-field refine-model-row"><span class="refine-field-label">${t("识别模型")}</span>${rawHtml(desktopSelect("refine-model", detail.refinedModelId, options))}</div>`);
}

function refineAppliedModelSuffix(detail = uiData.detail) {
  const name = detail.refinedModelAppliedName ? String(detail.refinedModelAppliedName) : "";
  return detail.hasRefined && name ? ` · ${name}` : "";
}

function renderRefineStatus(detail = uiData.detail) {
  if (detailRefining(detail)) return "";
  const pending = Boolean(detail.translationPending);
  const languages = MurlexI18n.languageOptions(locale, t).slice(1);
  const translate = safeHtml`<div class="detail-translate"><button type="button" class="ui-button detail-translate-toggle" data-detail-translate-toggle aria-haspopup="listbox" aria-expanded="false"${pending ? safeHtml` disabled aria-busy="true"` : ""}>${rendererIcon("translate")}${t("翻译")}</button><div class="ui-menu detail-translate-list" role="listbox" hidden>${languages.map((option) => safeHtml`<button type="button" role="option" class="ui-menu-item" data-detail-translate="${option.value}" aria-selected="${rendererAriaFlag(detail.translationTarget === option.value)}"${pending ? safeHtml` disabled` : ""}>${option.label}</button>`)}</div></div>`;
  if (refinementTaskRunning(detail)) {
    return String(safeHtml`${translate}<span class="refine-busy-status" role="status">${t("error.tasks.running")}</span>`);
  }
  const action = detail.hasRefined ? t("重新精修") : t("开始精修");
  const participants = Number(detail.numSpeakers);
  const count = Number.isInteger(participants) && participants > 0 ? String(participants) : "";
  return String(safeHtml`${translate}<div class="detail-refine"><button type="button" class="ui-button detail-refine-toggle" data-detail-refine-toggle aria-haspopup="dialog" aria-expanded="false">${rendererIcon("ai")}${action}</button><div class="ui-menu detail-refine-menu" role="dialog" aria-label="${t("精修")}" hidden><h3 class="refine-menu-title">${t("精修")}</h3><div class="refine-field"><span class="refine-field-label">${t("会议语言")}</span>${rawHtml(desktopSelect("refine-language", detail.language || "auto", MurlexI18n.languageOptions(locale, t, true)))}</div><div class="refine-model-slot">${rawHtml(renderRefineModelRow(detail))}</div><label class="refine-field"><span class="refine-field-label">${t("参会人数")}</span><input type="number" name="refine-speakers" min="1" step="1" inputmode="numeric" placeholder="${t("留空则自动识别")}" value="${count}"></label><button type="button" class="ui-button ui-button-primary" data-detail-refine-start>${action}</button></div></div>`);
}

// ---------------------------------------------------------------------------------------------
// Detail rows, filter chip and tab bar

function detailTranscriptEntries(detail = uiData.detail) {
  const list = (value) => (Array.isArray(value) ? value : []);
  if (detail.transcriptEditing) return list(detail.transcriptEditEntries);
  if (detail.hasRefined && list(detail.refinedTranscript).length && detail.transcriptVersion === "refined") return list(detail.refinedTranscript);
  if (detail.transcriptVersion === "original") return list(detail.originalTranscript);
  return list(detail.transcript);
}

function renderTranscriptSpeakerFilter(detail = uiData.detail, rows = detailTranscriptEntries(detail)) {
  const id = detail.transcriptSpeaker ? String(detail.transcriptSpeaker) : "";
  if (!id) return "";
  const row = rows.find((entry) => entry && entry.speaker && String(entry.speaker.id) === id);
  const name = formatSpeakerName(row ? row.speaker : id);
  return String(safeHtml`<div class="speaker-filter-chip" data-speaker-filter="${id}"><span class="speaker-filter-name">${name}</span><button type="button" class="icon-button speaker-filter-clear" data-clear-speaker-filter aria-label="${t("清除说话人筛选")}" title="${t("清除说话人筛选")}">${rendererIcon("close")}</button></div>`);
}

function detailFullTextMode(detail) {
  return Boolean(detail.hasRefined && detail.transcriptVersion === "refined" && detail.refinedMode === "fulltext");
}

function detailHasSummary(detail) {
  const summary = detail.summary && typeof detail.summary === "object" ? detail.summary : {};
  return Boolean(String(summary.markdown ?? "").trim());
}

function detailSummaryWaiting(detail) {
  const summary = detail.summary && typeof detail.summary === "object" ? detail.summary : {};
  if (summary.waitingModels) return true;
  const meetingId = currentMeetingDetail && currentMeetingDetail.id;
  return Boolean(meetingId && typeof appActions.summaryWaitState === "function" && appActions.summaryWaitState(meetingId));
}

function detailEditActions(kind, state) {
  const saving = state === "saving";
  return safeHtml`<button type="button" class="ui-button" data-detail-cancel="${kind}"${saving ? safeHtml` disabled` : ""}>${t("取消")}</button><button type="button" class="ui-button ui-button-primary" data-detail-save="${kind}"${saving ? safeHtml` disabled` : ""}>${state === "failed" ? t("重试") : t("保存")}</button>`;
}

function transcriptEditStatus(detail) {
  const state = detail.transcriptSaveState;
  const draft = detail.transcriptDraft;
  const changed = draft instanceof Map ? draft.size > 0 : Boolean(draft && typeof draft === "object" && Object.keys(draft).length);
  const text = state === "dirty" ? t("已修改 · 未保存")
    : state === "saving" ? t("正在保存…")
      : state === "failed" ? t("保存失败，已保留修改")
        : state === "saved" && changed ? t("已保存") : t("未更改");
  return safeHtml`<span class="save-state transcript-edit-status" data-save-state="${state || "saved"}" role="status" aria-live="polite">${text}</span>`;
}

function renderDetailTabbar(detail = uiData.detail, activeDocument = detailActiveTab) {
  const active = ["summary", "notes", "transcript"].includes(activeDocument) ? activeDocument : "summary";
  const tabs = [["summary", "会议纪要"], ["notes", "笔记"], ["transcript", "文字稿"]].map(([name, text]) => safeHtml`<button type="button" role="tab" class="detail-tab" id="detail-tab-${name}" data-detail-document="${name}" aria-controls="detail-panel-${name}" aria-selected="${rendererAriaFlag(name === active)}" tabindex="${name === active ? "0" : "-1"}">${t(text)}</button>`);
  const summary = detail.summary && typeof detail.summary === "object" ? detail.summary : {};
  const hasSummary = detailHasSummary(detail);
  const generating = Boolean(summary.generating);
  const blocked = Boolean(summary.blocked);
  const waiting = detailSummaryWaiting(detail);
  const context = [];
  const actions = [];
  let offersAction = true;

  if (active === "notes") {
    actions.push(saveStateMarkup(detail.notesSaveState));
    actions.push(detail.notesEditing ? detailEditActions("notes", detail.notesSaveState)
      : safeHtml`<button type="button" class="ui-button" data-detail-edit="notes">${rendererIcon("edit")}${t("编辑")}</button>`);
  } else if (active === "summary") {
    if ((hasSummary || detail.summaryEditing) && !generating) actions.push(saveStateMarkup(detail.summarySaveState));
    else if (waiting) actions.push(safeHtml`<span class="save-state summary-waiting-badge" role="status">${t("等待模型")}</span>`);
    if (detail.summaryEditing) {
      actions.push(detailEditActions("summary", detail.summarySaveState));
    } else {
      actions.push(safeHtml`<button type="button" class="ui-button" data-detail-edit="summary"${!hasSummary || generating ? safeHtml` disabled` : ""}>${rendererIcon("edit")}${t("编辑")}</button>`);
      if (hasSummary || generating || blocked || waiting) {
        if (hasSummary) actions.push(safeHtml`<button type="button" class="ui-button" data-summary-copy aria-label="${t("复制会议纪要")}" title="${t("复制会议纪要")}">${rendererIcon("copy")}${t("复制")}</button>`);
        const label = generating ? summaryProgressText(summary.progress) : hasSummary ? t("重新生成") : t("生成纪要");
        const tooltip = blocked ? t("error.summary.live_meeting") : "";
        actions.push(safeHtml`<button type="button" class="ui-button ui-button-primary" data-summary-generate${generating ? safeHtml` aria-busy="true"` : ""}${generating || blocked ? safeHtml` disabled` : ""}${tooltip ? safeHtml` title="${tooltip}" data-tooltip="${tooltip}"` : ""}>${rendererIcon("ai")}<span${generating ? safeHtml` role="status" aria-live="polite"` : ""}>${label}</span></button>`);
      }
    }
  } else {
    const refining = detailRefining(detail);
    const fullText = detailFullTextMode(detail);
    const showingOriginal = detail.hasRefined && detail.transcriptVersion === "original";
    if (detail.transcriptEditing) {
      actions.push(transcriptEditStatus(detail), detailEditActions("transcript", detail.transcriptSaveState));
    } else {
      if (refining) actions.push(safeHtml`<span class="refine-state" role="status">${t("正在精修")}</span>`);
      // The label says what was done: an unfinished transcript is not called refined.
      else if (detail.hasRefined) actions.push(safeHtml`<span class="refine-state">${t(detail.transcriptIncomplete ? "转写不完整" : "已精修")}${refineAppliedModelSuffix(detail)}</span>`);
      const editable = detail.transcriptEditable && !fullText && !refining && !showingOriginal;
      if (editable) actions.push(safeHtml`<button type="button" class="ui-button" data-detail-edit="transcript">${rendererIcon("edit")}${t("编辑")}</button>`);
      offersAction = editable;
      const search = String(detail.transcriptSearch ?? "");
      const count = Number(detail.transcriptSearchCount);
      context.push(safeHtml`<div class="detail-versions" role="group">${detail.hasRefined ? safeHtml`<button type="button" class="ui-button detail-version" data-transcript-version="refined" aria-pressed="${rendererAriaFlag(detail.transcriptVersion === "refined")}">${t("精修")}</button>` : ""}<button type="button" class="ui-button detail-version" data-transcript-version="original" aria-pressed="${rendererAriaFlag(detail.transcriptVersion === "original" || !detail.hasRefined)}"${detail.hasOriginalTranscript ? "" : safeHtml` disabled`}>${t("原始")}</button></div>`);
      context.push(safeHtml`<div class="detail-search" role="search"><input type="search" class="detail-search-field" data-detail-search placeholder="${t("搜索")}" aria-label="${t("搜索")}" value="${search}">${search.trim() ? safeHtml`<span class="detail-search-count" aria-live="polite">${Number.isFinite(count) ? count : 0}</span>` : ""}</div>`);
      context.push(rawHtml(renderRefineStatus(detail)));
    }
  }
  const editingAny = detail.notesEditing || detail.summaryEditing || detail.transcriptEditing;
  const correction = !editingAny && (active !== "transcript" || offersAction)
    ? correctionControls(currentMeetingDetail, active)
    : undefined;
  return String(safeHtml`<div class="detail-tabbar" data-active-document="${active}"><div class="detail-tabs" role="tablist" aria-label="${t("会议详情")}">${tabs}</div><div class="detail-tab-context">${context}</div><div class="detail-tab-actions">${typeof correction === "string" ? rawHtml(correction) : ""}${actions}</div></div>`);
}

function resizeTranscriptField(field) {
  if (!field || !field.style) return;
  field.style.height = "auto";
  field.style.height = `${Math.max(40, field.scrollHeight + 2)}px`;
}

// ---------------------------------------------------------------------------------------------
// Reading area of the detail view

function detailParticipants(rows, palette) {
  const seen = new Map();
  for (const row of rows) {
    const speaker = row && row.speaker && typeof row.speaker === "object" ? row.speaker : null;
    if (!speaker || speaker.unidentified) continue;
    const identity = speakerIdentity(speaker);
    if (!identity || seen.has(identity)) continue;
    seen.set(identity, speaker);
    speakerColor(identity, palette);
  }
  return Array.from(seen.values());
}

function detailReadingRoot() {
  const view = document.getElementById("detail-view");
  if (!view) return null;
  let reading = view.querySelector(".detail-reading");
  if (!reading) {
    reading = document.createElement("div");
    reading.className = "detail-reading";
    view.append(reading);
  }
  // The sample transcript of the first paint gives way to the reading area.
  const sample = view.querySelector(".detail-transcript");
  if (sample) sample.hidden = true;
  return reading;
}

function renderMeetingDetail() {
  // Without an open meeting the view keeps its static first paint (language changes call this too).
  if (!currentMeetingDetail) return;
  const reading = detailReadingRoot();
  if (!reading) return;
  const detail = uiData.detail;
  const meeting = currentMeetingDetail;
  const meetingId = meeting && meeting.id ? String(meeting.id) : "";

  // 1. Menus close; the header's actions stay last; editors are dropped after noting their state.
  closeMeetingPopovers();
  const header = document.querySelector("#detail-view .detail-header-actions");
  if (header && header.parentElement && header.parentElement.lastElementChild !== header) header.parentElement.append(header);
  const notesEditorState = detailNotesEditor
    ? { mode: detailNotesEditor.getMode(), focused: reading.querySelector(".detail-notes-editor")?.contains(document.activeElement) }
    : null;
  if (detailNotesEditor) detailNotesEditor.destroy();
  detailNotesEditor = null;
  const summaryEditorState = inlineSummaryEditor
    ? { mode: inlineSummaryEditor.getMode(), focused: reading.querySelector("[data-inline-summary-editor]")?.contains(document.activeElement) }
    : null;
  if (inlineSummaryEditor) inlineSummaryEditor.destroy();
  inlineSummaryEditor = null;

  // 2. Notes panel.
  let notesBody;
  if (detail.notesEditing) {
    notesBody = safeHtml`<div class="detail-notes-editor" data-detail-notes-editor></div>`;
  } else {
    const feedback = correctionFeedback(meeting, "notes");
    const notes = String(detail.notes ?? "");
    const claims = renderClaimGroups(detail.acceptedClaims || [], true);
    notesBody = safeHtml`${typeof feedback === "string" ? rawHtml(feedback) : ""}${notes.trim() ? safeHtml`<div class="detail-notes-body markdown-body">${rawHtml(renderMarkdown(notes))}</div>` : safeHtml`<p class="empty-state">${t("会议中没有记录笔记。")}</p>`}${typeof claims === "string" ? rawHtml(claims) : ""}`;
  }

  // 3. Full text mode and evidence back-links.
  const fullText = detailFullTextMode(detail);
  const summary = detail.summary && typeof detail.summary === "object" ? detail.summary : {};
  const claims = Array.isArray(summary.claims) ? summary.claims : [];
  const showingOriginal = detail.hasRefined && detail.transcriptVersion === "original";
  const links = transcriptEvidenceLinks(claims, detail.acceptedClaims || [], showingOriginal ? detail.originalTranscript : null);
  const backlinkFor = (row) => {
    if (!links || !row || !row.segmentId) return "";
    return links instanceof Map ? links.get(row.segmentId) || "" : links[row.segmentId] || "";
  };

  // 4. Palette and participants; a filter on a speaker who is gone is cleared.
  const palette = meetingId && meetingId === liveSpeakerPaletteMeetingId ? liveSpeakerPalette : new Map();
  const shown = detailTranscriptEntries(detail);
  const participants = detailParticipants(shown, palette);
  if (detail.transcriptSpeaker && !participants.some((speaker) => String(speaker.id) === String(detail.transcriptSpeaker))) detail.transcriptSpeaker = "";
  const filtered = detail.transcriptSpeaker ? shown.filter((row) => row && row.speaker && String(row.speaker.id) === String(detail.transcriptSpeaker)) : shown;

  // 5. Transcript body.
  let transcriptBody;
  if (fullText) {
    transcriptBody = safeHtml`<div class="fulltext-transcript"><h3>${t("完整精修稿")}</h3><p class="fulltext-hint">${t("由会后模型重新整理的连续文字稿。该模型不提供时间戳，因此不支持按句跳转音频。")}</p>${filtered.map((row) => safeHtml`<p class="fulltext-paragraph"${markdownTextDirection(row.text) === "rtl" ? safeHtml` dir="rtl"` : ""}>${row.speaker ? rawHtml(speakerMenuTrigger(row.speaker, palette, "fulltext-speaker")) : ""}：${row.text ?? ""}${rawHtml(backlinkFor(row))}</p>`)}</div>`;
  } else {
    const editing = Boolean(detail.transcriptEditing);
    const drafts = detail.transcriptDraft && typeof detail.transcriptDraft === "object" ? detail.transcriptDraft : {};
    const errors = detail.transcriptErrors && typeof detail.transcriptErrors === "object" ? detail.transcriptErrors : {};
    const draftOf = (id) => (drafts instanceof Map ? drafts.get(id) : drafts[id]);
    const errorOf = (id) => (errors instanceof Map ? errors.get(id) : errors[id]);
    transcriptBody = safeHtml`${filtered.map((row) => {
      const draft = editing && row.segmentId ? draftOf(row.segmentId) : undefined;
      return rawHtml(renderTranscriptSegment({
        ...row,
        palette,
        text: draft !== undefined ? draft : row.text,
        backlinks: editing ? "" : backlinkFor(row),
        textEditable: editing,
        textModified: draft !== undefined && draft !== row.text,
        textSaving: editing && detail.transcriptSaveState === "saving",
        textError: editing && row.segmentId ? errorOf(row.segmentId) || "" : "",
        historical: row.historical || showingOriginal,
      }));
    })}`;
  }

  // 6. Save focus and scroll positions, rebuild, restore.
  const focused = document.activeElement && document.activeElement.matches && document.activeElement.matches(".segment-text-field")
    ? { id: document.activeElement.getAttribute("data-segment-field"), start: document.activeElement.selectionStart, end: document.activeElement.selectionEnd }
    : null;
  const rail = reading.querySelector(".detail-cause-rail");
  const railScroll = rail ? rail.scrollTop : 0;
  const railMeeting = reading.getAttribute("data-meeting-id");
  const openCards = rail ? Array.from(rail.querySelectorAll("[open][data-claim-id]")).map((card) => card.getAttribute("data-claim-id")) : [];
  const summaryBody = reading.querySelector(".detail-summary-body");
  const summaryScroll = summaryBody ? summaryBody.scrollTop : 0;
  const transcriptFeedback = correctionFeedback(meeting, "transcript");

  reading.setAttribute("data-meeting-id", meetingId);
  reading.innerHTML = String(safeHtml`${rawHtml(renderDetailTabbar(detail, detailActiveTab))}<section class="detail-panel detail-notes-panel" id="detail-panel-notes" role="tabpanel" aria-labelledby="detail-tab-notes"${detailActiveTab === "notes" ? "" : safeHtml` hidden`}>${notesBody}</section><section class="detail-panel detail-summary-panel" id="detail-panel-summary" role="tabpanel" aria-labelledby="detail-tab-summary"${detailActiveTab === "summary" ? "" : safeHtml` hidden`}><div class="detail-summary-document"></div></section><section class="detail-panel detail-transcript-panel" id="detail-panel-transcript" role="tabpanel" aria-labelledby="detail-tab-transcript"${detailActiveTab === "transcript" ? "" : safeHtml` hidden`}>${rawHtml(renderTranscriptSpeakerFilter(detail, shown))}${typeof transcriptFeedback === "string" ? rawHtml(transcriptFeedback) : ""}<div class="detail-transcript-body${fullText ? " is-fulltext" : ""}">${transcriptBody}</div></section>`);
  const causeRail = renderDetailCauseRail(claims, summary.markdown || "", meetingId);
  if (typeof causeRail === "string" && causeRail) reading.insertAdjacentHTML("beforeend", causeRail);
  // The cause tree reads beside the summary only.
  syncDetailCauseRail(reading, detailActiveTab);

  if (focused) {
    const field = Array.from(reading.querySelectorAll(".segment-text-field")).find((node) => node.getAttribute("data-segment-field") === focused.id);
    if (field) {
      field.focus({ preventScroll: true });
      try { field.setSelectionRange(focused.start, focused.end); } catch (_) { /* a field that refuses a range keeps its caret */ }
    }
  }
  const newRail = reading.querySelector(".detail-cause-rail");
  if (newRail && railMeeting === meetingId) {
    newRail.scrollTop = railScroll;
    for (const id of openCards) newRail.querySelector(`[data-claim-id="${CSS.escape(id)}"]`)?.setAttribute("open", "");
  }
  reading.querySelectorAll(".segment-text-field").forEach(resizeTranscriptField);
  filterDetailTranscript();

  // 7. The notes editor.
  if (detail.notesEditing && typeof window.createNotesEditor === "function") {
    const root = reading.querySelector("[data-detail-notes-editor]");
    detailNotesEditor = window.createNotesEditor(root, {
      ariaLabel: t("笔记"),
      getMeetingId: () => meetingId,
      getHighlightTime: () => (typeof appActions.noteHighlightTime === "function" ? appActions.noteHighlightTime() : 0),
      onInput: () => {
        if (typeof appActions.updateDetailNotesDraft === "function") appActions.updateDetailNotesDraft();
        else detail.notes = detailNotesEditor.getMarkdown();
      },
    });
    if (notesEditorState) detailNotesEditor.setMode(notesEditorState.mode);
    detailNotesEditor.setMarkdown(String(detail.notes ?? ""));
    if (notesEditorState && notesEditorState.focused) detailNotesEditor.focus();
  }

  // 8. The summary panel.
  const side = document.querySelector("#detail-view .detail-summary");
  const summaryMarkup = renderMeetingSummary({
    markdown: summary.markdown,
    language: summary.language,
    claims,
    waitingModels: detailSummaryWaiting(detail),
    blocked: summary.blocked,
    generating: summary.generating,
    progress: summary.progress,
    editing: detail.summaryEditing,
    participants,
    palette,
  });
  const body = document.createElement("div");
  body.className = "detail-summary-body";
  body.innerHTML = summaryMarkup;
  if (side) side.replaceChildren(body);
  syncDetailSummaryPanel(body);
  const placedBody = reading.querySelector(".detail-summary-body");
  if (placedBody) placedBody.scrollTop = summaryScroll;
  if (typeof glossaryUI !== "undefined" && glossaryUI && typeof glossaryUI.paint === "function") glossaryUI.paint(placedBody);
  const summaryFeedback = correctionFeedback(meeting, "summary");
  if (placedBody && typeof summaryFeedback === "string" && summaryFeedback) placedBody.insertAdjacentHTML("afterbegin", summaryFeedback);
  if (typeof appActions.syncSegmentPlaybackButtons === "function") appActions.syncSegmentPlaybackButtons();
  syncSummaryFeedback();
  if (detail.summaryEditing && typeof window.createNotesEditor === "function" && placedBody) {
    const root = placedBody.querySelector("[data-inline-summary-editor]");
    inlineSummaryEditor = window.createNotesEditor(root, {
      ariaLabel: t("会议纪要"),
      getMeetingId: () => meetingId,
      onInput: () => {
        detail.summaryDraft = inlineSummaryEditor.getMarkdown();
        detail.summarySaveState = "dirty";
      },
    });
    if (summaryEditorState) inlineSummaryEditor.setMode(summaryEditorState.mode);
    inlineSummaryEditor.setMarkdown(detail.summaryDraft !== null && detail.summaryDraft !== undefined ? String(detail.summaryDraft) : String(summary.markdown ?? ""));
    if (summaryEditorState && summaryEditorState.focused) inlineSummaryEditor.focus();
  }
}

// Moves the summary body into the reading area; a plain body is split into reading sections at
// its level-2 headings (a level-1 heading ends a section).
function syncDetailSummaryPanel(body) {
  const summaryBody = body || document.querySelector("#detail-view .detail-summary-body");
  if (!summaryBody) return;
  const documentBox = summaryBody.querySelector(".summary-document");
  if (documentBox && !documentBox.hasAttribute("data-summary-sectioned")) {
    let section = null;
    let count = 0;
    for (const child of Array.from(documentBox.children)) {
      if (child.tagName === "H2") {
        section = document.createElement("section");
        section.className = "summary-section";
        section.tabIndex = 0;
        section.setAttribute("data-summary-section", String(count));
        count += 1;
        child.before(section);
        section.append(child);
      } else if (child.tagName === "H1") {
        section = null;
      } else if (section) {
        section.append(child);
      }
    }
    documentBox.setAttribute("data-summary-sectioned", "");
  }
  const participants = summaryBody.querySelector(".summary-participants");
  const headerSlot = document.querySelector("#detail-view .detail-header-participants");
  if (participants && headerSlot) headerSlot.replaceChildren(participants);
  const side = document.querySelector("#detail-view .detail-summary");
  if (side) side.hidden = true;
  const target = document.querySelector("#detail-view .detail-summary-document");
  if (target && summaryBody.parentElement !== target) target.replaceChildren(summaryBody);
  syncEvidenceReading();
}

// ---------------------------------------------------------------------------------------------
// First paint without data: library, live transcript and settings from demo or cached data.

function renderStaticViews() {
  const list = document.querySelector(".library-panel .meeting-list");
  if (list && Array.isArray(uiData.meetings)) {
    list.innerHTML = uiData.meetings.map((meeting, index) => renderNavigationMeeting(meeting, index)).join("");
  }
  const live = document.querySelector("#live-view .live-transcript");
  if (live && !live.querySelector("[data-segment-id]")) {
    live.innerHTML = uiData.live.transcript.map((row) => renderTranscriptSegment({
      time: row.time,
      speaker: { name: t(row.speaker) },
      text: row.text,
      translation: row.translation,
      live: true,
    })).join("");
  }
  const cards = document.querySelector("#settings-view .settings-cards");
  if (cards) {
    cards.innerHTML = uiData.settings.cards.map((card) => String(safeHtml`<button type="button" class="settings-card" data-settings-modal="${card.modal}"><span class="settings-card-title">${t(card.title)}</span><span class="settings-card-description">${t(card.description)}</span><span class="settings-card-action">${t(card.action)}</span></button>`)).join("");
  }
}
