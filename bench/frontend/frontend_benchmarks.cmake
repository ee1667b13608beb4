# Included by frontend-tests/CMakeLists.txt.
murlex_bench(frontend_shell
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${MURLEX_NODE_PATH} ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/frontend/shell_bench.js)
# The meeting library at 0, 1,000 and 10,000 stored meetings, against the real control service.
murlex_bench(frontend_library
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${MURLEX_NODE_PATH} ${FRONTEND_WORKER_ENV} ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/frontend/library_bench.js)
if(TARGET Murlex AND TARGET legacy_db_writer AND MURLEX_FRONTEND_DBUS_RUN_SESSION)
  murlex_bench(frontend_host_page
    COMMAND ${CMAKE_COMMAND} -E env MURLEX_LEGACY_WRITER=$<TARGET_FILE:legacy_db_writer>
            ${MURLEX_FRONTEND_DBUS_RUN_SESSION} -- ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/frontend/host_bench.js $<TARGET_FILE:Murlex>
    DEPENDS Murlex legacy_db_writer)
endif()
if(TARGET Murlex AND TARGET legacy_db_writer AND MURLEX_FRONTEND_DBUS_RUN_SESSION)
  murlex_bench(frontend_host_real_service
    COMMAND ${CMAKE_COMMAND} -E env MURLEX_LEGACY_WRITER=$<TARGET_FILE:legacy_db_writer>
            ${MURLEX_FRONTEND_DBUS_RUN_SESSION} -- ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/frontend/real_service_bench.js $<TARGET_FILE:Murlex>
    DEPENDS Murlex legacy_db_writer)
endif()
if(TARGET Murlex AND TARGET legacy_db_writer AND MURLEX_FRONTEND_DBUS_RUN_SESSION)
  murlex_bench(frontend_host_playback_start
    COMMAND ${CMAKE_COMMAND} -E env MURLEX_LEGACY_WRITER=$<TARGET_FILE:legacy_db_writer> NODE_PATH=${MURLEX_NODE_PATH}
            ${MURLEX_FRONTEND_DBUS_RUN_SESSION} -- ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/frontend/playback_start_bench.js $<TARGET_FILE:Murlex>
    DEPENDS Murlex legacy_db_writer)
endif()
