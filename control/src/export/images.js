'use strict';
// Images pasted into notes are stored with their meeting and written in Markdown as
// "murlex-note://<meeting id>/<file>", an address only the application can open. Exports carry
// the image itself: beside a Markdown file (with a relative link), inside a PDF or a DOCX.
const path = require('node:path');
const { fitName } = require('./files');

const NOTE_IMAGE = /murlex-note:\/\/([0-9a-f-]{36})\/([0-9a-f-]{36}\.(?:png|jpe?g|gif|webp))/gi;
const TYPES = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp' };
let sizeOf = null;

// Every note-image address in the text, once, in order.
function noteImageAddresses(text) {
  const found = new Set();
  for (const match of String(text || '').matchAll(NOTE_IMAGE)) found.add(match[0]);
  return [...found];
}

// Map address -> {type, extension, bytes, width, height, file}: the images that could be read
// (load(meetingId, file) answers {type, base64} or throws); a missing one is left out.
async function loadNoteImages(texts, load) {
  const images = new Map();
  for (const address of noteImageAddresses(texts.join('\n'))) {
    const [, meetingId, file] = /^murlex-note:\/\/([^/]+)\/(.+)$/i.exec(address);
    let answer;
    try { answer = await load(meetingId.toLowerCase(), file.toLowerCase()); } catch (_) { continue; }
    if (!answer || !TYPES[answer.type] || typeof answer.base64 !== 'string') continue;
    const bytes = Buffer.from(answer.base64, 'base64');
    let width = 0;
    let height = 0;
    try {
      if (!sizeOf) sizeOf = require('image-size').imageSize;
      ({ width, height } = sizeOf(bytes));
    } catch (_) { /* drawn at a default size */ }
    images.set(address, { type: answer.type, extension: TYPES[answer.type], bytes, width: width || 400, height: height || 300, file: file.toLowerCase() });
  }
  return images;
}

// A link destination for a relative path: each part percent-encoded (blanks, brackets).
function relativeLink(parts) {
  return parts.map((part) => encodeURIComponent(part).replace(/[()'*!]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)).join('/');
}

// The Markdown with every readable note image pointing into `folder` (a name relative to the
// Markdown file), and the files to write there: [{name, bytes}].
function imagesBeside(text, images, folder) {
  const files = [];
  let out = String(text);
  for (const [address, image] of images) {
    if (!out.includes(address)) continue;
    files.push({ name: path.join(folder, image.file), bytes: image.bytes });
    out = out.split(address).join(relativeLink([folder, image.file]));
  }
  return { markdown: out, files };
}

// The folder beside "<stem>.md" that holds its images ("<stem> images", its stem cut to fit).
const imageFolderFor = (markdownName) => fitName(path.basename(markdownName, path.extname(markdownName)), { suffix: ' images', reserve: 0 });

module.exports = { noteImageAddresses, loadNoteImages, imagesBeside, imageFolderFor };
