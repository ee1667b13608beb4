'use strict';
// Several items of one meeting as one ZIP. Each item is an equal part of the work, the archive
// written from them one part more (by its bytes).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const files = require('./files');
const { within, silent } = require('./progress');
const { writeMeetingWav } = require('./items');

// The ZIP writer loads with the first bundle, not with the service.
const zipFile = () => new (require('yazl').ZipFile)();

// items: items.js; mixDelay: () => promise of the sound mix's longest delay.
function createZipWriter({ items, mixDelay }) {
  return async function writeZip(meeting, list, target, request, report = silent) {
    const scratch = await fs.promises.mkdtemp(path.join(os.tmpdir(), 'murlex-bundle-'));
    const parts = list.length + 1;
    try {
      const names = new Set();
      const entries = [];
      for (const [index, item] of list.entries()) {
        const itemReport = within(report, index / parts, (index + 1) / parts);
        let name = item.name;
        for (let n = 2; names.has(name.toLowerCase()); n += 1) name = files.numberedName(item.name, n);
        names.add(name.toLowerCase());
        if (item.document.kind === 'audio') {
          const file = path.join(scratch, `audio-${entries.length}.wav`);
          const onProgress = (done, total) => itemReport(total > 0 ? done / total : 1);
          await writeMeetingWav(item.document.files, file, { maxDelayMs: await mixDelay(), onProgress });
          entries.push({ name, file, size: (await fs.promises.stat(file)).size });
        } else {
          const [main, ...beside] = await items.renderItem(meeting, item, name, request, itemReport);
          entries.push({ name, buffer: main.bytes, size: main.bytes.length });
          for (const extra of beside) {
            const entry = extra.name.split(path.sep).join('/');
            if (!names.has(entry.toLowerCase())) { names.add(entry.toLowerCase()); entries.push({ name: entry, buffer: extra.bytes, size: extra.bytes.length }); }
          }
        }
        itemReport(1);
      }
      const zipReport = within(report, list.length / parts, 1);
      const inputBytes = entries.reduce((sum, entry) => sum + entry.size, 0);
      const written = await files.writeAtomically(target, (temporary) => new Promise((resolve, reject) => {
        const zip = zipFile();
        for (const entry of entries) {
          if (entry.file) zip.addFile(entry.file, entry.name, { compress: false });
          else zip.addBuffer(entry.buffer, entry.name);
        }
        const out = fs.createWriteStream(temporary, { flags: 'wx' });
        let packed = 0;
        out.on('error', reject);
        out.on('close', resolve);
        zip.outputStream.on('error', reject);
        // The archive's bytes against its entries' (it adds only headers to them: nothing is compressed
        // but small entries, which count for little).
        zip.outputStream.on('data', (chunk) => { packed += chunk.length; zipReport(inputBytes > 0 ? Math.min(0.99, packed / inputBytes) : 0); });
        zip.outputStream.pipe(out);
        zip.end();
      }));
      report(1);
      return written;
    } finally {
      await fs.promises.rm(scratch, { recursive: true, force: true }).catch(() => {});
    }
  };
}

module.exports = { createZipWriter };
