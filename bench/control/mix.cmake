# Included by control/CMakeLists.txt: the mixed track of a one-hour two-track meeting.
murlex_bench(control_mix
  COMMAND ${CMAKE_COMMAND} -E env "NODE_PATH=${MURLEX_NODE_PATH}" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/mix_bench.js)
