# Engine benchmarks: they print figures, they never pass or fail. Included from engine/CMakeLists.txt.
add_executable(engine_decode_bench ${CMAKE_SOURCE_DIR}/bench/engine/audio_decode_bench.cpp)
target_link_libraries(engine_decode_bench PRIVATE engine_core)

murlex_bench(engine_audio_decode
  COMMAND $<TARGET_FILE:engine_decode_bench>
  DEPENDS engine_decode_bench)

murlex_bench(engine_request_loop
  COMMAND ${MURLEX_PYTHON} ${CMAKE_SOURCE_DIR}/bench/engine/request_loop_bench.py
          $<TARGET_FILE:murlex-engine> $<TARGET_FILE:engine_decode_bench>
  DEPENDS murlex-engine engine_decode_bench)
