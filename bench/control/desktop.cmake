# Included by control/CMakeLists.txt: capsule action round trip and publish traffic.
murlex_bench(control_desktop
  COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" "NODE_PATH=${MURLEX_NODE_PATH}" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/desktop_bench.js
  DEPENDS simdgate)
