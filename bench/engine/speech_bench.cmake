# `make bench` / bench_speech_vad, bench_speech_decode: what the engine adds to the speech library
# (see README-speech.md). Included from engine/CMakeLists.txt after the engine's tests.
add_executable(speech_bench "${CMAKE_SOURCE_DIR}/bench/engine/speech_bench.cpp")
target_link_libraries(speech_bench PRIVATE engine_core)
set_target_properties(speech_bench PROPERTIES EXCLUDE_FROM_ALL ON
                                              BUILD_RPATH "${MURLEX_SHERPA_LIB_DIR}")

# The floor of the voice-activity figures: the library alone, in a program of its own.
add_executable(vad_floor "${CMAKE_SOURCE_DIR}/bench/engine/vad_floor.cpp")
target_link_libraries(vad_floor PRIVATE engine_core)
set_target_properties(vad_floor PROPERTIES EXCLUDE_FROM_ALL ON
                                           BUILD_RPATH "${MURLEX_SHERPA_LIB_DIR}")

set(SPEECH_BENCH_AUDIO "${CMAKE_CURRENT_BINARY_DIR}/speech-bench-600s.raw")
add_custom_command(
  OUTPUT "${SPEECH_BENCH_AUDIO}"
  COMMAND ${MURLEX_PYTHON} "${CMAKE_SOURCE_DIR}/bench/engine/speech_bench_audio.py"
          "${SPEECH_BENCH_AUDIO}" 600
  DEPENDS "${CMAKE_SOURCE_DIR}/bench/engine/speech_bench_audio.py"
  COMMENT "Speech benchmark audio (espeak-ng)"
  VERBATIM)
add_custom_target(speech_bench_audio DEPENDS "${SPEECH_BENCH_AUDIO}")

murlex_bench(speech_vad
  COMMAND $<TARGET_FILE:speech_bench> vad $<TARGET_FILE:murlex-engine> "${SPEECH_BENCH_AUDIO}"
          "${MURLEX_SILERO_VAD_DIR}/silero_vad_v5.onnx" $<TARGET_FILE:vad_floor>
  DEPENDS speech_bench vad_floor murlex-engine speech_bench_audio)

murlex_bench(speech_decode
  COMMAND $<TARGET_FILE:speech_bench> decode $<TARGET_FILE:murlex-engine> "${SPEECH_BENCH_AUDIO}"
          "${CMAKE_CURRENT_BINARY_DIR}/synthetic-models/synthetic-transducer"
  DEPENDS speech_bench murlex-engine speech_bench_audio speech_test_models)
