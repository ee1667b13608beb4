# Included by control/CMakeLists.txt: a 100,000-meeting library through the control pipe.
murlex_bench(control_library
  COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/library_bench.js
  DEPENDS simdgate)
