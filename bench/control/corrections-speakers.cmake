# Included by control/CMakeLists.txt: find and replace over a two-hour transcript (preview in the
# page's own code, the service's transaction and undo), and voice-profile enrolment and
# verification per sample with the engine and the synthetic embedding model.
if(TARGET murlex-engine)
  murlex_bench(control_corrections_speakers
    COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" "MURLEX_ENGINE_BIN=$<TARGET_FILE:murlex-engine>"
            ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/corrections_speakers_bench.js
    DEPENDS simdgate murlex-engine)
endif()
