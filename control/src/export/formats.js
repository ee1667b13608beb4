'use strict';
// The file formats: Markdown and transcript rows turned into md, txt, json, srt, docx and pdf.
// Markdown is read with markdown-it (raw HTML is shown as text, never passed through), DOCX is
// written by the docx package, SRT by subtitle, and PDF by the host's print method from an HTML
// page we write into a private temporary folder. The cause diagram is drawn where the format
// holds one (a laid-out chart in PDF and DOCX) and written as an indented list in text; note
// images are embedded in PDF and DOCX.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ControlError } = require('../errors');
const { clock, inline } = require('./content');

const { markdown } = require('./markdown-text');
const { embeddedFaces } = require('./pdf-fonts');

// The writers load on the first export, not with the service: start-up stays as quick as before.
const lazy = (name) => { let module = null; return () => (module || (module = require(name))); };
const docxLibrary = lazy('docx');
const subtitleLibrary = lazy('subtitle');

// ---------------------------------------------------------------------------------------------
// Markdown as blocks of runs (shared by the text and DOCX writers)

function inlineRuns(token) {
  const runs = [];
  const state = { bold: 0, italic: 0, strike: 0 };
  for (const child of token.children || []) {
    if (child.type === 'strong_open') state.bold += 1;
    else if (child.type === 'strong_close') state.bold -= 1;
    else if (child.type === 'em_open') state.italic += 1;
    else if (child.type === 'em_close') state.italic -= 1;
    else if (child.type === 's_open') state.strike += 1;
    else if (child.type === 's_close') state.strike -= 1;
    else if (child.type === 'softbreak') runs.push({ text: ' ' });
    else if (child.type === 'hardbreak') runs.push({ text: '\n' });
    else if (child.type === 'code_inline') runs.push({ text: child.content, code: true });
    else if (child.type === 'image') runs.push({ text: child.content || '', image: child.attrGet('src') || '' });
    else if (child.type === 'text' || child.type === 'html_inline') {
      runs.push({ text: child.content, bold: state.bold > 0, italic: state.italic > 0, strike: state.strike > 0 });
    }
  }
  return runs.filter((run) => run.text !== '' || run.image);
}

function markdownBlocks(text) {
  const tokens = markdown().parse(String(text || ''), {});
  const blocks = [];
  const lists = [];
  let quote = 0;
  let heading = null;
  let table = null;
  let row = null;
  for (const token of tokens) {
    switch (token.type) {
      case 'heading_open': heading = Number(token.tag.slice(1)); break;
      case 'heading_close': heading = null; break;
      case 'bullet_list_open': lists.push({ ordered: false, index: 0 }); break;
      case 'ordered_list_open': lists.push({ ordered: true, index: Number(token.attrGet('start') || 1) - 1 }); break;
      case 'bullet_list_close': case 'ordered_list_close': lists.pop(); break;
      case 'list_item_open': if (lists.length) lists[lists.length - 1].index += 1; lists.itemStarted = true; break;
      case 'blockquote_open': quote += 1; break;
      case 'blockquote_close': quote -= 1; break;
      case 'table_open': table = { type: 'table', rows: [] }; break;
      case 'table_close': blocks.push(table); table = null; break;
      case 'tr_open': row = []; break;
      case 'tr_close': if (table) table.rows.push(row); row = null; break;
      case 'hr': blocks.push({ type: 'rule' }); break;
      case 'fence': case 'code_block': blocks.push({ type: 'code', text: token.content.replace(/\n$/, '') }); break;
      case 'html_block': blocks.push({ type: 'paragraph', runs: [{ text: token.content.trim() }] }); break;
      case 'inline': {
        const runs = inlineRuns(token);
        if (row) { row.push(runs); break; }
        if (heading) { blocks.push({ type: 'heading', level: heading, runs }); break; }
        const list = lists.length ? lists[lists.length - 1] : null;
        const first = lists.itemStarted;
        lists.itemStarted = false;
        blocks.push({
          type: 'paragraph', runs, quote: quote > 0,
          list: list ? { ordered: list.ordered, level: lists.length - 1, index: list.index, first } : null,
        });
        break;
      }
      default: break;
    }
  }
  return blocks;
}

const runText = (runs) => runs.map((run) => run.text).join('');

function markdownToText(text) {
  const lines = [];
  for (const block of markdownBlocks(text)) {
    if (block.type === 'heading') lines.push(runText(block.runs), '');
    else if (block.type === 'code') lines.push(block.text, '');
    else if (block.type === 'rule') lines.push('');
    else if (block.type === 'table') {
      for (const row of block.rows) lines.push(row.map((cell) => runText(cell).trim()).filter(Boolean).join(' · '));
      lines.push('');
    } else if (block.list) {
      const indent = '  '.repeat(block.list.level);
      const mark = block.list.first ? (block.list.ordered ? `${block.list.index}. ` : '• ') : '  ';
      lines.push(`${indent}${mark}${runText(block.runs)}`);
    } else {
      lines.push(`${block.quote ? '> ' : ''}${runText(block.runs)}`, '');
    }
  }
  return lines.join('\n').replace(/\n{3,}/g, '\n\n').trim() + '\n';
}

// The cause diagram as text: each effect, and under it the causes that lead to it.
function diagramText(diagram) {
  const lines = [diagram.heading, ''];
  for (const group of diagram.groups) {
    lines.push(group.effect || '—');
    for (const cause of group.causes) lines.push(`  ← ${cause.text.replace(/\s+/g, ' ').trim()}`);
    lines.push('');
  }
  return lines.join('\n');
}

// ---------------------------------------------------------------------------------------------
// Transcript rows

function transcriptMarkdown(title, rows) {
  const lines = [`# ${inline(title)}`, ''];
  for (const row of rows) {
    lines.push(`**[${clock(row.start_ms)}]${row.speaker ? ` ${inline(row.speaker)}` : ''}:** ${inline(row.text)}`, '');
  }
  return lines.join('\n').trimEnd() + '\n';
}

function transcriptText(title, rows) {
  const lines = [String(title).trim(), ''];
  for (const row of rows) lines.push(`[${clock(row.start_ms)}] ${row.speaker ? `${row.speaker}: ` : ''}${row.text.replace(/\s+/g, ' ')}`);
  return lines.join('\n') + '\n';
}

function transcriptSrt(rows) {
  const cues = rows.map((row) => {
    const start = Math.round(row.start_ms);
    const end = Math.max(Math.round(row.end_ms), start + 500);
    return { type: 'cue', data: { start, end, text: `${row.speaker ? `${row.speaker}: ` : ''}${row.text.replace(/\s*\n\s*/g, ' ')}` } };
  });
  return subtitleLibrary().stringifySync(cues, { format: 'SRT' });
}

function transcriptJson(meeting, rows) {
  return JSON.stringify({
    id: meeting.id,
    title: meeting.title || '',
    created_at: meeting.created_at || null,
    duration_ms: meeting.duration_ms || 0,
    language: meeting.language || '',
    segments: rows,
  }, null, 2) + '\n';
}

// ---------------------------------------------------------------------------------------------
// DOCX

const CODE_FONT = 'Consolas';

// DOCX holds PNG, JPEG and GIF pictures; an image is drawn at most 6 inches (576 px) wide.
const DOCX_IMAGE_TYPES = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif' };
const DOCX_IMAGE_WIDTH = 576;

function docxImage(image) {
  const docx = docxLibrary();
  const scale = Math.min(1, DOCX_IMAGE_WIDTH / image.width);
  return new docx.ImageRun({
    type: DOCX_IMAGE_TYPES[image.type], data: image.bytes,
    transformation: { width: Math.max(1, Math.round(image.width * scale)), height: Math.max(1, Math.round(image.height * scale)) },
  });
}

// A paragraph reads right to left when its first letter is of a right-to-left script (as the pages
// decide a block's direction): it is marked so (w:bidi) and its runs too (w:rtl), so a word processor
// lays an Arabic paragraph out from the right and keeps a Latin word inside it in its place.
const RIGHT_TO_LEFT_LETTER = /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Adlam}]/u;
function rightToLeft(text) {
  const letter = /\p{L}/u.exec(String(text ?? ''));
  return Boolean(letter) && RIGHT_TO_LEFT_LETTER.test(letter[0]);
}

// The paragraph options and the run flag of a paragraph holding `text`.
function docxDirection(text) {
  return rightToLeft(text) ? { paragraph: { bidirectional: true }, run: { rightToLeft: true } } : { paragraph: {}, run: {} };
}

function docxRuns(runs, extra = {}) {
  const docx = docxLibrary();
  const images = extra.images || new Map();
  const out = [];
  for (const run of runs) {
    const image = run.image ? images.get(run.image) : null;
    if (image && DOCX_IMAGE_TYPES[image.type]) { out.push(docxImage(image)); continue; }
    if (run.text === '') continue;
    const parts = run.text.split('\n');
    parts.forEach((part, index) => {
      out.push(new docx.TextRun({
        text: part, bold: run.bold || extra.bold, italics: run.italic || extra.italics, strike: run.strike,
        font: run.code || extra.code ? CODE_FONT : undefined, color: extra.color, break: index > 0 ? 1 : undefined,
        ...(extra.rightToLeft ? { rightToLeft: true } : {}),
      }));
    });
  }
  return out;
}

const HEADINGS = ['HEADING_1', 'HEADING_2', 'HEADING_3', 'HEADING_4', 'HEADING_5', 'HEADING_6'];

function markdownDocxChildren(text, images = new Map()) {
  const docx = docxLibrary();
  const children = [];
  for (const block of markdownBlocks(text)) {
    const direction = docxDirection(block.runs ? runText(block.runs) : '');
    if (block.type === 'heading') {
      children.push(new docx.Paragraph({ heading: docx.HeadingLevel[HEADINGS[block.level - 1]], ...direction.paragraph, children: docxRuns(block.runs, { images, ...direction.run }) }));
    } else if (block.type === 'code') {
      children.push(new docx.Paragraph({ children: docxRuns([{ text: block.text }], { code: true }) }));
    } else if (block.type === 'rule') {
      children.push(new docx.Paragraph({ thematicBreak: true, children: [] }));
    } else if (block.type === 'table') {
      const width = Math.max(1, ...block.rows.map((row) => row.length));
      children.push(new docx.Table({
        width: { size: 100, type: docx.WidthType.PERCENTAGE },
        rows: block.rows.map((row) => new docx.TableRow({
          children: Array.from({ length: width }, (_, index) => {
            const cell = docxDirection(runText(row[index] || []));
            return new docx.TableCell({ children: [new docx.Paragraph({ ...cell.paragraph, children: docxRuns(row[index] || [], { images, ...cell.run }) })] });
          }),
        })),
      }));
    } else if (block.list) {
      const options = { ...direction.paragraph, children: docxRuns(block.runs, { images, ...direction.run }), indent: { left: 360 * (block.list.level + 1) } };
      if (block.list.first && block.list.ordered) {
        options.children.unshift(new docx.TextRun({ text: `${block.list.index}. `, ...direction.run }));
      } else if (block.list.first) {
        options.bullet = { level: Math.min(block.list.level, 8) };
        delete options.indent;
      }
      children.push(new docx.Paragraph(options));
    } else {
      children.push(new docx.Paragraph({ ...direction.paragraph, children: docxRuns(block.runs, block.quote ? { italics: true, images, ...direction.run } : { images, ...direction.run }) }));
    }
  }
  return children;
}

// The cause diagram as a chart: per effect, its causes in boxes on the left, an arrow from each,
// and the effect in one box on the right that spans them.
function diagramDocxChildren(diagram) {
  const docx = docxLibrary();
  const border = (color) => {
    const side = { style: docx.BorderStyle.SINGLE, size: 8, color };
    return { top: side, bottom: side, left: side, right: side };
  };
  const none = { style: docx.BorderStyle.NONE, size: 0, color: 'FFFFFF' };
  const noBorders = { top: none, bottom: none, left: none, right: none };
  const margins = { top: 80, bottom: 80, left: 120, right: 120 };
  const children = [new docx.Paragraph({ heading: docx.HeadingLevel.HEADING_2, children: [new docx.TextRun(diagram.heading)] })];
  for (const group of diagram.groups) {
    const rows = group.causes.map((cause, index) => {
      const cells = [
        new docx.TableCell({
          width: { size: 55, type: docx.WidthType.PERCENTAGE }, borders: border('8E8E93'), margins,
          shading: { type: docx.ShadingType.CLEAR, fill: 'F2F2F7', color: 'auto' },
          verticalAlign: docx.VerticalAlign.CENTER,
          children: [new docx.Paragraph({ ...docxDirection(cause.text).paragraph, children: [new docx.TextRun({ text: cause.text, ...docxDirection(cause.text).run })] })],
        }),
        new docx.TableCell({
          width: { size: 8, type: docx.WidthType.PERCENTAGE }, borders: noBorders, verticalAlign: docx.VerticalAlign.CENTER,
          children: [new docx.Paragraph({ alignment: docx.AlignmentType.CENTER, children: [new docx.TextRun({ text: '→', color: '8E8E93' })] })],
        }),
      ];
      if (index === 0) {
        cells.push(new docx.TableCell({
          width: { size: 37, type: docx.WidthType.PERCENTAGE }, rowSpan: group.causes.length, borders: border('1D1D1F'), margins,
          shading: { type: docx.ShadingType.CLEAR, fill: 'FFF4E5', color: 'auto' },
          verticalAlign: docx.VerticalAlign.CENTER,
          children: [new docx.Paragraph({ ...docxDirection(group.effect).paragraph, children: [new docx.TextRun({ text: group.effect || '—', bold: true, ...docxDirection(group.effect).run })] })],
        }));
      }
      return new docx.TableRow({ children: cells });
    });
    children.push(new docx.Table({ width: { size: 100, type: docx.WidthType.PERCENTAGE }, rows }));
    children.push(new docx.Paragraph({ children: [] }));
  }
  return children;
}

function transcriptDocxChildren(title, rows) {
  const docx = docxLibrary();
  const heading = docxDirection(title);
  const children = [new docx.Paragraph({ heading: docx.HeadingLevel.HEADING_1, ...heading.paragraph, children: [new docx.TextRun({ text: String(title), ...heading.run })] })];
  for (const row of rows) {
    // The row's direction is its text's: the time and the speaker lead it on that side.
    const direction = docxDirection(row.text);
    const runs = [new docx.TextRun({ text: `[${clock(row.start_ms)}] `, color: '666666', ...direction.run })];
    if (row.speaker) runs.push(new docx.TextRun({ text: `${row.speaker}: `, bold: true, ...direction.run }));
    runs.push(new docx.TextRun({ text: row.text, ...direction.run }));
    children.push(new docx.Paragraph({ ...direction.paragraph, children: runs }));
  }
  return children;
}

function docxBuffer(title, children) {
  const docx = docxLibrary();
  const document = new docx.Document({
    creator: 'Murlex',
    title: String(title || ''),
    sections: [{ children }],
  });
  return docx.Packer.toBuffer(document);
}

// ---------------------------------------------------------------------------------------------
// PDF: an HTML page printed by the host

const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

// The faces embedded in the page (pdf-fonts.js, cut to its characters) come first; the installed
// faces after them draw what those lack. TrueType faces go before CFF ones: the Linux host prints
// through WebKitGTK, which draws CFF-outline faces (the system's Noto CJK among them) as Type 3
// fonts whose character map it guesses: digits are then lost and 文 copies as the radical ⽂.
// Windows prints with WebView2 and finds its own faces further on.
const TEXT_FACES = '"Murlex Text", "Murlex CJK", "DejaVu Sans", "WenQuanYi Zen Hei", "Microsoft YaHei", "PingFang SC", sans-serif';
const CODE_FACES = '"Murlex Code", "Murlex CJK", "DejaVu Sans Mono", "WenQuanYi Zen Hei Mono", Consolas, monospace';

const PAGE_STYLE = `
  body { font-family: ${TEXT_FACES}; font-size: 11pt; line-height: 1.55; color: #1d1d1f; margin: 0; }
  h1 { font-size: 20pt; margin: 0 0 12pt; } h2 { font-size: 15pt; margin: 16pt 0 8pt; } h3 { font-size: 12.5pt; }
  table { border-collapse: collapse; width: 100%; margin: 8pt 0; } th, td { border: 1px solid #c8c8cc; padding: 4pt 6pt; text-align: left; }
  pre { background: #f4f4f6; padding: 8pt; white-space: pre-wrap; } code { font-family: ${CODE_FACES}; }
  img { max-width: 100%; height: auto; }
  .row { margin: 0 0 6pt; } .time { color: #6e6e73; font-variant-numeric: tabular-nums; margin-right: 6pt; } .speaker { font-weight: 600; }
  table.diagram { border-collapse: separate; border-spacing: 0 6pt; margin: 4pt 0 14pt; break-inside: avoid; }
  table.diagram td { border: none; padding: 0; vertical-align: middle; }
  table.diagram .cause { border: 1px solid #8e8e93; border-radius: 6pt; background: #f2f2f7; padding: 5pt 8pt; width: 55%; }
  table.diagram .arrow { width: 8%; text-align: center; color: #8e8e93; font-size: 14pt; }
  table.diagram .effect { border: 1.5px solid #1d1d1f; border-radius: 6pt; background: #fff4e5; padding: 8pt 10pt; font-weight: 600; width: 37%; }
`;

const FACES_MARK = '/* embedded faces */';
// Of a PDF printed in one call, the share that the page and its faces are (the host prints the
// rest, in one step that tells nothing on the way).
const PDF_PAGE_SHARE = 0.2;
// A page holding more text than this is printed in parts of about this much text each, one call
// of the host's print method per part, and the parts are joined into one PDF: the export moves on
// after every part instead of waiting on one long silent print. Each call still has a cost of its
// own (loading the part; the host keeps its print view between calls) and each part carries its
// own font subsets, so a part holds much text: a two-hour transcript goes in a few parts, a
// shorter page keeps its single call (bench/control/export_pdf_cjk_bench.js prints both ways).
const PDF_PART_CHARS = 80000;
// Of a PDF printed in parts, the share that the parts are (by their text); joining them is the rest.
const PDF_PARTS_SHARE = 0.95;

// A page to print: its title and its body as blocks of HTML, in order. A part break falls only
// between two blocks.
function htmlPage(title, body) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>`
    + `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:">`
    + `<style>${FACES_MARK}\n${PAGE_STYLE}</style></head><body>${body}</body></html>`;
}

// The visible text of a block of HTML, for weighing it (entities count as one character).
const textLength = (html) => html.replace(/<[^>]*>/g, '').replace(/&[#a-z0-9]+;/gi, '.').length;

// The blocks cut into runs of at least `budget` characters of text (the last run may be shorter),
// each {body, chars}. One run when the whole text fits the budget.
function pageParts(blocks, budget = PDF_PART_CHARS) {
  const parts = [];
  let current = { body: [], chars: 0 };
  for (const block of blocks) {
    current.body.push(block);
    current.chars += textLength(block);
    if (current.chars >= budget) { parts.push(current); current = { body: [], chars: 0 }; }
  }
  if (current.body.length) {
    // A short tail joins the part before it rather than costing a call of its own.
    if (parts.length && current.chars < budget / 4) {
      const last = parts[parts.length - 1];
      last.body.push(...current.body);
      last.chars += current.chars;
    } else {
      parts.push(current);
    }
  }
  if (!parts.length) parts.push({ body: [], chars: 0 });
  return parts.map((part) => ({ body: part.body.join('\n'), chars: part.chars }));
}

// Note images become data: addresses (the print window loads nothing else); one that could not
// be read is left out.
function markdownParser() {
  const parser = markdown();
  if (!parser.renderer.rules.noteImage) {
    const image = parser.renderer.rules.image;
    parser.renderer.rules.noteImage = true;
    parser.renderer.rules.image = (tokens, index, options, env, self) => {
      const token = tokens[index];
      const src = token.attrGet('src') || '';
      if (/^murlex-note:/i.test(src)) {
        const found = env && env.images && env.images.get(src);
        if (!found) return '';
        token.attrSet('src', `data:${found.type};base64,${found.bytes.toString('base64')}`);
      }
      return image(tokens, index, options, env, self);
    };
  }
  return parser;
}

// The Markdown as HTML, one block per top-level element (a heading, a paragraph, a whole list or
// table), in order.
function markdownHtmlBlocks(text, images = new Map()) {
  const parser = markdownParser();
  const env = { images };
  const tokens = parser.parse(String(text || ''), env);
  const blocks = [];
  let depth = 0;
  let from = 0;
  tokens.forEach((token, index) => {
    depth += token.nesting;
    if (depth === 0) {
      blocks.push(parser.renderer.render(tokens.slice(from, index + 1), parser.options, env));
      from = index + 1;
    }
  });
  if (from < tokens.length) blocks.push(parser.renderer.render(tokens.slice(from), parser.options, env));
  return blocks;
}

function renderMarkdownHtml(text, images = new Map()) {
  return markdownHtmlBlocks(text, images).join('');
}

function markdownHtml(title, text, images) {
  return htmlPage(title, renderMarkdownHtml(text, images));
}

function diagramHtml(diagram) {
  const body = [`<h2>${escapeHtml(diagram.heading)}</h2>`];
  for (const group of diagram.groups) {
    const rows = group.causes.map((cause, index) => `<tr><td class="cause">${escapeHtml(cause.text)}</td><td class="arrow">→</td>`
      + (index === 0 ? `<td class="effect" rowspan="${group.causes.length}">${escapeHtml(group.effect || '—')}</td>` : '') + '</tr>');
    body.push(`<table class="diagram">${rows.join('')}</table>`);
  }
  return body.join('\n');
}

function transcriptBlocks(title, rows) {
  const body = [`<h1>${escapeHtml(title)}</h1>`];
  for (const row of rows) {
    body.push(`<p class="row"><span class="time">[${clock(row.start_ms)}]</span>`
      + (row.speaker ? `<span class="speaker">${escapeHtml(row.speaker)}:</span> ` : '')
      + `${escapeHtml(row.text)}</p>`);
  }
  return body;
}

function transcriptHtml(title, rows) {
  return htmlPage(title, transcriptBlocks(title, rows).join('\n'));
}

// One call of the host's print method on `html` (a whole page, its faces still to embed), inside
// `folder`: the PDF's bytes. onPage() hears when the page is written.
async function printPage(host, html, label, folder, name, onPage = () => {}) {
  const page = path.join(folder, name);
  // The faces cut to the page's characters (its text and markup), where the style awaits them.
  const at = html.indexOf(FACES_MARK);
  const faces = at < 0 ? '' : await embeddedFaces(html);
  await fs.promises.writeFile(page, at < 0 ? html : `${html.slice(0, at)}${faces}${html.slice(at + FACES_MARK.length)}`);
  onPage();
  let encoded;
  try {
    encoded = await host.native('window.printPDF', { path: page, label: label || 'main' });
  } catch (error) {
    throw new ControlError('error.export.pdf_failed', `The PDF could not be made: ${error.message}`);
  }
  const bytes = typeof encoded === 'string' ? Buffer.from(encoded, 'base64') : Buffer.alloc(0);
  if (bytes.subarray(0, 5).toString('latin1') !== '%PDF-') {
    throw new ControlError('error.export.pdf_failed', 'The PDF could not be made: the print method answered no PDF');
  }
  await fs.promises.rm(page, { force: true }).catch(() => {});
  return bytes;
}

// The printed parts as one PDF: their pages in order, the document's title and producer taken
// from the first part. Each part keeps its own fonts, already cut to its glyphs by the printer.
async function joinPdfs(parts) {
  const { PDFDocument } = require('pdf-lib');
  try {
    const joined = await PDFDocument.create({ updateMetadata: false });
    let first = null;
    for (const bytes of parts) {
      const part = await PDFDocument.load(bytes, { updateMetadata: false });
      if (part.getPageCount() === 0) throw new Error('a part has no page');
      if (!first) first = part;
      const pages = await joined.copyPages(part, part.getPageIndices());
      for (const page of pages) joined.addPage(page);
    }
    const title = first.getTitle();
    if (title) joined.setTitle(title);
    const producer = first.getProducer();
    if (producer) joined.setProducer(producer);
    const creator = first.getCreator();
    if (creator) joined.setCreator(creator);
    return Buffer.from(await joined.save());
  } catch (error) {
    throw new ControlError('error.export.pdf_failed', `The PDF could not be made: its parts could not be joined (${error.message})`);
  }
}

// The page (title, blocks of its body) printed to PDF. onProgress(share) hears the steps done: in
// one call, the page with its faces written, then the PDF printed; in parts, each part printed
// (by its share of the text), then the parts joined.
async function printPdf(host, title, blocks, label, onProgress = () => {}, partChars = PDF_PART_CHARS) {
  const folder = await fs.promises.mkdtemp(path.join(os.tmpdir(), 'murlex-export-'));
  try {
    const parts = pageParts(blocks, partChars);
    if (parts.length === 1) {
      const bytes = await printPage(host, htmlPage(title, parts[0].body), label, folder, 'document.html', () => onProgress(PDF_PAGE_SHARE));
      onProgress(1);
      return bytes;
    }
    const total = parts.reduce((sum, part) => sum + part.chars, 0) || 1;
    const printed = [];
    let done = 0;
    for (const [index, part] of parts.entries()) {
      printed.push(await printPage(host, htmlPage(title, part.body), label, folder, `document-${index + 1}.html`));
      done += part.chars;
      onProgress(PDF_PARTS_SHARE * (done / total));
    }
    const bytes = await joinPdfs(printed);
    onProgress(1);
    return bytes;
  } finally {
    await fs.promises.rm(folder, { recursive: true, force: true }).catch(() => {});
  }
}

// ---------------------------------------------------------------------------------------------

// The cause analysis outside Markdown: the title, the diagram drawn, then the causes with quotes.
function renderAnalysis({ meeting, diagram, format, host, label, onProgress, pdfPartChars }) {
  const title = meeting.title || '';
  const heading = `# ${inline(title)}\n`;
  if (format === 'txt') return Buffer.from(`${markdownToText(heading)}\n${diagramText(diagram)}\n${markdownToText(diagram.body)}`);
  if (format === 'docx') {
    return docxBuffer(title, [...markdownDocxChildren(heading), ...diagramDocxChildren(diagram), ...markdownDocxChildren(diagram.body)]);
  }
  const blocks = [...markdownHtmlBlocks(heading), diagramHtml(diagram), ...markdownHtmlBlocks(diagram.body)];
  return printPdf(host, title, blocks, label, onProgress, pdfPartChars);
}

// The bytes of one content in one format (audio is handled by audio.js). images: the note images
// the Markdown names (images.js), embedded in PDF and DOCX. onProgress(share): how far a PDF is.
// pdfPartChars: the text of one print call of a PDF (Infinity prints it in one call).
async function render({ meeting, document, format, host, label, images = new Map(), onProgress = () => {}, pdfPartChars = PDF_PART_CHARS }) {
  const title = meeting.title || '';
  if (document.kind === 'markdown') {
    if (format === 'md') return Buffer.from(document.markdown);
    if (document.diagram && ['txt', 'docx', 'pdf'].includes(format)) {
      return renderAnalysis({ meeting, diagram: document.diagram, format, host, label, onProgress, pdfPartChars });
    }
    if (format === 'txt') return Buffer.from(markdownToText(document.markdown));
    if (format === 'docx') return docxBuffer(title, markdownDocxChildren(document.markdown, images));
    if (format === 'pdf') return printPdf(host, title, markdownHtmlBlocks(document.markdown, images), label, onProgress, pdfPartChars);
  } else if (document.kind === 'transcript') {
    const rows = document.rows;
    if (format === 'md') return Buffer.from(transcriptMarkdown(title, rows));
    if (format === 'txt') return Buffer.from(transcriptText(title, rows));
    if (format === 'srt') return Buffer.from(transcriptSrt(rows));
    if (format === 'json') return Buffer.from(transcriptJson(meeting, rows));
    if (format === 'docx') return docxBuffer(title, transcriptDocxChildren(title, rows));
    if (format === 'pdf') return printPdf(host, title, transcriptBlocks(title, rows), label, onProgress, pdfPartChars);
  }
  throw new ControlError('error.invalid_payload', `format: ${format} is not offered for this content`);
}

module.exports = {
  render, markdownToText, markdownBlocks, transcriptSrt, markdownHtml, transcriptHtml, escapeHtml, TEXT_FACES, pageParts, PDF_PART_CHARS,
};
