'use strict';
// What the exported files say, read back by readers of their own: speakers named as the pages
// name them (in the language of the export's label), the cause diagram drawn in PDF and DOCX and
// written as a list in text (never diagram source), note images carried into every format, and
// HTML in text from a model, a meeting or a phone shown as text by a Markdown viewer.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const h = require('./export-helpers');

test.after(() => h.closePrinter());

const MEETING = '11111111-2222-3333-4444-555555555555';
const IMAGE = 'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.png';

// A 5 × 3 RGB PNG.
function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => { let c = 0xffffffff; for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, data) => {
    const head = Buffer.alloc(4); head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const tail = Buffer.alloc(4); tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0); header.writeUInt32BE(height, 4); header[8] = 8; header[9] = 2;
  const rows = Buffer.concat(Array.from({ length: height }, () => Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x7f)])));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}
const PICTURE = png(5, 3);

const SEGMENTS = [
  { id: 's1', start_ms: 1000, end_ms: 2000, speaker: 'spk-2', speaker_name: '', text: 'We are late.' },
  { id: 's2', start_ms: 3000, end_ms: 4000, speaker: 'mic-spk-3', speaker_name: '', text: 'The vendor slipped.' },
  { id: 's3', start_ms: 5000, end_ms: 6000, speaker: 'spk-1', speaker_name: 'Unknown speaker', text: 'Noise.' },
  { id: 's4', start_ms: 7000, end_ms: 8000, speaker: 'spk-4', speaker_name: 'spk-4', text: 'Agreed.' },
];
const CLAIMS = [
  { id: 'c1', kind: 'cause', text: 'cause: the vendor shipped late', section: 'Launch slipped',
    sources: [{ segment_id: 's2', text: 'The vendor slipped.', start_ms: 3000, end_ms: 4000, speaker: 'mic-spk-3', seekable: true }] },
  { id: 'c2', kind: 'cause', text: 'testing started after the freeze', section: 'Launch slipped',
    sources: [{ segment_id: 's1', text: 'We are late.', start_ms: 1000, end_ms: 2000, speaker: 'spk-2', seekable: true }] },
  { id: 'c3', kind: 'cause', text: 'two people were on leave', section: 'Support backlog', sources: [] },
];
const MODEL_MARKDOWN = [
  '## Decisions',
  '',
  '- Ship <b>Friday</b> &amp; tell <img src=x onerror=alert(1)> support',
  '- Keep `<kbd>` as code',
  '',
  '```',
  '<div>kept in a code block</div>',
  '```',
].join('\n');

function setup(options = {}) {
  const dataDir = h.tempDir('murlex-export-data-');
  const out = h.tempDir('murlex-export-out-');
  h.seedMeetings(dataDir, [h.fullMeeting(MEETING, {
    title: 'Launch review',
    segments: SEGMENTS,
    speakers: [{ id: 'spk-4', name: 'Dana' }],
    summary: { markdown: MODEL_MARKDOWN, claims: CLAIMS, language: 'en' },
    notes: `## Board\n\nWhiteboard <i>photo</i>:\n\n![board](murlex-note://${MEETING}/${IMAGE})\n\n![gone](murlex-note://${MEETING}/bbbbbbbb-bbbb-cccc-dddd-eeeeeeeeeeee.png)`,
  })]);
  const images = path.join(dataDir, 'recordings', MEETING, 'note-images');
  fs.mkdirSync(images, { recursive: true });
  fs.writeFileSync(path.join(images, IMAGE), PICTURE);
  const host = h.exportHost({ dataDir, out, folder: out, ...options });
  const exported = async (content, format, label) => (await host.request('meeting.export', {
    meeting_id: MEETING, content, format, label, filename_prefix: `[${label}]`,
  })).path;
  return { dataDir, out, host, exported, async done() { await host.close(); fs.rmSync(dataDir, { recursive: true, force: true }); fs.rmSync(out, { recursive: true, force: true }); } };
}

test('speakers read as the pages show them, in the language of the export, in every transcript format and in quotes', async () => {
  const env = setup();
  try {
    const english = ['Speaker 2', 'Local Speaker 3', 'Unidentified speaker', 'Dana'];
    const cues = await h.parseSrt(fs.readFileSync(await env.exported('transcript', 'srt', 'Transcript'), 'utf8'));
    assert.deepEqual(cues.map((cue) => cue.text.split(':')[0]), english);
    const text = fs.readFileSync(await env.exported('transcript', 'txt', 'Transcript'), 'utf8');
    assert.deepEqual(text.split('\n').filter((line) => line.startsWith('[')).map((line) => line.replace(/^\[\d+:\d+\] /, '').split(':')[0]), english);
    const markdown = fs.readFileSync(await env.exported('transcript', 'md', 'Transcript'), 'utf8');
    assert.match(markdown, /^\*\*\[00:01\] Speaker 2:\*\* We are late\.$/m);
    const paragraphs = await h.docxParagraphs(await env.exported('transcript', 'docx', 'Transcript'));
    assert.deepEqual(paragraphs.slice(1).map((line) => line.replace(/^\[\d+:\d+\] /, '').split(':')[0]), english);
    const json = JSON.parse(fs.readFileSync(await env.exported('transcript', 'json', 'Transcript'), 'utf8'));
    assert.deepEqual(json.segments.map((row) => [row.speaker_id, row.speaker]), [['spk-2', 'Speaker 2'], ['mic-spk-3', 'Local Speaker 3'], ['spk-1', 'Unidentified speaker'], ['spk-4', 'Dana']]);
    const pdf = h.pdfText(await env.exported('transcript', 'pdf', 'Transcript'));
    assert.match(pdf, /\[00:03\]\s+Local Speaker 3:\s+The vendor slipped\./);
    assert.doesNotMatch(pdf + text + markdown, /spk-/);

    // A German label: the export is written in German.
    const german = fs.readFileSync(await env.exported('transcript', 'txt', 'Transkript'), 'utf8');
    assert.match(german, /^\[00:01\] Sprecher 2: We are late\.$/m);
    // Evidence quotes name the speaker the same way.
    const analysis = fs.readFileSync(await env.exported('analysis', 'md', 'Cause analysis'), 'utf8');
    assert.match(analysis, /^ {2}- 00:03 · Local Speaker 3 · “The vendor slipped\.”$/m);
    assert.match(analysis, /^ {2}- 00:01 · Speaker 2 · “We are late\.”$/m);
  } finally {
    await env.done();
  }
});

test('search results name a snippet\'s speaker as the pages do', async () => {
  const env = setup();
  try {
    const results = await env.host.request('meeting.search', { query: 'vendor' });
    const snippet = results.find((result) => result.id === MEETING).snippets[0];
    assert.equal(snippet.text.includes('vendor'), true);
    assert.ok(['Local Speaker 3', '本地说话人 3'].includes(snippet.speaker_name), snippet.speaker_name);
    const named = await env.host.request('meeting.search', { query: 'Agreed' });
    assert.equal(named.find((result) => result.id === MEETING).snippets[0].speaker_name, 'Dana');
  } finally {
    await env.done();
  }
});

test('the cause diagram is drawn in PDF and DOCX and listed in text, never written as diagram source', async () => {
  const env = setup();
  try {
    const source = /flowchart|-->|mermaid|e\d\[|c\d\[/;
    const text = fs.readFileSync(await env.exported('analysis', 'txt', 'Cause analysis'), 'utf8');
    assert.doesNotMatch(text, source);
    assert.match(text, /^Cause diagram\n\nLaunch slipped\n {2}← the vendor shipped late\n {2}← testing started after the freeze\n\nSupport backlog\n {2}← two people were on leave$/m);

    const docxFile = await env.exported('analysis', 'docx', 'Cause analysis');
    const xml = (await h.readZip(docxFile))['word/document.xml'].toString('utf8');
    const paragraphs = await h.docxParagraphs(docxFile);
    assert.doesNotMatch(paragraphs.join('\n'), source);
    assert.ok(paragraphs.includes('Cause diagram'));
    // The chart: one table per effect, a cause box and an arrow per row, the effect box spanning them.
    const tables = xml.split('<w:tbl>').slice(1).map((table) => table.split('</w:tbl>')[0]);
    const chart = tables.find((table) => table.includes('the vendor shipped late'));
    assert.ok(chart, 'a table holds the causes');
    const rows = chart.split('</w:tr>').filter((row) => row.includes('<w:tc>'));
    assert.equal(rows.length, 2);
    assert.match(rows[0], /the vendor shipped late[\s\S]*→[\s\S]*<w:vMerge w:val="restart"\/>[\s\S]*Launch slipped/);
    assert.match(rows[1], /testing started after the freeze[\s\S]*→[\s\S]*<w:vMerge w:val="continue"\/>/);

    const pdfFile = await env.exported('analysis', 'pdf', 'Cause analysis');
    const pdf = h.pdfText(pdfFile);
    assert.doesNotMatch(pdf, source);
    assert.match(pdf, /Cause diagram/);
    // Laid out side by side: each cause on the line of its arrow, the effect beside the causes.
    assert.match(pdf, /the vendor shipped late\s+→/);
    assert.match(pdf, /→\s+Support backlog|two people were on leave\s+→\s+Support backlog/);

    // In German, the diagram's heading too.
    assert.match(fs.readFileSync(await env.exported('analysis', 'txt', 'Ursachenanalyse'), 'utf8'), /^Ursachendiagramm$/m);
    // Markdown keeps the flowchart, which Markdown viewers draw.
    assert.match(fs.readFileSync(await env.exported('analysis', 'md', 'Cause analysis'), 'utf8'), /```mermaid\nflowchart LR\n/);
  } finally {
    await env.done();
  }
});

test('a note image is embedded in PDF and DOCX and written beside Markdown with a relative link', async () => {
  const env = setup();
  try {
    const markdownFile = await env.exported('mynotes', 'md', 'My notes');
    const markdown = fs.readFileSync(markdownFile, 'utf8');
    const link = /!\[board\]\(([^)]+)\)/.exec(markdown)[1];
    assert.doesNotMatch(link, /murlex-note:|^\//);
    assert.deepEqual(fs.readFileSync(path.join(path.dirname(markdownFile), decodeURIComponent(link))), PICTURE);
    assert.equal(path.dirname(decodeURIComponent(link)), '[My notes] Launch review images');

    const docx = await h.readZip(await env.exported('mynotes', 'docx', 'My notes'));
    const media = Object.keys(docx).filter((name) => name.startsWith('word/media/'));
    assert.equal(media.length, 1);
    assert.deepEqual(docx[media[0]], PICTURE);
    assert.match(docx['word/document.xml'].toString('utf8'), /<w:drawing>/);

    const pdfFile = await env.exported('mynotes', 'pdf', 'My notes');
    const listed = execFileSync('pdfimages', ['-list', pdfFile], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean);
    assert.equal(listed.length, 1, listed.join('\n'));
    assert.match(listed[0], /^\s*1\s+\d+\s+image\s+5\s+3\s/);

    // In a ZIP the image travels in its folder beside the Markdown.
    const bundle = await env.host.request('meeting.export-bundle', { meeting_id: MEETING, mode: 'save', items: [
      { content: 'mynotes', format: 'md', label: 'My notes', filename_prefix: '[My notes]' },
      { content: 'transcript', format: 'srt', label: 'Transcript', filename_prefix: '[Transcript]' },
    ] });
    const entries = await h.readZip(bundle.paths[0]);
    assert.deepEqual(entries[`[My notes] Launch review images/${IMAGE}`], PICTURE);
  } finally {
    await env.done();
  }
});

test('HTML in text from a model or the notes reads as text in every Markdown viewer; code stays code', async () => {
  const env = setup();
  try {
    const MarkdownIt = require('markdown-it');
    const viewer = new MarkdownIt({ html: true });
    for (const [content, label] of [['notes', 'Meeting notes'], ['mynotes', 'My notes'], ['transcript', 'Transcript'], ['analysis', 'Cause analysis']]) {
      const html = viewer.render(fs.readFileSync(await env.exported(content, 'md', label), 'utf8'));
      assert.doesNotMatch(html, /<(?:b|i|div|kbd)[\s>]|<img [^>]*onerror/, `${content}: ${html}`);
    }
    const notes = viewer.render(fs.readFileSync(await env.exported('notes', 'md', 'Meeting notes'), 'utf8'));
    assert.match(notes, /<li>Ship &lt;b&gt;Friday&lt;\/b&gt; &amp;amp; tell &lt;img src=x onerror=alert\(1\)&gt; support<\/li>/);
    assert.match(notes, /<code>&lt;kbd&gt;<\/code>/);
    assert.match(notes, /<pre><code>&lt;div&gt;kept in a code block&lt;\/div&gt;\n<\/code><\/pre>/);
    assert.match(notes, /<h2>Decisions<\/h2>/);
    // The other writers read the same text: the notes as text keep the words as written.
    assert.match(fs.readFileSync(await env.exported('notes', 'txt', 'Meeting notes'), 'utf8'), /^• Ship <b>Friday<\/b> &amp; tell <img src=x onerror=alert\(1\)> support$/m);
  } finally {
    await env.done();
  }
});
