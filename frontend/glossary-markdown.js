// Confirmed glossary terms in text: finding them (marks in the summary, copying) and replacing
// them in Markdown that is copied out without touching links, code, HTML, web addresses or
// timestamps, so the copied Markdown keeps its structure.

function glossaryRegExpEscape(text) {
  return String(text).replace(/[\\^$.*+?()[\]{}|/-]/g, "\\$&");
}

// One case-sensitive pattern over the originals, longest first; an original that starts or ends
// with a Latin letter or digit must not touch another one there (AI is not found in TRAIN).
function glossaryPattern(originals) {
  const unique = Array.from(new Set(originals.filter((o) => typeof o === "string" && o))).sort((a, b) => b.length - a.length);
  if (!unique.length) return null;
  const parts = unique.map((original) => {
    const head = /^[A-Za-z0-9]/.test(original) ? "(?<![A-Za-z0-9_])" : "";
    const tail = /[A-Za-z0-9]$/.test(original) ? "(?![A-Za-z0-9])" : "";
    return `${head}${glossaryRegExpEscape(original)}${tail}`;
  });
  return new RegExp(parts.join("|"), "g");
}

// The resolved mentions that apply to a meeting: its own, with a global scope or its workspace's
// ("public" when it has none), longest original first.
function glossaryMatchesFor(mentions, meetingId, workspaceId) {
  const scope = workspaceId || "public";
  const byOriginal = new Map();
  for (const mention of mentions || []) {
    if (!mention || mention.meeting_id !== meetingId || !mention.name) continue;
    if (mention.scope && mention.scope !== scope) continue;
    if (!byOriginal.has(mention.original)) byOriginal.set(mention.original, mention);
  }
  return Array.from(byOriginal.values()).sort((a, b) => b.original.length - a.original.length);
}

// [{start, end, mention}] left to right without overlap.
function glossaryFind(text, mentions) {
  const pattern = glossaryPattern(mentions.map((m) => m.original));
  if (!pattern) return [];
  const byOriginal = new Map(mentions.map((m) => [m.original, m]));
  const out = [];
  for (const match of String(text).matchAll(pattern)) {
    out.push({ start: match.index, end: match.index + match[0].length, mention: byOriginal.get(match[0]) });
  }
  return out;
}

function glossaryMarkdownName(name) {
  return String(name).replace(/[\r\n]+/g, " ").replace(/&/g, "&amp;").replace(/[\\`*_[\]{}()<>#!|.+=~-]/g, "\\$&");
}

// Spans of one line that must be copied as they are.
function glossaryProtectedSpans(line) {
  const spans = [];
  const patterns = [
    /!?\[[^\]]*\]\([^)]*\)/g, // links and images
    /<[A-Za-z/!][^>]*>/g, // HTML tags
    /\bhttps?:\/\/[^\s<>]+/g, // bare web addresses
    /\[[0-9:·,，\-–—\s]+\]|〔[0-9:·,，\-–—\s]+〕/g, // timestamp groups
  ];
  // Inline code: a run of backticks to the next run of the same length.
  const ticks = /`+/g;
  let open = null;
  for (const match of line.matchAll(ticks)) {
    if (!open) { open = match; continue; }
    if (match[0].length === open[0].length) {
      spans.push([open.index, match.index + match[0].length]);
      open = null;
    }
  }
  for (const pattern of patterns) for (const match of line.matchAll(pattern)) spans.push([match.index, match.index + match[0].length]);
  return spans.sort((a, b) => a[0] - b[0]);
}

function replaceGlossaryMarkdown(markdown, mentions) {
  const text = String(markdown ?? "");
  const list = (mentions || []).filter((m) => m && m.original && m.name);
  if (!list.length) return text;
  const pattern = glossaryPattern(list.map((m) => m.original));
  const names = new Map(list.map((m) => [m.original, m.name]));
  let fence = null;
  return text.split("\n").map((line) => {
    const opener = /^\s*(`{3,}|~{3,})/.exec(line);
    if (fence) {
      const close = new RegExp(`^\\s*${fence[0] === "`" ? "`" : "~"}{${fence.length},}\\s*$`);
      if (close.test(line)) fence = null;
      return line;
    }
    if (opener) { fence = opener[1]; return line; }
    if (/^\s{0,3}\[[^\]]+\]:/.test(line)) return line;
    const spans = glossaryProtectedSpans(line);
    let out = "";
    let at = 0;
    const replacePart = (part) => part.replace(pattern, (found) => glossaryMarkdownName(names.get(found)));
    for (const [start, end] of spans) {
      if (start < at) {
        // Overlapping protected spans: copy the part that reaches past the previous one.
        if (end > at) { out += line.slice(at, end); at = end; }
        continue;
      }
      out += replacePart(line.slice(at, start)) + line.slice(start, end);
      at = end;
    }
    return out + replacePart(line.slice(at));
  }).join("\n");
}

if (typeof window !== "undefined") window.replaceGlossaryMarkdown = replaceGlossaryMarkdown;
