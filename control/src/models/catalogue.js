'use strict';
// The model catalogue: every model the app can run, where each file comes from, and what the
// engine needs to load it. Addresses are the publishers' own; where a publisher re-uploads under
// the same name the address is pinned to a commit. Sizes are the published figures: `exact` ones
// are byte counts (a download of another length is refused), the others are rounded listings
// (used for display and the disk-space check). SHA-256 values are checked where published.
//
// Fields the pages read (selection and library): id, name, kind, stages, languages,
// default_for_languages, refined_priority, retired, auto_language, bundled, asr_role, quality,
// speed, size_bytes. Fields only the service reads: downloads, archive_root, files, required,
// unpacked_bytes, bundle, licence.

const SHERPA_RELEASE = 'https://github.com/k2-fsa/sherpa-onnx/releases/download';
const ASR = `${SHERPA_RELEASE}/asr-models`;
const SPEAKER = `${SHERPA_RELEASE}/speaker-recongition-models`; // the tag is spelled this way
const HF = 'https://huggingface.co';
const HF_MIRROR = 'https://hf-mirror.com';

const MB = 1000 * 1000; // sizes shown by hosting pages are decimal
const MiB = 1024 * 1024; // sizes listed by `ls -lh` are binary

// 30 languages of the Qwen3 speech model (its 22 Chinese dialects are recognised under "zh"/"yue").
const QWEN3_ASR_LANGUAGES = ['zh', 'en', 'yue', 'ar', 'de', 'fr', 'es', 'pt', 'id', 'it', 'ko', 'ru', 'th', 'vi',
  'ja', 'tr', 'hi', 'ms', 'nl', 'sv', 'da', 'fi', 'pl', 'cs', 'fil', 'fa', 'el', 'hu', 'mk', 'ro'];
// The 25 European languages of the Parakeet TDT v3 model.
const PARAKEET_V3_LANGUAGES = ['bg', 'hr', 'cs', 'da', 'nl', 'en', 'et', 'fi', 'fr', 'de', 'el', 'hu', 'it', 'lv',
  'lt', 'mt', 'pl', 'pt', 'ro', 'sk', 'sl', 'es', 'sv', 'ru', 'uk'];

function whisperFiles(size, sizes) {
  const repo = `csukuangfj/sherpa-onnx-whisper-${size}`;
  const names = [`${size}-encoder.int8.onnx`, `${size}-decoder.int8.onnx`, `${size}-tokens.txt`];
  return names.map((name, index) => ({
    name,
    url: `${HF}/${repo}/resolve/main/${name}`,
    china_url: `${HF_MIRROR}/${repo}/resolve/main/${name}`,
    size: sizes[index],
    exact: false,
    sha256: null,
  }));
}

const CATALOGUE = [
  // ---- speech recognition ----
  {
    id: 'funasr-nano-int8',
    name: 'Fun-ASR Nano',
    kind: 'funasr-nano',
    stages: ['refined'],
    languages: ['zh', 'yue', 'en', 'ja'],
    default_for_languages: ['zh', 'yue'],
    refined_priority: 10,
    asr_role: 'zh-optimized',
    quality: 3,
    speed: 2,
    licence: 'unconfirmed',
    downloads: [{
      name: 'sherpa-onnx-funasr-nano-int8-2025-12-30.tar.bz2',
      url: `${ASR}/sherpa-onnx-funasr-nano-int8-2025-12-30.tar.bz2`,
      china_url: 'https://modelscope.cn/models/csukuangfj/asr-models/resolve/master/sherpa-onnx-funasr-nano-int8-2025-12-30.tar.bz2',
      size: 948 * MiB,
      exact: false,
      sha256: null,
      archive: 'tar.bz2',
    }],
    archive_root: 'sherpa-onnx-funasr-nano-int8-2025-12-30',
    files: [],
    required: ['encoder_adaptor.int8.onnx', 'llm.int8.onnx', 'embedding.int8.onnx', 'Qwen3-0.6B/'],
    unpacked_bytes: 950 * MiB,
  },
  {
    id: 'qwen3-asr-0.6b-int8',
    name: 'Qwen3-ASR 0.6B',
    kind: 'qwen3',
    stages: ['refined'],
    languages: QWEN3_ASR_LANGUAGES,
    default_for_languages: ['ja', 'ko'],
    refined_priority: 20,
    asr_role: 'multilingual',
    quality: 3,
    speed: 2,
    licence: 'Apache-2.0',
    downloads: [{
      name: 'sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25.tar.bz2',
      url: `${ASR}/sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25.tar.bz2`,
      size: 1954552 * 1024,
      exact: false,
      sha256: null,
      archive: 'tar.bz2',
    }],
    archive_root: 'sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25',
    files: [],
    required: ['conv_frontend.onnx', 'encoder.int8.onnx', 'decoder.int8.onnx', 'tokenizer/'],
    unpacked_bytes: 940 * MiB,
  },
  {
    id: 'parakeet-tdt-0.6b-v3-int8',
    name: 'Parakeet TDT 0.6B v3',
    kind: 'nemo-transducer',
    stages: ['refined'],
    languages: PARAKEET_V3_LANGUAGES,
    default_for_languages: ['auto', 'en', 'es', 'fr', 'de', 'ru'],
    refined_priority: 30,
    asr_role: 'western',
    quality: 3,
    speed: 3,
    licence: 'CC-BY-4.0',
    downloads: [{
      name: 'sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8.tar.bz2',
      url: `${ASR}/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8.tar.bz2`,
      size: 640 * MiB,
      exact: false,
      sha256: null,
      archive: 'tar.bz2',
    }],
    archive_root: 'sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8',
    // The engine reads them as encoder, decoder, joiner, tokens.
    files: ['encoder.int8.onnx', 'decoder.int8.onnx', 'joiner.int8.onnx', 'tokens.txt'],
    required: ['encoder.int8.onnx', 'decoder.int8.onnx', 'joiner.int8.onnx', 'tokens.txt'],
    unpacked_bytes: 641 * MiB,
  },
  {
    id: 'whisper-base-int8',
    name: 'Whisper Base',
    kind: 'whisper',
    stages: ['refined'],
    languages: ['all'],
    default_for_languages: [],
    refined_priority: 60,
    asr_role: 'multilingual',
    quality: 1,
    speed: 3,
    licence: 'MIT',
    downloads: whisperFiles('base', [29.1 * MB, 131 * MB, 817 * 1000]),
    files: ['base-encoder.int8.onnx', 'base-decoder.int8.onnx', 'base-tokens.txt'],
    required: ['base-encoder.int8.onnx', 'base-decoder.int8.onnx', 'base-tokens.txt'],
  },
  {
    id: 'whisper-tiny-int8',
    name: 'Whisper Tiny',
    kind: 'whisper',
    stages: ['refined'],
    languages: ['all'],
    default_for_languages: [],
    refined_priority: 70,
    asr_role: 'multilingual',
    quality: 1,
    speed: 3,
    licence: 'MIT',
    downloads: whisperFiles('tiny', [12.9 * MB, 89.9 * MB, 817 * 1000]),
    files: ['tiny-encoder.int8.onnx', 'tiny-decoder.int8.onnx', 'tiny-tokens.txt'],
    required: ['tiny-encoder.int8.onnx', 'tiny-decoder.int8.onnx', 'tiny-tokens.txt'],
  },

  // ---- voice activity ----
  {
    id: 'silero-vad',
    name: 'Silero VAD',
    kind: 'silero-vad',
    stages: ['vad'],
    languages: ['all'],
    default_for_languages: [],
    quality: 3,
    speed: 3,
    licence: 'MIT',
    // Shipped with the app; the address is only used when the bundled copy is missing.
    bundle: { env: 'MURLEX_SILERO_VAD_DIR', names: ['silero_vad.onnx', 'silero_vad_v5.onnx'] },
    downloads: [{ name: 'silero_vad.onnx', url: `${ASR}/silero_vad.onnx`, size: 629 * 1024, exact: false, sha256: null }],
    files: ['silero_vad.onnx'],
    required: ['silero_vad.onnx'],
  },

  // ---- speakers ----
  {
    id: 'pyannote-segmentation-3.0',
    name: 'Pyannote Segmentation 3.0',
    kind: 'pyannote-segmentation',
    stages: ['speaker-segmentation', 'diarization'],
    languages: ['all'],
    default_for_languages: [],
    quality: 2,
    speed: 3,
    licence: 'MIT',
    downloads: [{
      name: 'sherpa-onnx-pyannote-segmentation-3-0.tar.bz2',
      url: `${SHERPA_RELEASE}/speaker-segmentation-models/sherpa-onnx-pyannote-segmentation-3-0.tar.bz2`,
      size: 7.2 * MiB,
      exact: false,
      sha256: null,
      archive: 'tar.bz2',
    }],
    archive_root: 'sherpa-onnx-pyannote-segmentation-3-0',
    files: ['model.onnx'],
    required: ['model.onnx'],
    unpacked_bytes: 6 * MiB,
  },
  {
    id: '3dspeaker-eres2net-base-zh',
    name: '3D-Speaker ERes2Net Base',
    kind: 'speaker-embedding',
    stages: ['speaker-embedding', 'voiceprint'],
    languages: ['zh', 'yue'],
    default_for_languages: ['zh', 'yue'],
    quality: 3,
    speed: 2,
    licence: 'unconfirmed',
    downloads: [{
      name: '3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx',
      url: `${SPEAKER}/3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx`,
      china_url: `${HF_MIRROR}/csukuangfj/speaker-embedding-models/resolve/main/3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx`,
      size: 39.6 * MB,
      exact: false,
      sha256: null,
    }],
    files: ['3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx'],
    required: ['3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx'],
  },
  {
    id: '3dspeaker-campplus-zh-en',
    // A catalogue key of the pages (worded in the interface language where it is shown).
    name: '3D-Speaker CAM++（中英文）',
    kind: 'speaker-embedding',
    stages: ['speaker-embedding', 'voiceprint'],
    languages: ['zh', 'en'],
    default_for_languages: ['auto', 'en'],
    quality: 2,
    speed: 3,
    licence: 'unconfirmed',
    downloads: [{
      name: '3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx',
      url: `${SPEAKER}/3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx`,
      china_url: `${HF_MIRROR}/csukuangfj/speaker-embedding-models/resolve/main/3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx`,
      size: 28.3 * MB,
      exact: false,
      sha256: null,
    }],
    files: ['3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx'],
    required: ['3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx'],
  },

  // ---- local chat models (meeting notes) ----
  {
    id: 'qwen3.5-2b-q4km',
    // Stored under this id by earlier versions (folders, download rows, AI configurations).
    former_ids: ['qwen3.5-2b-q4_k_m'],
    name: 'Qwen3.5 2B',
    kind: 'llama-chat',
    stages: ['summary'],
    languages: ['all'],
    default_for_languages: [],
    quality: 1,
    speed: 3,
    licence: 'Apache-2.0',
    downloads: [{
      name: 'Qwen3.5-2B-Q4_K_M.gguf',
      url: `${HF}/unsloth/Qwen3.5-2B-GGUF/resolve/f6d5376be1edb4d416d56da11e5397a961aca8ae/Qwen3.5-2B-Q4_K_M.gguf`,
      size: 1280835840,
      exact: true,
      sha256: 'aaf42c8b7c3cab2bf3d69c355048d4a0ee9973d48f16c731c0520ee914699223',
    }],
    files: ['Qwen3.5-2B-Q4_K_M.gguf'],
    required: ['Qwen3.5-2B-Q4_K_M.gguf'],
  },
  {
    id: 'qwen3.5-4b-q4_k_m',
    name: 'Qwen3.5 4B',
    kind: 'llama-chat',
    stages: ['summary'],
    languages: ['all'],
    default_for_languages: [],
    quality: 2,
    speed: 2,
    licence: 'Apache-2.0',
    downloads: [{
      name: 'Qwen3.5-4B-Q4_K_M.gguf',
      url: `${HF}/unsloth/Qwen3.5-4B-GGUF/resolve/e87f176479d0855a907a41277aca2f8ee7a09523/Qwen3.5-4B-Q4_K_M.gguf`,
      size: 2740937888,
      exact: true,
      sha256: '00fe7986ff5f6b463e62455821146049db6f9313603938a70800d1fb69ef11a4',
    }],
    files: ['Qwen3.5-4B-Q4_K_M.gguf'],
    required: ['Qwen3.5-4B-Q4_K_M.gguf'],
  },
  {
    id: 'gemma-4-e4b-q4_0',
    name: 'Gemma 4 E4B',
    kind: 'llama-chat',
    stages: ['summary'],
    languages: ['all'],
    default_for_languages: [],
    quality: 3,
    speed: 1,
    licence: 'Apache-2.0',
    downloads: [{
      name: 'gemma-4-E4B_q4_0-it.gguf',
      url: `${HF}/google/gemma-4-E4B-it-qat-q4_0-gguf/resolve/4b4a2c1d584be7264f87aac328a1bc739ce81b6c/gemma-4-E4B_q4_0-it.gguf`,
      size: 5154941280,
      exact: true,
      sha256: '676c35070db6dbe52f93e9c864ee0fba4eddea94b9c875d9cb10daff453fbaee',
    }],
    files: ['gemma-4-E4B_q4_0-it.gguf'],
    required: ['gemma-4-E4B_q4_0-it.gguf'],
  },
];

// What a page may read of an entry (no addresses or service details).
const PAGE_FIELDS = ['id', 'name', 'kind', 'stages', 'languages', 'default_for_languages', 'refined_priority',
  'retired', 'auto_language', 'asr_role', 'quality', 'speed'];

function downloadSize(entry) {
  return Math.round(entry.downloads.reduce((sum, file) => sum + (file.size || 0), 0));
}

function publicEntry(entry) {
  const out = {};
  for (const key of PAGE_FIELDS) if (entry[key] !== undefined) out[key] = entry[key];
  out.retired = Boolean(entry.retired);
  out.bundled = Boolean(entry.bundle);
  out.size_bytes = downloadSize(entry);
  out.mirror = entry.downloads.some((file) => Boolean(file.china_url));
  return out;
}

// With MURLEX_MODEL_BASE_URL set, every file is fetched from <base>/<model id>/<file name>
// instead (a local server in tests, a company mirror in use).
function fileAddress(entry, file, { baseUrl, source } = {}) {
  if (baseUrl) {
    const base = baseUrl.endsWith('/') ? baseUrl : `${baseUrl}/`;
    return new URL(`${encodeURIComponent(entry.id)}/${encodeURIComponent(file.name)}`, base).toString();
  }
  if (source === 'china' && file.china_url) return file.china_url;
  return file.url;
}

function validateCatalogue(entries) {
  const seen = new Set();
  for (const entry of entries) {
    if (!/^[a-z0-9][a-z0-9._-]*$/.test(entry.id) || entry.id.includes('..')) throw new Error(`bad model id ${entry.id}`);
    if (seen.has(entry.id)) throw new Error(`model ${entry.id} listed twice`);
    seen.add(entry.id);
    for (const former of entry.former_ids || []) {
      if (!/^[a-z0-9][a-z0-9._-]*$/.test(former) || former.includes('..')) throw new Error(`bad former id ${former}`);
    }
    if (!Array.isArray(entry.downloads) || !entry.downloads.length) throw new Error(`model ${entry.id} has no download`);
    for (const file of entry.downloads) {
      if (!/^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(file.name)) throw new Error(`bad file name ${file.name}`);
      if (file.sha256 && !/^[0-9a-f]{64}$/.test(file.sha256)) throw new Error(`bad sha256 for ${file.name}`);
    }
    for (const name of [...(entry.required || []), ...(entry.files || [])]) {
      if (name.split('/').some((part) => part === '..') || name.startsWith('/')) throw new Error(`bad path ${name}`);
    }
  }
  for (const [former, current] of aliasesOf(entries)) {
    if (seen.has(former)) throw new Error(`former id ${former} of ${current} is a current id`);
  }
  return entries;
}

// Former id -> current id, so that an id stored by an earlier version still resolves.
function aliasesOf(entries) {
  const aliases = new Map();
  for (const entry of entries) {
    for (const former of entry.former_ids || []) aliases.set(former, entry.id);
  }
  return aliases;
}

const MODEL_ALIASES = aliasesOf(CATALOGUE);

// The current id of a model id that may have been stored by an earlier version.
function canonicalModelId(id, aliases = MODEL_ALIASES) {
  return typeof id === 'string' && aliases.has(id) ? aliases.get(id) : id;
}

module.exports = {
  CATALOGUE: validateCatalogue(CATALOGUE), publicEntry, fileAddress, downloadSize, validateCatalogue, aliasesOf,
  canonicalModelId, MODEL_ALIASES,
};
