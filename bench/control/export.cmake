# Included by control/CMakeLists.txt: a two-hour transcript to every format and a recording mix.
murlex_bench(control_export
  COMMAND ${CMAKE_COMMAND} -E env "NODE_PATH=${MURLEX_NODE_PATH}" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/export_bench.js)
