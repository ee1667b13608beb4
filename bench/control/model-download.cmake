# Included by control/CMakeLists.txt. Model download throughput: our downloader (Range-capable,
# hashing as it writes) against curl on the same local file; prints MB/s and the ratio.
murlex_bench(control_model_download
  COMMAND ${MURLEX_NODE} ${CMAKE_SOURCE_DIR}/bench/control/model_download_bench.js)
