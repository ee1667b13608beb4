// The notes editor: one component for the live notes, the detail notes and the inline summary
// editor. It edits either a rich surface (rendered with renderMarkdown) or the Markdown source
// itself, and converts between the two on every switch. Markdown is what is stored: the rich
// surface is only ever turned back into Markdown by htmlToMarkdown, never stored as markup.

const NOTE_TABLE_LIMITS = Object.freeze({ columns: 20, rows: 50, gridColumns: 10, gridRows: 8 });
const NOTE_IMAGE_MAX_BYTES = 10 * 1024 * 1024;
const NOTE_IMAGE_TYPES = Object.freeze(["image/png", "image/jpeg", "image/gif", "image/webp"]);
const NOTE_IMAGE_TYPE_MESSAGE = "图片须为 PNG、JPEG、GIF 或 WebP 格式，且小于 10 MB。";

// Every mounted editor, so the page-level mode key can find the live or the detail one.
const notesEditorInstances = new Set();

// The table chooser that is open (one at most), closed by Escape wherever the focus is: the
// toolbar's buttons leave the focus where it was when pressed. Heard before any surface the editor
// is drawn in hears the key.
let closeOpenTableChooser = null;
document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape" || !closeOpenTableChooser || !closeOpenTableChooser()) return;
  event.preventDefault();
  event.stopPropagation();
}, true);

// Rounded, 1 for anything that is not a finite number, then held to 1..limit.
function clampTableSize(value, limit) {
  const number = Number(value);
  const rounded = Number.isFinite(number) && String(value ?? "").trim() !== "" ? Math.round(number) : 1;
  return Math.min(Math.max(rounded, 1), limit);
}

// The timed highlight line, or "" for an empty text or a time that is not a non-negative safe
// integer of milliseconds.
function noteHighlightMarkdown(milliseconds, text) {
  const time = typeof milliseconds === "string" && milliseconds.trim() !== "" ? Number(milliseconds) : milliseconds;
  if (typeof time !== "number" || !Number.isSafeInteger(time) || time < 0) return "";
  const body = String(text ?? "").replace(/[\r\n]+/g, " ").trim();
  if (!body) return "";
  return `> [${formatMeetingTime(time)}](#murlex-highlight-${time}) ${body}`;
}

// ---------------------------------------------------------------------------------------------
// Rich surface to Markdown

const NOTE_BLOCK_TAGS = new Set(["P", "DIV", "H1", "H2", "H3", "H4", "H5", "H6", "UL", "OL", "BLOCKQUOTE", "PRE", "TABLE", "HR"]);

function isNoteHighlightElement(node) {
  return node && node.nodeType === 1 && node.classList.contains("note-highlight") && node.hasAttribute("data-highlight-ms");
}

function noteHighlightLineOf(element) {
  const body = element.querySelector(".note-highlight-body") || element.querySelector(".note-highlight-preview");
  return noteHighlightMarkdown(element.getAttribute("data-highlight-ms"), body ? body.textContent : "");
}

function noteText(text) {
  return String(text ?? "").replace(/\u00a0/g, " ").replace(/\u200b/g, "");
}

// Elements whose text is never shown as content (a pasted page's scripts, say).
const NOTE_SKIPPED_TAGS = new Set(["SCRIPT", "STYLE", "TEMPLATE", "NOSCRIPT", "IFRAME", "OBJECT", "EMBED", "SVG", "CANVAS", "HEAD", "TITLE", "META", "LINK"]);

function inlineMarkdown(node) {
  if (node.nodeType === 3) return noteText(node.nodeValue);
  if (node.nodeType !== 1 || NOTE_SKIPPED_TAGS.has(node.tagName.toUpperCase())) return "";
  if (isNoteHighlightElement(node)) {
    const line = noteHighlightLineOf(node);
    return line ? `\n\n${line}\n\n` : "";
  }
  const tag = node.tagName;
  if (tag === "BR") return "\n";
  if (tag === "UL" || tag === "OL") {
    // A list inside an item is written by the list rule; anywhere else (a quote, a cell) its items
    // keep their own lines rather than vanish.
    if (node.parentElement && node.parentElement.closest("li")) return "";
    const lines = [];
    listMarkdown(node, 0, lines);
    return lines.length ? `\n${lines.join("\n")}\n` : "";
  }
  if (tag === "INPUT") return "";
  if (tag === "IMG") {
    return `![${noteText(node.getAttribute("alt") || "")}](${noteImageMarkdownUrl(node.getAttribute("src") || "")})`;
  }
  const inner = Array.from(node.childNodes).map(inlineMarkdown).join("");
  if (tag === "B" || tag === "STRONG") return inner.trim() ? `**${inner}**` : inner;
  if (tag === "I" || tag === "EM") return inner.trim() ? `*${inner}*` : inner;
  if (tag === "CODE") return inner ? `\`${inner}\`` : "";
  if (tag === "A") return `[${inner}](${noteImageMarkdownUrl(node.getAttribute("href") || "")})`;
  // Blocks inside a line (a paragraph in a quote, say) keep their own line.
  if (NOTE_BLOCK_TAGS.has(tag) && inner) return `${inner.replace(/\n+$/, "")}\n`;
  return inner;
}

function blockInline(node) {
  return Array.from(node.childNodes).map(inlineMarkdown).join("").replace(/^\n+|\n+$/g, "");
}

// The lists an item holds: directly or inside its own blocks (a paragraph of the item), but not
// those of a list nested in it (they are that list's).
function nestedListsOf(item) {
  return Array.from(item.querySelectorAll("ul, ol")).filter((list) => list.parentElement.closest("li, ul, ol") === item);
}

function listMarkdown(list, depth, lines) {
  const ordered = list.tagName === "OL";
  const indent = "  ".repeat(depth);
  let number = 0;
  for (const child of Array.from(list.childNodes)) {
    if (child.nodeType === 1 && (child.tagName === "UL" || child.tagName === "OL")) {
      listMarkdown(child, depth + 1, lines);
      continue;
    }
    if (child.nodeType === 1 && child.tagName === "LI") {
      number += 1;
      const box = child.querySelector(":scope > input[type=checkbox]");
      const text = blockInline(child).replace(/\n+/g, " ").trim();
      if (box && child.classList.contains("task-item")) {
        lines.push(`${indent}- [${box.checked ? "x" : " "}] ${text}`);
      } else {
        lines.push(`${indent}${ordered ? `${number}.` : "-"} ${text}`);
      }
      for (const nested of nestedListsOf(child)) listMarkdown(nested, depth + 1, lines);
      continue;
    }
    // Text or another element straight inside the list is an item of its own, never dropped.
    const text = inlineMarkdown(child).replace(/\n+/g, " ").trim();
    if (!text) continue;
    number += 1;
    lines.push(`${indent}${ordered ? `${number}.` : "-"} ${text}`);
  }
}

const isNoteBlock = (node) => node.nodeType === 1 && (NOTE_BLOCK_TAGS.has(node.tagName) || isNoteHighlightElement(node));

// A paragraph or division holding blocks (a list the browser put inside a paragraph, say): the
// inline runs between them become paragraphs and each block is written as a block.
function mixedBlockMarkdown(node, out) {
  let run = [];
  const flush = () => {
    const text = run.map(inlineMarkdown).join("").replace(/^\n+|\n+$/g, "");
    if (text.trim()) out.push(text, "");
    run = [];
  };
  for (const child of Array.from(node.childNodes)) {
    if (isNoteBlock(child)) {
      flush();
      blockMarkdown(child, out);
    } else {
      run.push(child);
    }
  }
  flush();
}

function blockMarkdown(node, out) {
  if (node.nodeType === 3) {
    const text = noteText(node.nodeValue);
    if (text.trim()) out.push(text.trim());
    return;
  }
  if (node.nodeType !== 1 || NOTE_SKIPPED_TAGS.has(node.tagName.toUpperCase())) return;
  if (isNoteHighlightElement(node)) {
    const line = noteHighlightLineOf(node);
    if (line) out.push(line, "");
    return;
  }
  const tag = node.tagName;
  if (tag === "P" || tag === "DIV") {
    if (Array.from(node.childNodes).some(isNoteBlock)) mixedBlockMarkdown(node, out);
    else out.push(blockInline(node), "");
  } else if (/^H[1-6]$/.test(tag)) {
    out.push(`${"#".repeat(Number(tag[1]))} ${blockInline(node).replace(/\n+/g, " ")}`, "");
  } else if (tag === "UL" || tag === "OL") {
    listMarkdown(node, 0, out);
    out.push("");
  } else if (tag === "BLOCKQUOTE") {
    // Each line of the quote keeps its mark, so a quote of several lines stays one quote.
    out.push(blockInline(node).split("\n").map((line) => `> ${line}`).join("\n"), "");
  } else if (tag === "HR") {
    out.push("---", "");
  } else if (tag === "PRE") {
    const text = noteText(node.textContent).replace(/\n$/, "");
    const fence = "`".repeat(Math.max(3, ...Array.from(text.matchAll(/`{3,}/g), (match) => match[0].length + 1)));
    out.push(`${fence}\n${text}\n${fence}`, "");
  } else if (tag === "TABLE") {
    const rows = Array.from(node.querySelectorAll("tr")).filter((row) => row.closest("table") === node);
    const cells = rows.map((row) => Array.from(row.children).filter((cell) => cell.tagName === "TD" || cell.tagName === "TH")
      .map((cell) => blockInline(cell).replace(/\n+/g, " ").replace(/\|/g, " ").trim()));
    if (cells.length) {
      const line = (row) => `| ${row.join(" | ")} |`;
      out.push(line(cells[0]), line(cells[0].map(() => "---")), ...cells.slice(1).map(line), "");
    }
  } else if (tag === "BR") {
    out.push("");
  } else {
    const text = inlineMarkdown(node).replace(/^\n+|\n+$/g, "");
    if (text.trim()) out.push(text);
  }
}

function htmlToMarkdown(root) {
  if (!root) return "";
  const out = [];
  for (const node of Array.from(root.childNodes)) blockMarkdown(node, out);
  return out.join("\n").replace(/\n{3,}/g, "\n\n").trim();
}

// ---------------------------------------------------------------------------------------------
// The editor

const NOTE_TOOLBAR = [
  ["bold", "加粗", "B"],
  ["italic", "斜体", "I"],
  ["h1", "一级标题", "H1"],
  ["h2", "二级标题", "H2"],
  ["h3", "三级标题", "H3"],
  ["ul", "列表", "•"],
  ["ol", "编号列表", "1."],
  ["quote", "引用", "❝"],
  // Drawn with the page's own line icons: pictographs need a font the system may not have.
  ["link", "插入链接", { icon: "link" }],
  ["image", "插入图片", { icon: "upload" }],
  ["table", "插入表格", "▦"],
  ["code", "行内代码", "</>"],
  ["todo", "待办", "☐"],
  ["highlight", "标记重点", "★"],
  // Its label names the mode it switches to (set with the mode).
  ["mode-toggle", null, "M↓"],
];
const NOTE_EDIT_COMMANDS = new Set(["bold", "italic", "h1", "h2", "h3", "ul", "ol", "quote", "code", "todo", "highlight"]);
const NOTE_RICH_ONLY = new Set(["bold", "italic", "h1", "h2", "h3", "ul", "ol", "quote", "code", "link"]);

function noteElement(tag, attributes = {}, text) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === true) element.setAttribute(name, "");
    else if (value !== false && value !== null && value !== undefined) element.setAttribute(name, String(value));
  }
  if (text !== undefined) element.textContent = text;
  return element;
}

function noteShowError(error) {
  if (typeof showToast === "function") showToast(error, null, "error");
}

function noteShowInfo(text) {
  if (typeof showToast === "function") showToast(text, null, "info");
}

function notesBridgeSave() {
  const bridge = typeof window.murlex === "object" && window.murlex ? window.murlex : null;
  const save = bridge && bridge.meeting && bridge.meeting.noteImage && bridge.meeting.noteImage.save;
  return typeof save === "function" ? save : null;
}

function createNotesEditor(root, options = {}) {
  const onInput = typeof options.onInput === "function" ? options.onInput : () => {};
  const ariaKey = options.ariaLabel || null;
  const getMeetingId = typeof options.getMeetingId === "function" ? options.getMeetingId : () => null;
  const getHighlightTime = typeof options.getHighlightTime === "function" ? options.getHighlightTime : null;
  const isMac = /Mac/i.test(navigator.platform || "") || (window.murlex && window.murlex.platform === "darwin");

  let mode = "rich";
  let findIndex = -1;
  let tableSize = { columns: 2, rows: 2 };
  let tableRange = null;
  let imageRange = null;
  let destroyed = false;
  let openPopover = null;
  // The surface's last selection, for a toolbar button pressed from the keyboard.
  let lastRichRange = null;
  const documentListeners = [];

  const container = noteElement("div", { class: "notes-editor", "data-mode": "rich" });
  const toolbar = noteElement("div", { class: "notes-toolbar", role: "toolbar" });
  const buttons = new Map();
  for (const [command, , glyph] of NOTE_TOOLBAR) {
    const button = noteElement("button", { type: "button", class: `notes-tool notes-tool-${command}`, "data-note-command": command, "aria-pressed": "false" },
      typeof glyph === "string" ? glyph : undefined);
    // Only the fixed icon names of the toolbar table enter this markup.
    if (typeof glyph === "object") button.innerHTML = interfaceIcon(glyph.icon);
    buttons.set(command, button);
    toolbar.append(button);
  }

  // Link popover.
  const linkPopover = noteElement("div", { class: "notes-popover notes-link-popover", role: "dialog", hidden: true });
  const linkField = noteElement("input", { type: "text", class: "notes-link-field", spellcheck: "false", autocomplete: "off" });
  const linkConfirm = noteElement("button", { type: "button", class: "ui-button primary", "data-link-action": "confirm" });
  const linkCancel = noteElement("button", { type: "button", class: "ui-button", "data-link-action": "cancel" });
  linkPopover.append(linkField, linkConfirm, linkCancel);

  // Find and replace.
  const findPopover = noteElement("div", { class: "notes-popover notes-find-popover", role: "dialog", hidden: true });
  const findField = noteElement("input", { type: "text", class: "notes-find-field", spellcheck: "false", autocomplete: "off" });
  const replaceField = noteElement("input", { type: "text", class: "notes-replace-field", spellcheck: "false", autocomplete: "off" });
  const findPrevious = noteElement("button", { type: "button", class: "icon-button", "data-find-action": "previous" }, "↑");
  const findNext = noteElement("button", { type: "button", class: "icon-button", "data-find-action": "next" }, "↓");
  const replaceAll = noteElement("button", { type: "button", class: "ui-button", "data-find-action": "replace-all" });
  const findClose = noteElement("button", { type: "button", class: "icon-button", "data-find-action": "close" }, "×");
  findPopover.append(findField, findPrevious, findNext, replaceField, replaceAll, findClose);

  // Table size.
  const tablePopover = noteElement("div", { class: "notes-popover notes-table-popover", role: "dialog", hidden: true });
  const tableGrid = noteElement("div", { class: "notes-table-grid", role: "grid" });
  for (let row = 1; row <= NOTE_TABLE_LIMITS.gridRows; row += 1) {
    for (let column = 1; column <= NOTE_TABLE_LIMITS.gridColumns; column += 1) {
      tableGrid.append(noteElement("button", { type: "button", class: "notes-table-cell", "data-columns": column, "data-rows": row, tabindex: "-1" }));
    }
  }
  const rowsField = noteElement("input", { type: "text", inputmode: "numeric", class: "notes-table-rows", autocomplete: "off" });
  const columnsField = noteElement("input", { type: "text", inputmode: "numeric", class: "notes-table-columns", autocomplete: "off" });
  const rowsLabel = noteElement("label", { class: "notes-table-field" });
  const rowsText = noteElement("span");
  rowsLabel.append(rowsText, rowsField);
  const columnsLabel = noteElement("label", { class: "notes-table-field" });
  const columnsText = noteElement("span");
  columnsLabel.append(columnsText, columnsField);
  const tableLabel = noteElement("span", { class: "notes-table-size" });
  const tableInsert = noteElement("button", { type: "button", class: "ui-button primary", "data-table-action": "insert" });
  const tableFields = noteElement("div", { class: "notes-table-fields" });
  tableFields.append(rowsLabel, columnsLabel, tableLabel, tableInsert);
  tablePopover.append(tableGrid, tableFields);

  const rich = noteElement("div", { class: "notes-rich markdown-body", contenteditable: "true", spellcheck: "false", role: "textbox", "aria-multiline": "true" });
  const source = noteElement("textarea", { class: "notes-source", spellcheck: "false", hidden: true });
  const fileInput = noteElement("input", { type: "file", accept: NOTE_IMAGE_TYPES.join(","), hidden: true, class: "notes-image-file" });

  container.append(toolbar, linkPopover, findPopover, tablePopover);
  container.append(rich, source, fileInput);
  // The assistant's card comes after the text: appearing, it never moves the text from under a
  // pointer about to press into it.
  const suggestionHost = root.querySelector("[data-ai-suggestion-host]");
  if (suggestionHost) container.append(suggestionHost);
  root.append(container);

  // ---- texts (follow the interface language) ----

  function applyTexts() {
    const label = t(ariaKey || "我的笔记");
    rich.setAttribute("aria-label", label);
    source.setAttribute("aria-label", label);
    toolbar.setAttribute("aria-label", label);
    for (const [command, key] of NOTE_TOOLBAR) {
      const text = command === "mode-toggle" ? (mode === "markdown" ? t("切换到富文本") : t("切换到 Markdown")) : t(key);
      buttons.get(command).setAttribute("data-tooltip", text);
      buttons.get(command).setAttribute("aria-label", text);
    }
    linkField.setAttribute("aria-label", t("链接地址"));
    linkField.placeholder = "https://";
    linkConfirm.textContent = t("确认");
    linkCancel.textContent = t("取消");
    findField.setAttribute("aria-label", t("查找"));
    findField.placeholder = t("查找");
    replaceField.setAttribute("aria-label", t("替换为"));
    replaceField.placeholder = t("替换为");
    for (const [button, key] of [[findPrevious, "上一个"], [findNext, "下一个"], [findClose, "关闭"]]) {
      button.setAttribute("aria-label", t(key));
      button.setAttribute("data-tooltip", t(key));
    }
    replaceAll.textContent = t("全部替换");
    rowsText.textContent = t("行数");
    columnsText.textContent = t("列数");
    tableInsert.textContent = t("插入");
    tableGrid.setAttribute("aria-label", t("插入表格"));
  }

  // ---- selection helpers ----

  const selection = () => window.getSelection();
  const inRich = (node) => Boolean(node) && (node === rich || rich.contains(node));

  function richRange() {
    const current = selection();
    if (!current || !current.rangeCount) return null;
    const range = current.getRangeAt(0);
    return inRich(range.commonAncestorContainer) ? range : null;
  }

  function restoreRange(range) {
    if (!range) return;
    const current = selection();
    current.removeAllRanges();
    current.addRange(range);
  }

  function caretAtEnd(element) {
    const range = document.createRange();
    range.selectNodeContents(element);
    range.collapse(false);
    restoreRange(range);
  }

  // The block the selection starts in: the direct child of the surface, or the nearest list item,
  // heading, paragraph or quote inside it.
  function selectionBlock() {
    const range = richRange();
    if (!range) return null;
    let node = range.startContainer;
    if (node.nodeType === 3) node = node.parentNode;
    while (node && node !== rich) {
      if (node.nodeType === 1 && /^(P|DIV|H[1-6]|LI|BLOCKQUOTE|PRE)$/.test(node.tagName)) return node;
      node = node.parentNode;
    }
    return null;
  }

  function closestInRich(selector) {
    const range = richRange();
    if (!range) return null;
    let node = range.startContainer;
    if (node.nodeType === 3) node = node.parentNode;
    const found = node && node.closest ? node.closest(selector) : null;
    return found && rich.contains(found) ? found : null;
  }

  function exec(command, value = null) {
    try { return document.execCommand(command, false, value); } catch (_) { return false; }
  }

  // Inserts text into the source field at its selection as typing would (undo keeps it).
  function insertSource(text) {
    source.focus();
    if (!exec("insertText", text)) {
      const start = source.selectionStart;
      source.setRangeText(text, start, source.selectionEnd, "end");
      onInput();
    }
  }

  function insertRichHtml(html) {
    if (!richRange()) {
      rich.focus();
      caretAtEnd(rich);
    }
    exec("insertHTML", html);
  }

  // ---- loading ----

  // An empty surface still holds one paragraph, so typing starts inside a block.
  function renderRich(markdown) {
    rich.innerHTML = renderMarkdown(markdown) || "<p><br></p>";
  }

  function load(markdown) {
    const text = String(markdown ?? "");
    source.value = text;
    renderRich(text);
    findIndex = -1;
  }

  function getMarkdown() {
    return mode === "rich" ? htmlToMarkdown(rich) : source.value;
  }

  function appendMarkdown(text) {
    const current = getMarkdown().replace(/[\r\n]+$/, "");
    const next = current.trim() ? `${current}\n\n${text}` : String(text ?? "");
    load(next);
    onInput({ programmatic: true });
  }

  function addHighlight(startMs, text) {
    const line = noteHighlightMarkdown(startMs, text);
    if (!line) return false;
    if (getMarkdown().split("\n").some((existing) => existing === line)) return false;
    if (mode === "rich") {
      const holder = document.createElement("template");
      holder.innerHTML = `${renderMarkdown(line)}<p><br></p>`;
      rich.append(holder.content);
      onInput({ programmatic: true });
    } else {
      appendMarkdown(line);
    }
    return true;
  }

  // ---- mode ----

  function setMode(next) {
    const target = next === "markdown" ? "markdown" : "rich";
    if (target === mode) return;
    if (target === "markdown") {
      source.value = htmlToMarkdown(rich);
      closePopover(linkPopover);
      closePopover(tablePopover);
    } else {
      renderRich(source.value);
    }
    mode = target;
    findIndex = -1;
    container.setAttribute("data-mode", mode);
    rich.hidden = mode !== "rich";
    source.hidden = mode !== "markdown";
    for (const [command, button] of buttons) {
      if (NOTE_RICH_ONLY.has(command)) button.disabled = mode === "markdown";
      if (command !== "mode-toggle") button.setAttribute("aria-pressed", "false");
    }
    buttons.get("mode-toggle").setAttribute("aria-pressed", String(mode === "markdown"));
    applyTexts();
    syncToolbar();
  }

  function focus() {
    (mode === "rich" ? rich : source).focus();
  }

  // ---- toolbar state ----

  function syncToolbar() {
    if (destroyed) return;
    if (!toolbar.isConnected) {
      document.removeEventListener("selectionchange", syncToolbar);
      return;
    }
    if (mode !== "rich") return;
    const range = richRange();
    if (!range) return;
    lastRichRange = range.cloneRange();
    const pressed = new Set();
    try {
      if (document.queryCommandState("bold")) pressed.add("bold");
      if (document.queryCommandState("italic")) pressed.add("italic");
    } catch (_) { /* no command state: nothing pressed */ }
    if (closestInRich("blockquote")) pressed.add("quote");
    const heading = closestInRich("h1, h2, h3");
    if (heading) pressed.add(heading.tagName.toLowerCase());
    const list = closestInRich("ul, ol");
    if (list) pressed.add(list.tagName.toLowerCase());
    for (const [command, button] of buttons) {
      if (command === "mode-toggle") continue;
      button.setAttribute("aria-pressed", String(pressed.has(command)));
    }
  }

  // ---- commands ----

  function toggleHeading(level) {
    const tag = `H${level}`;
    const block = selectionBlock();
    if (block && block.tagName === tag) {
      exec("formatBlock", "<p>");
      const now = selectionBlock();
      if (now) caretAtEnd(now);
    } else {
      exec("formatBlock", `<h${level}>`);
    }
  }

  function toggleQuote() {
    const quote = closestInRich("blockquote");
    if (!quote) {
      exec("formatBlock", "<blockquote>");
      return;
    }
    const blocks = Array.from(quote.children).filter((child) => /^(P|DIV|H[1-6]|UL|OL|BLOCKQUOTE)$/.test(child.tagName));
    let last;
    if (blocks.length) {
      last = blocks[blocks.length - 1];
      quote.replaceWith(...blocks);
    } else {
      last = document.createElement("p");
      last.append(...Array.from(quote.childNodes));
      if (!last.childNodes.length) last.append(document.createElement("br"));
      quote.replaceWith(last);
    }
    caretAtEnd(last);
    onInput({ block: last });
  }

  // Lists are built here rather than by the browser's list command, which may leave the list
  // inside the paragraph it was started in: a structure no Markdown holds. A list replaces the
  // blocks it is made of; pressed inside a list of its own kind, the touched items become
  // paragraphs again (a nested list moves out one level); inside a list of the other kind, that
  // list changes kind.
  const LIST_SOURCE = /^(P|DIV|H[1-6]|BLOCKQUOTE)$/;

  // The innermost paragraph-like block holding `node`, or null at the surface's own level.
  function listSourceBlock(node) {
    for (let at = node && node.nodeType === 3 ? node.parentNode : node; at && at !== rich; at = at.parentNode) {
      if (at.nodeType === 1 && LIST_SOURCE.test(at.tagName)) return at;
    }
    return null;
  }

  // The child of `parent` that holds `node` (or is it).
  function childHolding(parent, node) {
    let at = node;
    while (at && at.parentNode !== parent) at = at.parentNode;
    return at;
  }

  // The run of inline nodes around `node` (a child of the surface), up to blocks or line breaks,
  // put into a paragraph of its own.
  function wrapInlineRun(node) {
    const inline = (at) => at && !isNoteBlock(at) && at.nodeName !== "BR";
    let first = node;
    let last = node;
    while (inline(first.previousSibling)) first = first.previousSibling;
    while (inline(last.nextSibling)) last = last.nextSibling;
    const paragraph = document.createElement("p");
    first.before(paragraph);
    for (let at = first; at;) {
      const next = at.nextSibling;
      paragraph.append(at);
      if (at === last) break;
      at = next;
    }
    return paragraph;
  }

  function emptyItem() {
    const item = document.createElement("li");
    item.append(document.createElement("br"));
    return item;
  }

  function blocksToList(tag, first, last, moved) {
    const blocks = [];
    for (let at = first; at; at = at.nextSibling) {
      blocks.push(at);
      if (at === last) break;
    }
    const made = [];
    let list = null;
    for (const block of blocks) {
      const isText = block.nodeType === 3;
      if (isText && !noteText(block.nodeValue).trim()) continue;
      if (!isText && !(block.nodeType === 1 && LIST_SOURCE.test(block.tagName))) {
        // A table, a rule, a highlight or a list between the blocks stays as it is.
        list = null;
        continue;
      }
      if (!list) {
        list = document.createElement(tag);
        block.before(list);
        made.push(list);
      }
      const item = document.createElement("li");
      if (isText) item.append(block);
      else {
        item.append(...Array.from(block.childNodes));
        block.remove();
        moved.set(block, item);
      }
      if (!item.textContent.trim() && !item.querySelector("img, br")) item.append(document.createElement("br"));
      list.append(item);
    }
    // Next to a list of the same kind, the items join it.
    for (const list of made) {
      const before = list.previousElementSibling;
      if (before && before.tagName === list.tagName) {
        before.append(...Array.from(list.childNodes));
        moved.set(list, before);
        list.remove();
      }
    }
    const lastList = made.length ? (moved.get(made[made.length - 1]) || made[made.length - 1]) : null;
    const after = lastList && lastList.nextElementSibling;
    if (after && after.tagName === lastList.tagName) {
      lastList.append(...Array.from(after.childNodes));
      moved.set(after, lastList);
      after.remove();
    }
    return made.length > 0;
  }

  function listToParagraphs(list, firstItem, lastItem, moved) {
    const nestedIn = list.parentElement;
    if (nestedIn && (nestedIn.tagName === "LI" || nestedIn.tagName === "UL" || nestedIn.tagName === "OL")) {
      exec("outdent");
      return false;
    }
    const children = Array.from(list.childNodes);
    const from = children.indexOf(firstItem);
    const to = Math.max(from, children.indexOf(lastItem));
    const blocks = [];
    for (const child of children.slice(from, to + 1)) {
      if (child.nodeType === 1 && (child.tagName === "UL" || child.tagName === "OL")) {
        blocks.push(child);
        continue;
      }
      const paragraph = document.createElement("p");
      const lists = [];
      for (const node of Array.from(child.nodeType === 1 && child.tagName === "LI" ? child.childNodes : [child])) {
        if (node.nodeType === 1 && (node.tagName === "UL" || node.tagName === "OL")) lists.push(node);
        else paragraph.append(node);
      }
      if (!paragraph.textContent.trim() && !paragraph.querySelector("img, br")) paragraph.append(document.createElement("br"));
      if (child.nodeType === 1) moved.set(child, paragraph);
      blocks.push(paragraph, ...lists);
      if (child.parentNode) child.remove();
    }
    const rest = children.slice(to + 1).filter((child) => child.parentNode === list);
    if (rest.length) {
      const tail = document.createElement(list.tagName);
      tail.append(...rest);
      blocks.push(tail);
    }
    list.after(...blocks);
    if (!Array.from(list.childNodes).some((node) => node.nodeType === 1 || noteText(node.nodeValue).trim())) list.remove();
    return true;
  }

  function toggleList(tag) {
    // Without a selection in the surface there is nothing to make a list of.
    const range = richRange();
    if (!range) return;
    // Markdown tables and code hold no lists.
    if (closestInRich("td, th, pre, .note-highlight")) return;
    const saved = [range.startContainer, range.startOffset, range.endContainer, range.endOffset];
    const moved = new Map();
    let changed = false;
    const list = closestInRich("ul, ol");
    if (list && list.tagName !== tag) {
      const other = document.createElement(tag);
      other.append(...Array.from(list.childNodes));
      list.replaceWith(other);
      moved.set(list, other);
      changed = true;
    } else if (list) {
      const firstItem = childHolding(list, range.startContainer);
      const lastItem = list.contains(range.endContainer) ? childHolding(list, range.endContainer) : firstItem;
      changed = listToParagraphs(list, firstItem, lastItem, moved);
      if (!changed) return;
    } else {
      let startBlock = listSourceBlock(range.startContainer);
      if (!startBlock && range.startContainer !== rich) {
        // Text straight in the surface (no paragraph around it): its line becomes the paragraph.
        const top = childHolding(rich, range.startContainer);
        if (top && !isNoteBlock(top)) startBlock = wrapInlineRun(top);
      }
      if (!startBlock) {
        // The caret at the surface's own level: a new list with one empty item there.
        const made = document.createElement(tag);
        const item = emptyItem();
        made.append(item);
        range.insertNode(made);
        const caret = document.createRange();
        caret.setStart(item, 0);
        restoreRange(caret);
        onInput({ block: item });
        return;
      }
      let endBlock = listSourceBlock(range.endContainer) || startBlock;
      if (endBlock.parentNode !== startBlock.parentNode) {
        endBlock = childHolding(startBlock.parentNode, endBlock) || startBlock;
      }
      if (startBlock.compareDocumentPosition(endBlock) & Node.DOCUMENT_POSITION_PRECEDING) endBlock = startBlock;
      changed = blocksToList(tag, startBlock, endBlock, moved);
    }
    if (!changed) return;
    // The selection stays on the same text: containers that were replaced map to their successors.
    const follow = (node) => {
      let at = node;
      while (moved.has(at)) at = moved.get(at);
      return at;
    };
    const [startNode, startOffset, endNode, endOffset] = saved;
    const start = follow(startNode);
    const end = follow(endNode);
    const limit = (node, offset) => Math.min(offset, node.nodeType === 3 ? node.nodeValue.length : node.childNodes.length);
    if (rich.contains(start) && rich.contains(end)) {
      const next = document.createRange();
      next.setStart(start, limit(start, startOffset));
      next.setEnd(end, limit(end, endOffset));
      restoreRange(next);
    }
    onInput({ block: selectionBlock() });
  }

  function inlineCode() {
    const range = richRange();
    if (!range || range.collapsed) {
      rich.focus();
      exec("insertText", `\`${t("代码")}\``);
      return;
    }
    const code = document.createElement("code");
    code.append(range.extractContents());
    range.insertNode(code);
    const selected = document.createRange();
    selected.selectNodeContents(code);
    restoreRange(selected);
    onInput({ block: selectionBlock() });
  }

  function selectedTextForHighlight() {
    if (mode === "markdown") return source.value.slice(source.selectionStart, source.selectionEnd);
    const range = richRange();
    return range ? range.toString() : "";
  }

  function highlightCommand() {
    if (!getHighlightTime) {
      const prefix = t("重点：");
      if (mode === "markdown") insertSource(`**${prefix}** `);
      else {
        rich.focus();
        exec("insertHTML", `<b>${escapeHtml(prefix)}</b>&nbsp;`);
      }
      return;
    }
    const line = noteHighlightMarkdown(Math.floor(Number(getHighlightTime()) || 0), selectedTextForHighlight());
    if (!line) {
      noteShowInfo(t("请先选择笔记文字"));
      return;
    }
    // The line goes after the selected text, which stays in the notes.
    if (mode === "markdown") {
      source.setSelectionRange(source.selectionEnd, source.selectionEnd);
      insertSource(`\n\n${line}\n\n`);
    } else {
      const range = richRange();
      if (range) {
        range.collapse(false);
        restoreRange(range);
      }
      insertRichHtml(`${renderMarkdown(line)}<br>`);
    }
  }

  function runCommand(command, button) {
    if (mode === "markdown" && NOTE_RICH_ONLY.has(command)) return;
    // A button reached with the keyboard has the focus: the edit goes to the selection the
    // surface kept, and the surface takes the focus back so that typing goes on there.
    if (mode === "rich" && NOTE_EDIT_COMMANDS.has(command) && toolbar.contains(document.activeElement)) {
      // (Moving the focus to a button may have cleared the page's selection: then the last one
      // the surface had.)
      const kept = lastRichRange && rich.contains(lastRichRange.startContainer) && rich.contains(lastRichRange.endContainer) ? lastRichRange : null;
      const range = richRange() || kept;
      if (range) {
        rich.focus();
        restoreRange(range);
      }
    }
    switch (command) {
      case "bold": exec("bold"); break;
      case "italic": exec("italic"); break;
      case "h1": case "h2": case "h3": toggleHeading(Number(command[1])); break;
      case "ul": toggleList("UL"); break;
      case "ol": toggleList("OL"); break;
      case "quote": toggleQuote(); break;
      case "code": inlineCode(); break;
      case "todo":
        if (mode === "markdown") insertSource("- [ ] ");
        else { rich.focus(); exec("insertText", "☐ "); }
        break;
      case "highlight": highlightCommand(); break;
      case "link": openLinkPopover(button); break;
      case "image":
        imageRange = richRange();
        fileInput.value = "";
        fileInput.click();
        break;
      case "table": openTablePopover(button); break;
      case "mode-toggle": setMode(mode === "rich" ? "markdown" : "rich"); break;
      default: break;
    }
    syncToolbar();
  }

  toolbar.addEventListener("mousedown", (event) => {
    // The selection stays in the surface while a button is pressed.
    if (event.target.closest("[data-note-command]")) event.preventDefault();
  });
  toolbar.addEventListener("click", (event) => {
    const button = event.target.closest("[data-note-command]");
    if (!button || button.disabled) return;
    runCommand(button.getAttribute("data-note-command"), button);
  });

  // ---- popovers ----

  function placePopover(popover, anchor) {
    popover.hidden = false;
    const rect = anchor.getBoundingClientRect();
    const width = popover.offsetWidth;
    const height = popover.offsetHeight;
    const left = Math.min(Math.max(rect.left, 12), Math.max(12, window.innerWidth - width - 12));
    const top = Math.min(Math.max(rect.bottom + 6, 12), Math.max(12, window.innerHeight - height - 12));
    popover.style.left = `${Math.round(left)}px`;
    popover.style.top = `${Math.round(top)}px`;
  }

  function closePopover(popover) {
    if (popover === tablePopover && closeOpenTableChooser === closeTableChooser) closeOpenTableChooser = null;
    if (popover.hidden) return;
    popover.hidden = true;
    if (openPopover === popover) openPopover = null;
    if (popover === findPopover) clearFindHighlight();
  }

  function showPopover(popover, anchor) {
    for (const other of [linkPopover, findPopover, tablePopover]) if (other !== popover) closePopover(other);
    placePopover(popover, anchor);
    openPopover = popover;
  }

  let linkRange = null;
  function openLinkPopover(button) {
    linkRange = richRange();
    linkField.value = "";
    showPopover(linkPopover, button);
    linkField.focus();
  }

  function confirmLink() {
    const address = linkField.value.trim();
    closePopover(linkPopover);
    rich.focus();
    restoreRange(linkRange);
    if (address) exec("createLink", sanitizeLinkUrl(address));
    linkRange = null;
  }

  linkField.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      confirmLink();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      closePopover(linkPopover);
      rich.focus();
      restoreRange(linkRange);
    }
  });
  linkConfirm.addEventListener("click", confirmLink);
  linkCancel.addEventListener("click", () => {
    closePopover(linkPopover);
    rich.focus();
    restoreRange(linkRange);
  });

  // Table popover.
  function paintTableSize() {
    for (const cell of tableGrid.children) {
      const marked = Number(cell.getAttribute("data-columns")) <= tableSize.columns && Number(cell.getAttribute("data-rows")) <= tableSize.rows;
      cell.classList.toggle("is-marked", marked);
    }
    tableLabel.textContent = `${tableSize.columns} × ${tableSize.rows}`;
  }

  function setTableSize(columns, rows, { rewrite = false } = {}) {
    tableSize = { columns: clampTableSize(columns, NOTE_TABLE_LIMITS.columns), rows: clampTableSize(rows, NOTE_TABLE_LIMITS.rows) };
    if (rewrite) {
      columnsField.value = String(tableSize.columns);
      rowsField.value = String(tableSize.rows);
    }
    paintTableSize();
  }

  // Whether there was a chooser on the page to close (an editor taken away leaves none).
  function closeTableChooser() {
    const shown = tablePopover.isConnected;
    closePopover(tablePopover);
    if (shown) focus();
    return shown;
  }
  function openTablePopover(button) {
    tableRange = richRange();
    setTableSize(2, 2, { rewrite: true });
    showPopover(tablePopover, button);
    closeOpenTableChooser = closeTableChooser;
  }

  function tableMarkdown(columns, rows) {
    const header = Array.from({ length: columns }, (_, index) => t("列 {index}").replaceAll("{index}", String(index + 1)));
    const line = (cells) => `| ${cells.join(" | ")} |`;
    const body = Array.from({ length: rows - 1 }, () => line(Array(columns).fill(t("内容"))));
    return [line(header), line(Array(columns).fill("---")), ...body].join("\n");
  }

  function insertTable(columns, rows) {
    const size = { columns: clampTableSize(columns, NOTE_TABLE_LIMITS.columns), rows: clampTableSize(rows, NOTE_TABLE_LIMITS.rows) };
    closePopover(tablePopover);
    const markdown = tableMarkdown(size.columns, size.rows);
    if (mode === "markdown") {
      insertSource(`${markdown}\n`);
      return;
    }
    rich.focus();
    if (tableRange && rich.contains(tableRange.commonAncestorContainer)) restoreRange(tableRange);
    tableRange = null;
    insertRichHtml(`${renderMarkdown(markdown)}<p><br></p>`);
  }

  tablePopover.addEventListener("mousedown", (event) => {
    if (!event.target.closest("input")) event.preventDefault();
  });
  tableGrid.addEventListener("mouseover", (event) => {
    const cell = event.target.closest(".notes-table-cell");
    if (cell) setTableSize(cell.getAttribute("data-columns"), cell.getAttribute("data-rows"), { rewrite: true });
  });
  tableGrid.addEventListener("click", (event) => {
    const cell = event.target.closest(".notes-table-cell");
    if (cell) insertTable(cell.getAttribute("data-columns"), cell.getAttribute("data-rows"));
  });
  for (const field of [rowsField, columnsField]) {
    field.addEventListener("input", () => setTableSize(columnsField.value, rowsField.value));
    field.addEventListener("change", () => setTableSize(columnsField.value, rowsField.value, { rewrite: true }));
    field.addEventListener("blur", () => setTableSize(columnsField.value, rowsField.value, { rewrite: true }));
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        insertTable(columnsField.value, rowsField.value);
      }
    });
  }
  tableInsert.addEventListener("click", () => insertTable(tableSize.columns, tableSize.rows));
  // Escape closes the table chooser wherever the focus is: see closeOpenTableChooser.

  // ---- find and replace ----

  const FIND_HIGHLIGHT = "murlex-notes-find";

  // The last match found in the rich surface: selected when the search ends, since the find
  // field keeps the focus (and with it the page's selection) while the user searches.
  let findMatch = null;

  function clearFindHighlight() {
    if (typeof CSS !== "undefined" && CSS.highlights) CSS.highlights.delete(FIND_HIGHLIGHT);
  }

  function richTextNodes() {
    const walker = document.createTreeWalker(rich, NodeFilter.SHOW_TEXT);
    const nodes = [];
    let text = "";
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      nodes.push({ node, start: text.length });
      text += node.nodeValue;
    }
    return { nodes, text };
  }

  function rangeForOffsets(nodes, start, end) {
    const locate = (offset, isEnd) => {
      for (let index = nodes.length - 1; index >= 0; index -= 1) {
        const entry = nodes[index];
        if (offset > entry.start || (!isEnd && offset === entry.start) || (isEnd && offset === entry.start && index === 0)) {
          return { node: entry.node, offset: offset - entry.start };
        }
      }
      return { node: nodes[0].node, offset: 0 };
    };
    const from = locate(start, false);
    const to = locate(end, true);
    const range = document.createRange();
    range.setStart(from.node, Math.min(from.offset, from.node.nodeValue.length));
    range.setEnd(to.node, Math.min(to.offset, to.node.nodeValue.length));
    return range;
  }

  function findStep(direction) {
    const needle = findField.value;
    if (!needle) {
      clearFindHighlight();
      return false;
    }
    const keepFocus = document.activeElement;
    if (mode === "rich") {
      const { nodes, text } = richTextNodes();
      const matches = Array.from(textMatchOffsets(text, needle));
      if (!matches.length) {
        findIndex = -1;
        clearFindHighlight();
        return false;
      }
      findIndex = findIndex < 0
        ? (direction < 0 ? matches.length - 1 : 0)
        : (findIndex + direction + matches.length) % matches.length;
      const range = rangeForOffsets(nodes, matches[findIndex], matches[findIndex] + needle.length);
      findMatch = range;
      restoreRange(range);
      if (typeof CSS !== "undefined" && CSS.highlights && typeof Highlight === "function") CSS.highlights.set(FIND_HIGHLIGHT, new Highlight(range));
      const holder = range.startContainer.parentElement;
      if (holder && holder.scrollIntoView) holder.scrollIntoView({ block: "nearest" });
    } else {
      const text = source.value;
      const matches = Array.from(textMatchOffsets(text, needle));
      if (!matches.length) return false;
      let at;
      if (direction < 0) {
        const before = matches.filter((offset) => offset <= source.selectionStart - 1);
        at = before.length ? before[before.length - 1] : matches[matches.length - 1];
      } else {
        at = matches.find((offset) => offset >= source.selectionEnd) ?? matches[0];
      }
      source.setSelectionRange(at, at + needle.length);
    }
    if (keepFocus && findPopover.contains(keepFocus) && document.activeElement !== keepFocus) keepFocus.focus();
    return true;
  }

  function openFind() {
    const anchor = mode === "rich" ? rich : source;
    showPopover(findPopover, toolbar);
    placeFindPopover(anchor);
    findIndex = -1;
    const selected = mode === "rich" ? (richRange() ? richRange().toString() : "") : source.value.slice(source.selectionStart, source.selectionEnd);
    if (selected && !selected.includes("\n")) findField.value = selected;
    findField.focus();
    findField.select();
  }

  function placeFindPopover(anchor) {
    const rect = anchor.getBoundingClientRect();
    const width = findPopover.offsetWidth;
    const left = Math.min(Math.max(rect.right - width, 12), Math.max(12, window.innerWidth - width - 12));
    findPopover.style.left = `${Math.round(left)}px`;
    findPopover.style.top = `${Math.round(Math.max(rect.top + 6, 12))}px`;
  }

  function closeFind() {
    const match = findMatch;
    closePopover(findPopover);
    focus();
    if (mode === "rich" && match && rich.contains(match.startContainer)) restoreRange(match);
    findMatch = null;
  }

  function runReplaceAll() {
    const needle = findField.value;
    if (!needle) return false;
    const before = getMarkdown();
    const after = before.split(needle).join(replaceField.value);
    if (after === before) return false;
    load(after);
    findIndex = -1;
    clearFindHighlight();
    onInput({ programmatic: true });
    return true;
  }

  findField.addEventListener("input", () => {
    findIndex = -1;
    if (mode === "markdown") source.setSelectionRange(source.selectionStart, source.selectionStart);
    findStep(1);
  });
  findPopover.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      closeFind();
    } else if (event.key === "Enter" && event.target === findField) {
      event.preventDefault();
      findStep(event.shiftKey ? -1 : 1);
    }
  });
  findPopover.addEventListener("click", (event) => {
    const action = event.target.closest("[data-find-action]");
    if (!action) return;
    const name = action.getAttribute("data-find-action");
    if (name === "next") findStep(1);
    else if (name === "previous") findStep(-1);
    else if (name === "replace-all") runReplaceAll();
    else if (name === "close") closeFind();
  });

  // ---- images ----

  async function insertImageFile(file, range) {
    if (!file) return;
    if (!NOTE_IMAGE_TYPES.includes(file.type) || file.size > NOTE_IMAGE_MAX_BYTES) {
      noteShowError(t(NOTE_IMAGE_TYPE_MESSAGE));
      return;
    }
    const meetingId = getMeetingId();
    const save = notesBridgeSave();
    if (!meetingId || !save) return;
    try {
      const bytes = await file.arrayBuffer();
      const reply = await save({ meeting_id: meetingId, mime_type: file.type, bytes });
      if (destroyed) return;
      const url = reply && typeof reply.url === "string" ? reply.url : "";
      if (!url) throw new Error(t("操作失败"));
      if (mode === "markdown") {
        insertSource(`![](${url})`);
      } else {
        rich.focus();
        if (range && rich.contains(range.commonAncestorContainer)) restoreRange(range);
        insertRichHtml(`<img src="${escapeHtml(sanitizeUrl(url))}" alt="">`);
      }
    } catch (error) {
      noteShowError(error);
    }
  }

  fileInput.addEventListener("change", () => {
    const file = fileInput.files && fileInput.files[0];
    const range = imageRange;
    imageRange = null;
    insertImageFile(file, range);
  });

  // The images of a paste: the clipboard's files, or its file items (some web views list a copied
  // picture only there).
  function pastedImages(data) {
    if (!data) return [];
    const files = Array.from(data.files || []);
    if (!files.length) {
      for (const item of Array.from(data.items || [])) {
        if (item && item.kind === "file") {
          const file = item.getAsFile();
          if (file) files.push(file);
        }
      }
    }
    return files.filter((file) => String(file.type).startsWith("image/"));
  }

  // Pasting: images go to the meeting's store; markup is brought into the subset first, so a
  // pasted page never brings its own elements, scripts or addresses into the notes.
  async function pasteImages(files, range) {
    for (const file of files) {
      if (destroyed) return;
      await insertImageFile(file, range);
      range = null;
    }
  }

  rich.addEventListener("paste", (event) => {
    const data = event.clipboardData;
    if (!data) return;
    const images = pastedImages(data);
    if (images.length) {
      event.preventDefault();
      pasteImages(images, richRange());
      return;
    }
    const html = data.getData("text/html");
    event.preventDefault();
    if (html) {
      const parsed = new DOMParser().parseFromString(html, "text/html");
      const markdown = htmlToMarkdown(parsed.body);
      exec("insertHTML", renderMarkdown(markdown));
    } else {
      exec("insertText", data.getData("text/plain"));
    }
  });

  source.addEventListener("paste", (event) => {
    const data = event.clipboardData;
    const images = pastedImages(data);
    if (!images.length) return;
    event.preventDefault();
    pasteImages(images, null);
  });

  // ---- typing ----

  const LIST_LINE = /^\s*(?:[-*]|\d+\.)\s/;

  function sourceLineStart() {
    return source.value.lastIndexOf("\n", source.selectionStart - 1) + 1;
  }

  function markdownTab(outdent) {
    const start = sourceLineStart();
    const end = source.value.indexOf("\n", start);
    const line = source.value.slice(start, end < 0 ? source.value.length : end);
    if (!LIST_LINE.test(line)) return false;
    const selectionStart = source.selectionStart;
    const selectionEnd = source.selectionEnd;
    if (!outdent) {
      source.setRangeText("  ", start, start, "preserve");
      source.setSelectionRange(selectionStart + 2, selectionEnd + 2);
    } else {
      const spaces = /^ {0,2}/.exec(line)[0].length;
      if (!spaces) return true;
      source.setRangeText("", start, start + spaces, "preserve");
      source.setSelectionRange(Math.max(start, selectionStart - spaces), Math.max(start, selectionEnd - spaces));
    }
    onInput();
    return true;
  }

  function autoList() {
    const block = selectionBlock();
    if (!block || block.tagName === "LI" || block.closest("li, pre")) return false;
    const text = noteText(block.textContent);
    const ordered = /^\d+\. $/.test(text);
    if (!ordered && text !== "- " && text !== "* ") return false;
    const list = document.createElement(ordered ? "ol" : "ul");
    const item = document.createElement("li");
    item.append(document.createElement("br"));
    list.append(item);
    block.replaceWith(list);
    const range = document.createRange();
    range.setStart(item, 0);
    range.collapse(true);
    restoreRange(range);
    return true;
  }

  function isFindKey(event) {
    return (isMac ? event.metaKey : event.ctrlKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "f";
  }

  function surfaceKeydown(event) {
    if (isFindKey(event)) {
      event.preventDefault();
      openFind();
      return;
    }
    if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.currentTarget === rich) {
      if (!closestInRich("li")) return;
      event.preventDefault();
      exec(event.shiftKey ? "outdent" : "indent");
    } else if (markdownTab(event.shiftKey)) {
      event.preventDefault();
    }
  }

  rich.addEventListener("keydown", surfaceKeydown);
  source.addEventListener("keydown", surfaceKeydown);

  // Leaving inline code: to the browser a caret at the end of a code span (reached with End, the
  // right arrow or a click) still lies in the span, so everything typed there would join the code.
  // Text typed at that point goes after the span instead.
  function codeEndingAtCaret() {
    const range = richRange();
    if (!range || !range.collapsed) return null;
    let node = range.startContainer;
    let code = null;
    if (node.nodeType === 1 && range.startOffset > 0) {
      // A caret between elements: the code span (or the element ending in one) just before it.
      let before = node.childNodes[range.startOffset - 1];
      while (before && before.nodeType === 1 && before.tagName !== "CODE") before = before.lastChild;
      if (before && before.nodeType === 1) code = before;
      else node = before || node;
    }
    if (!code) {
      const element = node && (node.nodeType === 1 ? node : node.parentElement);
      code = element && element.closest ? element.closest("code") : null;
    }
    if (!code || !rich.contains(code)) return null;
    const rest = document.createRange();
    rest.setStart(range.startContainer, range.startOffset);
    rest.setEnd(code, code.childNodes.length);
    return rest.toString() === "" ? code : null;
  }

  // Puts `text` right after `code` and the caret after it.
  function typeAfterCode(code, text) {
    let after = code.nextSibling;
    if (!after || after.nodeType !== 3) {
      after = document.createTextNode("");
      code.after(after);
    }
    // A blank that ends the line would be collapsed away by the surface.
    const ends = after.nodeValue === "" && !after.nextSibling;
    after.insertData(0, ends ? text.replace(/ $/, "\u00a0") : text);
    const caret = document.createRange();
    caret.setStart(after, text.length);
    restoreRange(caret);
  }

  rich.addEventListener("beforeinput", (event) => {
    if (mode !== "rich" || event.isComposing || event.inputType !== "insertText" || !event.data) return;
    const code = codeEndingAtCaret();
    if (!code) return;
    event.preventDefault();
    typeAfterCode(code, event.data);
    onInput({ block: selectionBlock() });
  });

  // An input method composes inside the span (its text cannot be redirected while composing):
  // once the composition ends, what it added at the span's end moves after it.
  let composingAtCodeEnd = null;
  rich.addEventListener("compositionstart", () => {
    const code = mode === "rich" ? codeEndingAtCaret() : null;
    composingAtCodeEnd = code ? { code, text: code.textContent } : null;
  });
  rich.addEventListener("compositionend", () => {
    const started = composingAtCodeEnd;
    composingAtCodeEnd = null;
    if (!started || !started.code.isConnected || codeEndingAtCaret() !== started.code) return;
    const now = started.code.textContent;
    if (now.length <= started.text.length || !now.startsWith(started.text)) return;
    const added = now.slice(started.text.length);
    // Drop the added characters from the end of the span, then type them after it.
    let left = added.length;
    for (let node = started.code.lastChild; node && left > 0;) {
      const previous = node.previousSibling;
      if (node.nodeType === 3) {
        const cut = Math.min(left, node.nodeValue.length);
        node.deleteData(node.nodeValue.length - cut, cut);
        left -= cut;
        if (!node.nodeValue) node.remove();
      }
      node = previous;
    }
    typeAfterCode(started.code, added);
    onInput({ block: selectionBlock() });
  });
  rich.addEventListener("input", () => {
    autoList();
    onInput({ block: selectionBlock() });
  });
  source.addEventListener("input", () => onInput());

  // Highlight blocks inside the editor: the expand switch works, the time button seeks.
  rich.addEventListener("click", (event) => {
    const link = event.target.closest("a");
    if (link && rich.contains(link)) event.preventDefault();
  });

  // ---- document listeners ----

  function listen(target, type, handler, capture = false) {
    target.addEventListener(type, handler, capture);
    documentListeners.push([target, type, handler, capture]);
  }

  listen(document, "selectionchange", syncToolbar);
  listen(document, "pointerdown", (event) => {
    if (!openPopover) return;
    const target = event.target;
    if (openPopover.contains(target)) return;
    if (openPopover !== findPopover && toolbar.contains(target)) return;
    closePopover(openPopover);
  }, true);
  listen(window, "murlex:language-changed", applyTexts);

  function destroy() {
    if (destroyed) return;
    destroyed = true;
    for (const [target, type, handler, capture] of documentListeners.splice(0)) target.removeEventListener(type, handler, capture);
    clearFindHighlight();
    notesEditorInstances.delete(api);
  }

  // The editor's own setup: paragraphs on Enter, markup rather than inline styles.
  exec("defaultParagraphSeparator", "p");
  exec("styleWithCSS", false);

  const api = {
    root,
    setMarkdown: (text) => load(text),
    appendMarkdown,
    addHighlight,
    getMarkdown,
    getMode: () => mode,
    setMode,
    focus,
    destroy,
    // For the page tests and the views that open a popover themselves.
    openFind,
    replaceAll: (find, replacement) => {
      findField.value = String(find ?? "");
      replaceField.value = String(replacement ?? "");
      return runReplaceAll();
    },
    insertTable,
  };
  applyTexts();
  notesEditorInstances.add(api);
  return api;
}

// ---------------------------------------------------------------------------------------------
// Page-level: the mode key, highlight blocks in every view, their texts

// Switches the live editor ("live") or the detail one ("detail"); true when one was switched.
function toggleNotesEditorMode(which) {
  const viewId = which === "live" ? "live-view" : "detail-view";
  const view = document.getElementById(viewId);
  for (const editor of notesEditorInstances) {
    if (!editor.root.isConnected || !view || !view.contains(editor.root)) continue;
    editor.setMode(editor.getMode() === "rich" ? "markdown" : "rich");
    editor.focus();
    return true;
  }
  return false;
}

// Views that own a timeline set this: (milliseconds, block) → true when they moved to that time.
const notesHighlightHooks = { seek: null };

function seekNoteHighlight(milliseconds, block) {
  if (typeof notesHighlightHooks.seek === "function" && notesHighlightHooks.seek(milliseconds, block)) return;
  const detail = document.getElementById("detail-view");
  if (!detail || !detail.contains(block)) return;
  const audio = typeof playerAudio !== "undefined" ? playerAudio : null;
  if (!audio || !audio.currentSrc) {
    noteShowError(t("找不到录音文件"));
    return;
  }
  const limit = Number.isFinite(audio.duration) ? audio.duration : Infinity;
  audio.currentTime = Math.min(milliseconds / 1000, limit);
}

function setNoteHighlightExpanded(block, expanded) {
  const body = block.querySelector(".note-highlight-body");
  const toggle = block.querySelector(".note-highlight-toggle");
  if (body) body.hidden = !expanded;
  if (toggle) {
    toggle.setAttribute("aria-expanded", String(expanded));
    toggle.setAttribute("data-tooltip", t(expanded ? "收起" : "展开"));
    toggle.setAttribute("aria-label", t(expanded ? "收起" : "展开"));
  }
  block.classList.toggle("is-expanded", expanded);
}

function renderNoteHighlightTooltips() {
  for (const block of document.querySelectorAll(".note-highlight[data-highlight-ms]")) {
    const seek = block.querySelector(".note-highlight-seek");
    if (seek) {
      const jump = t("跳转到 {time}").replaceAll("{time}", seek.textContent);
      seek.setAttribute("data-tooltip", jump);
      seek.setAttribute("aria-label", jump);
    }
    const toggle = block.querySelector(".note-highlight-toggle");
    if (toggle) setNoteHighlightExpanded(block, toggle.getAttribute("aria-expanded") === "true");
  }
}

document.addEventListener("click", (event) => {
  const block = event.target.closest && event.target.closest(".note-highlight[data-highlight-ms]");
  if (!block) return;
  const toggle = event.target.closest(".note-highlight-toggle");
  if (toggle) {
    event.preventDefault();
    setNoteHighlightExpanded(block, toggle.getAttribute("aria-expanded") !== "true");
    return;
  }
  const editable = block.parentElement && block.parentElement.closest("[contenteditable=true]");
  if (!event.target.closest(".note-highlight-seek") && editable) return;
  event.preventDefault();
  const milliseconds = Number(block.getAttribute("data-highlight-ms"));
  if (Number.isSafeInteger(milliseconds)) seekNoteHighlight(milliseconds, block);
});
