# Included by control/CMakeLists.txt: a two-hour Chinese meeting to PDF through the host's own print
# method, beside the same page in a face the print path subsets itself.
if(TARGET services_harness)
  murlex_bench(control_export_pdf_cjk
    COMMAND ${CMAKE_COMMAND} -E env "NODE_PATH=${MURLEX_NODE_PATH}" "MURLEX_SERVICES_HARNESS=$<TARGET_FILE:services_harness>"
            ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/export_pdf_cjk_bench.js
    DEPENDS services_harness)
endif()
