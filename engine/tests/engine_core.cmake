# Unit tests of the request loop, the protocol writer, the payload readers and the stream set-up.
murlex_gtest(engine_core_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/payload_readers_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/protocol_writer_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/request_loop_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine_streams_test.cpp
  LIBS engine_core
  LABELS engine)

# The real binary driven through its standard streams.
murlex_process_test(engine_protocol_test
  COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine_protocol_test.py
          $<TARGET_FILE:murlex-engine>
  LABELS engine
  TIMEOUT 600)

# "audio.decode": both conversion paths over fixtures made at test time with sox, ffmpeg and opusenc.
murlex_gtest(audio_decode_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/audio_decode_test.cpp
  LIBS engine_core
  LABELS engine)

murlex_process_test(audio_decode_process_test
  COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/audio_decode_process_test.py
          $<TARGET_FILE:murlex-engine>
  LABELS engine
  TIMEOUT 600)
