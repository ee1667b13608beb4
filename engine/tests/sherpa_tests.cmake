# Speech recognition, voice activity and speaker methods: unit tables, in-process tests against the
# real speech library with synthetic models, and the engine driven through its standard streams.

# Tiny untrained models (see the script's header), written into the build tree by our generator.
set(SPEECH_TEST_MODELS ${CMAKE_CURRENT_BINARY_DIR}/synthetic-models)
set(SPEECH_TEST_MODEL_FILES
  ${SPEECH_TEST_MODELS}/synthetic-transducer/encoder.onnx
  ${SPEECH_TEST_MODELS}/synthetic-transducer/encoder-fails-at-run.onnx
  ${SPEECH_TEST_MODELS}/synthetic-transducer/decoder.onnx
  ${SPEECH_TEST_MODELS}/synthetic-transducer/joiner.onnx
  ${SPEECH_TEST_MODELS}/synthetic-transducer/tokens.txt
  ${SPEECH_TEST_MODELS}/synthetic-embedding.onnx
  ${SPEECH_TEST_MODELS}/synthetic-segmentation.onnx
  ${SPEECH_TEST_MODELS}/corrupt.onnx
  ${SPEECH_TEST_MODELS}/funasr-nano-int8/llm.int8.onnx
  ${SPEECH_TEST_MODELS}/qwen3-asr-0.6b-int8/decoder.int8.onnx
  ${SPEECH_TEST_MODELS}/whisper-tiny-int8/tiny-decoder.int8.onnx)
add_custom_command(OUTPUT ${SPEECH_TEST_MODEL_FILES}
  COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/make_synthetic_models.py
          ${SPEECH_TEST_MODELS}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/make_synthetic_models.py
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/recognition_families.py
  COMMENT "Generating synthetic speech models for the engine tests"
  VERBATIM)
add_custom_target(speech_test_models ALL DEPENDS ${SPEECH_TEST_MODEL_FILES})

murlex_gtest(speech_units_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/asr_config_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/asr_words_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/vad_segmenter_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/speaker_settings_test.cpp
  LIBS engine_core
  LABELS engine)

murlex_gtest(speech_library_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/sherpa_library_test.cpp
  LIBS engine_core
  LABELS engine)
target_compile_definitions(speech_library_test PRIVATE
  MURLEX_SYNTHETIC_MODELS="${SPEECH_TEST_MODELS}"
  MURLEX_SILERO_VAD="${MURLEX_SILERO_VAD_DIR}/silero_vad_v5.onnx")
set_target_properties(speech_library_test PROPERTIES BUILD_RPATH "${MURLEX_SHERPA_LIB_DIR}")
add_dependencies(speech_library_test speech_test_models)

# Wrong kinds of model files and paths that are not files: failure replies, the engine stays up.
murlex_process_test(model_load_guard_test
  COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/model_load_guard_test.py
          $<TARGET_FILE:murlex-engine> ${SPEECH_TEST_MODELS} ${MURLEX_SILERO_VAD_DIR}
  LABELS engine
  TIMEOUT 300)

foreach(area asr vad speaker)
  murlex_process_test(${area}_methods_test
    COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${area}_methods_test.py
            $<TARGET_FILE:murlex-engine> ${SPEECH_TEST_MODELS} ${MURLEX_SILERO_VAD_DIR}
    LABELS engine
    TIMEOUT 300)
endforeach()

# Fuzzing of the request loop: a short bounded run here, a long one behind its own target
# (cmake --build <build> --target fuzz_engine_long; a new seed each time, printed on failure).
murlex_process_test(engine_fuzz
  COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine_fuzz.py
          $<TARGET_FILE:murlex-engine> ${SPEECH_TEST_MODELS} ${MURLEX_SILERO_VAD_DIR} --seconds 8
  LABELS engine
  TIMEOUT 300)
add_custom_target(fuzz_engine_long
  COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine_fuzz.py
          $<TARGET_FILE:murlex-engine> ${SPEECH_TEST_MODELS} ${MURLEX_SILERO_VAD_DIR} --seconds 900
          --seed random
  DEPENDS murlex-engine speech_test_models
  USES_TERMINAL VERBATIM)
