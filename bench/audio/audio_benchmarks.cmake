# Audio agent benchmarks: they print figures, they never pass or fail. Included from audio/CMakeLists.txt.
murlex_bench(audio_capture
  COMMAND ${MURLEX_PYTHON} ${CMAKE_SOURCE_DIR}/bench/audio/capture_bench.py
          $<TARGET_FILE:murlex-audio> ${CMAKE_SOURCE_DIR}/audio/tests
  DEPENDS murlex-audio)
