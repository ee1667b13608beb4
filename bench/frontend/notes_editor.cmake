# Included by frontend-tests/CMakeLists.txt: the notes editor with a 1 MB note (printed figures).
murlex_bench(frontend_notes_editor
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${MURLEX_NODE_PATH} ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/frontend/notes_editor_bench.js)
