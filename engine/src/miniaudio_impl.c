/* miniaudio and stb_vorbis implementations, compiled once for the engine. */
#define MINIAUDIO_IMPLEMENTATION
#include "miniaudio_config.h"

/* The implementation part of stb_vorbis; its header part was included above. */
#undef STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

/* miniaudio's WAV/AIFF reader adds 128 to every byte of an 8-bit signed AIFF file to make it the
   unsigned form it decodes. A-law and mu-law AIFF-C data is 8 bits wide too and gets the same
   addition, which flips each byte's sign bit: the decoded audio comes out as exactly -1 times the
   real signal. Those files are recognised here, where the WAV backend's table and state are
   visible, so that the conversion can turn the sign back. */
int murlex_decoder_inverts_polarity(const ma_decoder* decoder) {
  const ma_wav* wav;
  if (decoder == NULL || decoder->pBackendVTable != &g_ma_decoding_backend_vtable_wav || decoder->pBackend == NULL) {
    return 0;
  }
  wav = (const ma_wav*)decoder->pBackend;
  return wav->dr.container == ma_dr_wav_container_aiff && wav->dr.bitsPerSample == 8 && !wav->dr.aiff.isUnsigned &&
         (wav->dr.translatedFormatTag == MA_DR_WAVE_FORMAT_ALAW || wav->dr.translatedFormatTag == MA_DR_WAVE_FORMAT_MULAW);
}
