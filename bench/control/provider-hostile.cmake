# Included by control/CMakeLists.txt: the control pipe's answer time while a language-model service
# streams hostile answers at the connection test.
murlex_bench(control_provider_hostile
  COMMAND ${CMAKE_COMMAND} -E env "NODE_PATH=${MURLEX_NODE_PATH}" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/provider_hostile_bench.js)
