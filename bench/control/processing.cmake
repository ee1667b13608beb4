# Included by control/CMakeLists.txt: summary of a one-hour transcript (service overhead against
# the provider's time) and refinement of ten minutes of audio (× real time, service and engine alone).
if(TARGET murlex-engine)
  murlex_bench(control_processing
    COMMAND ${CMAKE_COMMAND} -E env "MURLEX_PROBE_BIN=$<TARGET_FILE:simdgate>" "MURLEX_ENGINE_BIN=$<TARGET_FILE:murlex-engine>"
            "NODE_PATH=${MURLEX_NODE_PATH}" ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/processing_bench.js
    DEPENDS simdgate murlex-engine)
endif()
