# Included by control/CMakeLists.txt.
murlex_bench(control_service
  COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/service_bench.js
  DEPENDS simdgate)
