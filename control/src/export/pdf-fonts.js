'use strict';
// The faces a PDF page is drawn with, cut down to the characters the page uses and embedded in it
// as data: addresses. The Linux print path embeds a TrueType face whole (a CJK face is 17 MB,
// which makes a two-line Chinese PDF 9 MB and slow to write) and draws CFF faces as Type 3 glyph
// procedures that lose their text. A subset holds only the glyphs the page needs, with its
// character map, so the PDF grows with its text and stays copyable and searchable.
// Where none of the faces is installed (Windows prints with faces of its own) the page keeps the
// system faces it names after these.
const fs = require('node:fs');

// family: the name the page's style uses; files: where the face may be installed ([file, face
// index] for collections). Latin, Greek and Cyrillic come from DejaVu; Han, kana and Hangul from
// WenQuanYi Zen Hei (its first face; the collection also holds a bitmap face).
const FACES = [
  { family: 'Murlex Text', weight: 400, files: [['/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 0]] },
  { family: 'Murlex Text', weight: 700, files: [['/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf', 0]] },
  { family: 'Murlex Code', weight: 400, files: [['/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 0]] },
  { family: 'Murlex CJK', weight: 400, files: [['/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc', 0]] },
];

let subsetter = null; // the HarfBuzz subsetter, compiled once (off the event loop)
const loaded = new Map(); // file:index -> promise of the face inside the subsetter's memory, or null

function hb() {
  if (!subsetter) {
    subsetter = fs.promises.readFile(require.resolve('harfbuzzjs/dist/harfbuzz-subset.wasm'))
      .then((wasm) => WebAssembly.instantiate(wasm, {}))
      .then((result) => result.instance.exports);
    subsetter.catch(() => { subsetter = null; });
  }
  return subsetter;
}

// The face at file:index, read into the subsetter once and kept for later exports.
function faceOf(file, index) {
  const key = `${file}:${index}`;
  if (!loaded.has(key)) {
    loaded.set(key, (async () => {
      let bytes;
      try { bytes = await fs.promises.readFile(file); } catch (_) { return null; } // not installed here
      const e = await hb();
      const data = e.malloc(bytes.length);
      if (!data) return null;
      new Uint8Array(e.memory.buffer).set(bytes, data);
      // Read-only, no destroy callback: the bytes stay for the process, as the face does.
      const blob = e.hb_blob_create(data, bytes.length, 1, 0, 0);
      const face = e.hb_face_create(blob, index);
      e.hb_blob_destroy(blob);
      return face || null;
    })());
  }
  return loaded.get(key);
}

// The TrueType bytes of the face cut to `codePoints`, or null when nothing of it is used or the
// cut failed.
function subsetFace(e, face, codePoints) {
  const input = e.hb_subset_input_create_or_fail();
  if (!input) return null;
  try {
    const set = e.hb_subset_input_unicode_set(input);
    for (const code of codePoints) e.hb_set_add(set, code);
    const cut = e.hb_subset_or_fail(face, input);
    if (!cut) return null;
    try {
      const blob = e.hb_face_reference_blob(cut);
      try {
        const length = e.hb_blob_get_length(blob);
        const data = e.hb_blob_get_data(blob, 0);
        return length ? Buffer.from(new Uint8Array(e.memory.buffer, data, length)) : null;
      } finally {
        e.hb_blob_destroy(blob);
      }
    } finally {
      e.hb_face_destroy(cut);
    }
  } finally {
    e.hb_subset_input_destroy(input);
  }
}

// The code points of a text: every character once, plus printable ASCII (the page's markup holds
// some of it only as entities) and what the page draws on its own (list bullets, ellipsis).
function codePointsOf(text) {
  const points = new Set([0x2022, 0x25e6, 0x25aa, 0x2026]);
  for (let code = 0x20; code < 0x7f; code += 1) points.add(code);
  for (const char of String(text)) points.add(char.codePointAt(0));
  return points;
}

// @font-face rules for the faces installed here, each cut to the characters of `text`. Nothing
// when the subsetter cannot run: the page then names the installed faces alone.
async function embeddedFaces(text, faces = FACES) {
  const points = codePointsOf(text);
  let e;
  try { e = await hb(); } catch (_) { return ''; }
  const rules = [];
  for (const spec of faces) {
    let face = null;
    for (const [file, index] of spec.files) {
      face = await faceOf(file, index).catch(() => null);
      if (face) break;
    }
    if (!face) continue;
    let bytes = null;
    try { bytes = subsetFace(e, face, points); } catch (_) { bytes = null; }
    if (!bytes) continue;
    rules.push(`@font-face { font-family: "${spec.family}"; font-weight: ${spec.weight}; font-style: normal; `
      + `src: url(data:font/ttf;base64,${bytes.toString('base64')}) format("truetype"); }`);
  }
  return rules.join('\n');
}

module.exports = { embeddedFaces, FACES };
