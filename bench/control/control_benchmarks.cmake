# Included by control/CMakeLists.txt.
murlex_bench(control_service
  COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/service_bench.js
  DEPENDS simdgate)

# Live recording: a private sound server, the audio agent and the engine with synthetic models.
if(TARGET murlex-engine AND TARGET murlex-audio)
  murlex_bench(control_recording
    COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" "MURLEX_ENGINE_BIN=$<TARGET_FILE:murlex-engine>"
            "MURLEX_AUDIO_BIN=$<TARGET_FILE:murlex-audio>" "MURLEX_SILERO_VAD_DIR=${MURLEX_SILERO_VAD_DIR}"
            "NODE_PATH=${MURLEX_NODE_PATH}" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/recording_bench.js
    DEPENDS simdgate murlex-engine murlex-audio)
endif()
