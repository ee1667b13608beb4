# Included by control/CMakeLists.txt: a scripted phone streaming speech into a live meeting over
# loopback (delay to "transcript.final").
if(TARGET murlex-engine)
  murlex_bench(control_phone_stream
    COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" "MURLEX_ENGINE_BIN=$<TARGET_FILE:murlex-engine>"
            "MURLEX_SILERO_VAD_DIR=${MURLEX_SILERO_VAD_DIR}"
            "NODE_PATH=${MURLEX_NODE_PATH}" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/phone_stream_bench.js
    DEPENDS simdgate murlex-engine)
endif()
