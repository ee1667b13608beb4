# Included by control/CMakeLists.txt: an audio import through the service against the engine's
# conversion alone (× real time).
if(TARGET murlex-engine AND TARGET murlex-audio)
  murlex_bench(control_import
    COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" "MURLEX_ENGINE_BIN=$<TARGET_FILE:murlex-engine>"
            "MURLEX_AUDIO_BIN=$<TARGET_FILE:murlex-audio>" "MURLEX_SILERO_VAD_DIR=${MURLEX_SILERO_VAD_DIR}"
            "NODE_PATH=${MURLEX_NODE_PATH}" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/import_bench.js
    DEPENDS simdgate murlex-engine murlex-audio)
endif()
