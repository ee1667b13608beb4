# Included by control/CMakeLists.txt: live drafts on real speech, the engine's voice detection and
# the synthetic recognition model.
if(TARGET murlex-engine)
  murlex_bench(control_drafts
    COMMAND ${CMAKE_COMMAND} -E env "MURLEX_ENGINE_BIN=$<TARGET_FILE:murlex-engine>" "MURLEX_SILERO_VAD_DIR=${MURLEX_SILERO_VAD_DIR}"
            "MURLEX_PYTHON=${MURLEX_PYTHON}" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/drafts_bench.js
    DEPENDS murlex-engine)
endif()
