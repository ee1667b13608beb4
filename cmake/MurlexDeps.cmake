# Imported targets for every dependency, in one place.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)

# llama.cpp + ggml, static, from the bootstrap cache (target: llama).
find_package(llama CONFIG REQUIRED)

# sherpa-onnx C API 1.13.0: the library and its header of the same version.
if(NOT TARGET murlex::sherpa_onnx)
  add_library(murlex::sherpa_onnx SHARED IMPORTED)
  set_target_properties(murlex::sherpa_onnx PROPERTIES
    IMPORTED_LOCATION "${MURLEX_SHERPA_LIB_DIR}/libsherpa-onnx-c-api.so"
    IMPORTED_SONAME libsherpa-onnx-c-api.so
    INTERFACE_INCLUDE_DIRECTORIES "${MURLEX_SHERPA_INCLUDE_DIR}")
endif()

# miniaudio: header only; a project source file compiles the implementation once.
if(NOT TARGET murlex::miniaudio_headers)
  add_library(murlex::miniaudio_headers INTERFACE IMPORTED)
  set_target_properties(murlex::miniaudio_headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${MURLEX_MINIAUDIO_INCLUDE_DIR};/usr/include/stb"
    INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS};Threads::Threads;m")
endif()

find_program(MURLEX_NODE node REQUIRED)
set(MURLEX_PYTHON /usr/bin/python3)
