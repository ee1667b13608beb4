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

# The cost of trying every speech-library load in a forked child first (a large generated model).
add_executable(engine_trial_load_bench ${CMAKE_SOURCE_DIR}/bench/engine/trial_load_bench.cpp)
target_link_libraries(engine_trial_load_bench PRIVATE engine_core)
set_target_properties(engine_trial_load_bench PROPERTIES EXCLUDE_FROM_ALL ON
                                                         BUILD_RPATH "${MURLEX_SHERPA_LIB_DIR}")
set(TRIAL_LOAD_MODEL "${CMAKE_CURRENT_BINARY_DIR}/large-embedding.onnx")
add_custom_command(OUTPUT "${TRIAL_LOAD_MODEL}"
  COMMAND ${MURLEX_PYTHON} "${CMAKE_SOURCE_DIR}/bench/engine/make_large_embedding_model.py" "${TRIAL_LOAD_MODEL}"
  DEPENDS "${CMAKE_SOURCE_DIR}/bench/engine/make_large_embedding_model.py"
  COMMENT "Large embedding model for the trial-load benchmark"
  VERBATIM)
add_custom_target(trial_load_model DEPENDS "${TRIAL_LOAD_MODEL}")
murlex_bench(engine_trial_load
  COMMAND $<TARGET_FILE:engine_trial_load_bench> "${TRIAL_LOAD_MODEL}"
          "${MURLEX_SILERO_VAD_DIR}/silero_vad_v5.onnx"
  DEPENDS engine_trial_load_bench trial_load_model)
