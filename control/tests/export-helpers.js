'use strict';
// Fixtures for the export and share tests: meetings written straight into a data directory (with
// summary, claims, notes, transcript and WAV tracks), a fake host whose dialogs answer from the
// test, a print method backed by headless Chromium (as the host's print window, scripts off), and
// readers for what comes back (ZIP entries, SRT cues, PDF text).
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openStore } = require('../src/store/db');
const { wavHeader } = require('../src/recording/wav');
const { FakeHost, tempDir } = require('./fake-host');

function writeWav(file, samples) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((value, index) => data.writeInt16LE(value, index * 2));
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.concat([wavHeader(data.length), data]));
}

const CLAIMS = [
  { id: 'c1', kind: 'cause', text: 'cause: the vendor shipped late', section: 'Launch slipped',
    sources: [{ segment_id: 's2', text: 'the vendor was two weeks late', start_ms: 61000, end_ms: 64000, speaker: 'Bo', seekable: true }] },
  { id: 'c2', kind: 'cause', text: 'testing started after the freeze', section: 'Launch slipped', sources: [] },
  { id: 'd1', kind: 'decision', text: 'Ship on Friday', section: 'Decisions', sources: [] },
];

const SEGMENTS = [
  { id: 's1', start_ms: 1500, end_ms: 4250, speaker: 'spk0', speaker_name: 'Ann', text: 'Welcome, let us begin. 我们开始吧' },
  { id: 's2', start_ms: 61000, end_ms: 64000, speaker: 'spk1', speaker_name: '', text: 'the vendor was two weeks late' },
  { id: 's3', start_ms: 3723000, end_ms: 3725500, speaker: 'spk0', speaker_name: 'Ann', text: 'Wrap up <b>now</b> & go' },
];

// meeting: {id, title, notes, summary (record) , segments, tracks: {mic: [samples]}, speakers}
function seedMeetings(dataDir, meetings) {
  const store = openStore(dataDir);
  const insert = store.db.prepare(`INSERT INTO meetings (id, title, created_at, duration_ms, status, notes, folder, data, updated_at)
    VALUES (@id, @title, @created, @duration, 'recorded', @notes, @id, @data, 0)`);
  const segment = store.db.prepare(`INSERT INTO segments (id, meeting_id, seq, track, start_ms, end_ms, speaker, text, data)
    VALUES (@id, @meeting, @seq, 'mic', @start_ms, @end_ms, @speaker, @text, @data)`);
  for (const [index, meeting] of meetings.entries()) {
    const audioFiles = {};
    for (const [track, samples] of Object.entries(meeting.tracks || {})) {
      const file = path.join(dataDir, 'recordings', meeting.id, `${track}.wav`);
      if (samples === 'missing') audioFiles[track] = file;
      else { writeWav(file, samples); audioFiles[track] = file; }
    }
    const data = { audio_files: audioFiles, speakers: meeting.speakers || [] };
    if (meeting.summary) data.summary_record = meeting.summary;
    insert.run({ id: meeting.id, title: meeting.title || '', created: Date.UTC(2026, 4, 1 + index), duration: 3726000,
      notes: meeting.notes || '', data: JSON.stringify(data) });
    (meeting.segments || []).forEach((row, seq) => segment.run({
      ...row, id: `${meeting.id}-${row.id}`, meeting: meeting.id, seq: seq + 1,
      data: JSON.stringify({ speaker_name: row.speaker_name || '', version: 'live' }),
    }));
  }
  store.close();
}

function fullMeeting(id, extra = {}) {
  return {
    id,
    title: 'Q3 plan / review: <draft>',
    notes: '## My points\n\n- check the **budget**\n- call Bo',
    summary: { markdown: '## Decisions\n\n- Ship on Friday\n\n| Owner | Task |\n|---|---|\n| Ann | Release notes |', claims: CLAIMS, language: 'en' },
    segments: SEGMENTS,
    tracks: { mic: [1000, -2000, 30000, 5], system: [500, -500, 10000] },
    ...extra,
  };
}

// A browser that prints pages the way the host's print window does: scripts off, A4.
let browserPromise = null;
async function printer() {
  if (!browserPromise) {
    const { chromium } = require('playwright-core');
    browserPromise = chromium.launch({
      executablePath: process.env.MURLEX_CHROMIUM || '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-dbus'],
    });
  }
  return browserPromise;
}
async function closePrinter() {
  if (browserPromise) { const browser = await browserPromise; browserPromise = null; await browser.close(); }
}
async function printToPdf({ path: file }) {
  const browser = await printer();
  const context = await browser.newContext({ javaScriptEnabled: false, offline: true });
  try {
    const page = await context.newPage();
    await page.goto(`file://${file}`);
    const pdf = await page.pdf({ format: 'A4', printBackground: true });
    return pdf.toString('base64');
  } finally {
    await context.close();
  }
}

// A fake host whose save dialog answers files in `out` (the proposed name, or `answer(args)`),
// whose folder dialog answers `folder`, and whose print method is Chromium.
function exportHost({ dataDir, out, save, folder, natives = {}, env = {} }) {
  const dialogs = [];
  const host = new FakeHost({
    env: { MURLEX_DATA_DIR: dataDir, ...env },
    natives: {
      'dialog.save': (args) => {
        dialogs.push(['save', args]);
        const chosen = save ? save(args) : path.join(out, path.basename(args.defaultPath));
        return chosen ? { canceled: false, filePath: chosen } : { canceled: true, filePath: null };
      },
      'dialog.open': (args) => {
        dialogs.push(['open', args]);
        const chosen = typeof folder === 'function' ? folder(args) : folder;
        return chosen ? { canceled: false, filePaths: [chosen] } : { canceled: true, filePaths: [] };
      },
      'window.printPDF': printToPdf,
      ...natives,
    },
  });
  host.dialogs = dialogs;
  return host;
}

// The host's own print method (WebKitGTK, the host's print code), or another of its services,
// through its services harness on a private X server: MURLEX_SERVICES_HARNESS names the harness
// of this build.
class HostPrinter {
  constructor(harness) {
    const { spawn } = require('node:child_process');
    const readline = require('node:readline');
    this.spawn = spawn;
    this.harness = harness;
    this.waiting = new Map();
    this.nextId = 1;
    // The services' own notifications ({"host": name, ...}), as they would reach the service.
    this.onHostEvent = null;
    this.ready = this.start(readline);
  }

  async start(readline) {
    const xvfb = this.spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    this.xvfb = xvfb;
    const display = await new Promise((resolve, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (chunk) => { text += chunk; if (text.includes('\n')) resolve(`:${text.trim()}`); });
      xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
    });
    this.display = display;
    this.child = this.spawn(this.harness, [], {
      env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' }, stdio: ['pipe', 'pipe', 'ignore'],
    });
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      let message;
      try { message = JSON.parse(line); } catch (_) { return; }
      if (typeof message.host === 'string') {
        if (this.onHostEvent) this.onHostEvent(message);
        return;
      }
      const waiter = this.waiting.get(message.id);
      if (!waiter) return;
      this.waiting.delete(message.id);
      if ('result' in message) waiter.resolve(message.result); else waiter.reject(new Error(String(message.error)));
    });
  }

  async print({ path: file }) { return this.call('window.printPDF', { path: file }); }

  // Any native method of the host's services (shortcuts too: the private X server's keyboard map).
  async call(method, args) {
    await this.ready;
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
    this.child.stdin.write(`${JSON.stringify({ id, method, args })}\n`);
    return answer;
  }

  async close() {
    await this.ready.catch(() => {});
    if (this.child) {
      this.child.stdin.end();
      // The printer ends once its input does; the bound only keeps a stuck one from holding the
      // test, and goes with the exit.
      let timer;
      await new Promise((resolve) => {
        if (this.child.exitCode !== null || this.child.signalCode !== null) return resolve();
        this.child.once('exit', resolve);
        timer = setTimeout(resolve, 10000);
      });
      clearTimeout(timer);
    }
    if (this.xvfb) this.xvfb.kill();
  }
}

// Font name and type of every font of a PDF (pdffonts).
function pdfFonts(file) {
  return execFileSync('pdffonts', [file], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean)
    .map((line) => ({ name: line.slice(0, 36).trim(), type: line.slice(37, 54).trim() }));
}

function pdfText(file) {
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
}

// {name: Buffer} of every entry of a ZIP file (DOCX included).
function readZip(file) {
  const yauzl = require('yauzl');
  return new Promise((resolve, reject) => {
    yauzl.open(file, { lazyEntries: true }, (error, zip) => {
      if (error) { reject(error); return; }
      const entries = {};
      zip.on('entry', (entry) => {
        zip.openReadStream(entry, (streamError, stream) => {
          if (streamError) { reject(streamError); return; }
          const chunks = [];
          stream.on('data', (chunk) => chunks.push(chunk));
          stream.on('end', () => { entries[entry.fileName] = Buffer.concat(chunks); zip.readEntry(); });
        });
      });
      zip.on('end', () => resolve(entries));
      zip.on('error', reject);
      zip.readEntry();
    });
  });
}

// The visible text of a DOCX body: the w:t runs of word/document.xml, paragraph by paragraph.
async function docxParagraphs(file) {
  const xml = (await readZip(file))['word/document.xml'].toString('utf8');
  const decode = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');
  return xml.split('</w:p>').map((paragraph) => [...paragraph.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((m) => decode(m[1])).join(''))
    .filter((text) => text !== '');
}

async function parseSrt(text) {
  const { default: Parser } = await import('srt-parser-2');
  return new Parser().fromSrt(text);
}

function readWavSamples(file) {
  const bytes = fs.readFileSync(file);
  const samples = [];
  for (let offset = 44; offset + 1 < bytes.length; offset += 2) samples.push(bytes.readInt16LE(offset));
  return { header: bytes.subarray(0, 44), samples };
}

module.exports = {
  tempDir, seedMeetings, fullMeeting, exportHost, closePrinter, printToPdf, pdfText, pdfFonts, HostPrinter, readZip, docxParagraphs, parseSrt, readWavSamples,
  writeWav, CLAIMS, SEGMENTS,
};
