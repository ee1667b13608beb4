# Included by control/CMakeLists.txt: "meeting.search" over 1,000 meetings of 500 segments each.
murlex_bench(control_search
  COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/search_bench.js
  DEPENDS simdgate)
