'use strict';
// Images pasted into notes: stored with the meeting (its recording folder, "note-images/"), named
// by a random id, and served back to the host, which shows them through its "murlex-note" scheme.
// The type is read from the bytes, never taken from what the page claims.
const fs = require('node:fs');
const path = require('node:path');
const { randomUUID } = require('node:crypto');
const payloads = require('../util/payload');
const { ControlError } = require('../errors');

const NOTE_IMAGE_LIMIT = 10 * 1024 * 1024;
const IMAGE_FOLDER = 'note-images';
const FILE_NAME = /^[0-9a-f-]{36}\.(?:png|jpg|jpeg|gif|webp)$/i;
const BASE64_ALPHABET = /^[A-Za-z0-9+/]*={0,2}$/;
const TYPE_MESSAGE = 'Image must be PNG, JPEG, GIF, or WebP and smaller than 10 MB.';
const EXTENSIONS = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp' };

// The image type its first bytes announce, or null for anything else.
function imageType(bytes) {
  const starts = (signature, at = 0) => bytes.length >= at + signature.length
    && signature.every((value, index) => bytes[at + index] === value);
  if (starts([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return 'image/png';
  if (starts([0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (starts([0x47, 0x49, 0x46, 0x38, 0x37, 0x61]) || starts([0x47, 0x49, 0x46, 0x38, 0x39, 0x61])) return 'image/gif';
  if (starts([0x52, 0x49, 0x46, 0x46]) && starts([0x57, 0x45, 0x42, 0x50], 8)) return 'image/webp';
  return null;
}

function decodeImage(text) {
  if (text.length > Math.ceil(NOTE_IMAGE_LIMIT / 3) * 4) {
    throw new ControlError('error.command_too_large', TYPE_MESSAGE);
  }
  // Standard padded base64 only: node's decoder would skip what it does not understand, so the
  // text must also be exactly what the decoded bytes encode to.
  if (text.length % 4 !== 0 || !BASE64_ALPHABET.test(text)) payloads.fail('bytes', 'expected standard base64');
  const bytes = Buffer.from(text, 'base64');
  if (bytes.toString('base64') !== text) payloads.fail('bytes', 'expected standard base64');
  if (bytes.length > NOTE_IMAGE_LIMIT) throw new ControlError('error.command_too_large', TYPE_MESSAGE);
  if (!bytes.length) payloads.fail('bytes', 'empty image');
  const type = imageType(bytes);
  if (!type) throw new ControlError('error.invalid_payload', TYPE_MESSAGE);
  return { bytes, type };
}

function registerNoteImages(ctx, { meetingFolder, existing }) {
  const { registry, log } = ctx;

  const imagesFolder = (row) => {
    const folder = meetingFolder(row);
    if (!folder) throw new ControlError('error.storage_unavailable', `the folder of meeting ${row.id} lies outside the recordings folder`);
    return path.join(folder.path, IMAGE_FOLDER);
  };

  registry.handle('meeting.note-image.save', async (payload) => {
    const body = payloads.object(payload);
    const id = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    // The declared type is only checked for shape: the bytes decide.
    payloads.string(body, 'mime_type', { optional: true, max: 200 });
    const text = payloads.string(body, 'bytes', { max: Number.MAX_SAFE_INTEGER });
    const { bytes, type } = decodeImage(text);
    const row = existing(id);
    // Never made in the place of a recordings drive that is not there.
    if (ctx.services.storage) ctx.services.storage.requireRecordingsFolder();
    const folder = imagesFolder(row);
    const name = `${randomUUID()}.${EXTENSIONS[type]}`;
    const target = path.join(folder, name);
    const partial = path.join(folder, `.${name}.partial`);
    try {
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(partial, bytes, { flag: 'wx' });
      fs.renameSync(partial, target);
    } catch (error) {
      fs.rmSync(partial, { force: true });
      log(`note image for ${id}: ${error.message}`);
      throw new ControlError('error.storage_unavailable', `could not store the image: ${error.message}`);
    }
    return { url: `murlex-note://${row.id}/${name}` };
  });

  // Asked by the host for each image a page shows; any failure becomes a broken image there.
  registry.handle('host.note-image', async (payload, request) => {
    if (request && request.label !== 'host') throw new ControlError('error.unknown_channel', 'only the host asks for note images');
    const body = payloads.object(payload);
    const id = payloads.string(body, 'meeting_id', { max: 200, allowEmpty: false });
    const filename = payloads.string(body, 'filename', { max: 200, allowEmpty: false });
    if (!FILE_NAME.test(filename)) throw new ControlError('error.not_found', `no note image ${filename}`);
    const file = path.join(imagesFolder(existing(id)), filename.toLowerCase());
    let bytes;
    try {
      const stat = fs.lstatSync(file);
      if (!stat.isFile() || stat.size > NOTE_IMAGE_LIMIT) throw new Error('not a stored image');
      bytes = fs.readFileSync(file);
    } catch (_) {
      throw new ControlError('error.not_found', `no note image ${filename}`);
    }
    const type = imageType(bytes);
    if (!type) throw new ControlError('error.not_found', `${filename} is not an image`);
    return { type, base64: bytes.toString('base64') };
  });
}

module.exports = { registerNoteImages, imageType, NOTE_IMAGE_LIMIT };
