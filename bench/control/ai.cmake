# Included by control/CMakeLists.txt: the note assistant's first suggestion and the local chat model
# through the provider layer against the engine alone.
set(_ai_bench_env "NODE_PATH=${MURLEX_NODE_PATH}")
if(TARGET murlex-engine)
  list(APPEND _ai_bench_env "MURLEX_ENGINE_BIN=$<TARGET_FILE:murlex-engine>" "MURLEX_LLAMA_FIXTURE_DIR=${CMAKE_BINARY_DIR}/engine/llama-fixtures")
endif()
murlex_bench(control_ai
  COMMAND ${CMAKE_COMMAND} -E env ${_ai_bench_env} ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/ai_bench.js)
