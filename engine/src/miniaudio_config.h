// The one way this engine includes miniaudio, so every file sees the same options. The engine only
// decodes and encodes files: no devices, no engine/node graph. stb_vorbis (header part) comes first so
// that miniaudio enables its Ogg Vorbis decoder.
#pragma once

#define MA_NO_DEVICE_IO
#define MA_NO_ENGINE
#define MA_NO_NODE_GRAPH
#define MA_NO_RESOURCE_MANAGER
#define MA_NO_GENERATION

#ifndef STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_HEADER_ONLY
#define MURLEX_UNDEF_STB_VORBIS_HEADER_ONLY
#endif
#include <stb_vorbis.h>
#ifdef MURLEX_UNDEF_STB_VORBIS_HEADER_ONLY
#undef STB_VORBIS_HEADER_ONLY
#undef MURLEX_UNDEF_STB_VORBIS_HEADER_ONLY
#endif

#include <miniaudio/miniaudio.h>

#ifdef __cplusplus
extern "C" {
#endif
// True when `decoder` reads A-law or µ-law from an AIFF-C file, which miniaudio decodes with
// inverted polarity (see miniaudio_impl.c).
int murlex_decoder_inverts_polarity(const ma_decoder* decoder);
#ifdef __cplusplus
}
#endif
