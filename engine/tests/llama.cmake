# Language-model tests. Their GGUF models are written into the build tree by
# tests/fixtures/make_llama_gguf.py (tiny, deterministic: see the script), never taken from outside.
set(LLAMA_FIXTURE_DIR "${CMAKE_CURRENT_BINARY_DIR}/llama-fixtures")
set(LLAMA_FIXTURE_SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/make_llama_gguf.py")
set(LLAMA_FIXTURE_FILES)
# llama_fixture(<name> <generator options...>)
macro(llama_fixture name)
  add_custom_command(
    OUTPUT "${LLAMA_FIXTURE_DIR}/${name}.gguf"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${LLAMA_FIXTURE_DIR}"
    COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${MURLEX_GGUF_PY_DIR}"
            ${MURLEX_PYTHON} "${LLAMA_FIXTURE_SCRIPT}" "${LLAMA_FIXTURE_DIR}/${name}.gguf" ${ARGN}
    DEPENDS "${LLAMA_FIXTURE_SCRIPT}"
    COMMENT "GGUF test model ${name}"
    VERBATIM)
  list(APPEND LLAMA_FIXTURE_FILES "${LLAMA_FIXTURE_DIR}/${name}.gguf")
endmacro()
llama_fixture(plain)                                    # no chat template
llama_fixture(plain-b --variant b)                      # same vocabulary, other text after "g"
llama_fixture(chatml --template chatml)
llama_fixture(thinking --template thinking)             # chatml that knows "enable_thinking"
llama_fixture(think-tag-only --template think-tag-only) # mentions "<think>" only
llama_fixture(switch-only --template switch-only)       # mentions "enable_thinking" only
llama_fixture(unknown-template --template unknown)
llama_fixture(turns --template gemma4)                  # turn markers, but not a gemma4 model
llama_fixture(gemma4 --arch gemma4 --layers 2 --template gemma4)
llama_fixture(gemma4-chatml --arch gemma4 --layers 2 --template chatml)
llama_fixture(no-context --arch gemma4-assistant)      # loads, but gets no context of its own
add_custom_target(llama_test_fixtures ALL DEPENDS ${LLAMA_FIXTURE_FILES})

murlex_gtest(llama_unit_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/llama_utf8_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/llama_prompt_test.cpp
  LIBS engine_core
  LABELS engine)
target_compile_definitions(llama_unit_test PRIVATE
  MURLEX_LLAMA_FIXTURE_DIR="${LLAMA_FIXTURE_DIR}")
add_dependencies(llama_unit_test llama_test_fixtures)

murlex_process_test(llama_protocol_test
  COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/llama_protocol_test.py
          $<TARGET_FILE:murlex-engine> "${LLAMA_FIXTURE_DIR}"
  LABELS engine
  TIMEOUT 300)
