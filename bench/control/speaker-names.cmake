# Included by control/CMakeLists.txt: voice-profile names after refinement (matching against the
# profile library, and a refinement with and without an enrolled profile) with the engine and the
# synthetic models.
if(TARGET murlex-engine)
  murlex_bench(control_speaker_names
    COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" "MURLEX_ENGINE_BIN=$<TARGET_FILE:murlex-engine>"
            ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/speaker_names_bench.js
    DEPENDS simdgate murlex-engine)
endif()
