# Included by frontend-tests/CMakeLists.txt: the first-run page's first paint and the rail
# carousel's frame times in headless Chromium (printed figures).
murlex_bench(frontend_onboarding
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${MURLEX_NODE_PATH} ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/frontend/onboarding_bench.js)
