/* miniaudio and stb_vorbis implementations, compiled once for the engine. */
#define MINIAUDIO_IMPLEMENTATION
#include "miniaudio_config.h"

/* The implementation part of stb_vorbis; its header part was included above. */
#undef STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>
