# Included by frontend-tests/CMakeLists.txt.
murlex_bench(frontend_shell
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${MURLEX_NODE_PATH} ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/frontend/shell_bench.js)
