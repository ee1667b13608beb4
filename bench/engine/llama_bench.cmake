# `make bench` / bench_llama: tokens per second of "llama.generate" through the engine's protocol
# beside a bare llama.cpp loop. The model is generated here (34M parameters, its output never ends on
# its own, so every run produces the full token count); MURLEX_BENCH_GGUF names another GGUF file
# instead, and MURLEX_BENCH_PROMPT the generation prompt for it.
add_executable(llama_bench "${CMAKE_SOURCE_DIR}/bench/engine/llama_bench.cpp")
target_link_libraries(llama_bench PRIVATE engine_core)
set_target_properties(llama_bench PROPERTIES EXCLUDE_FROM_ALL ON)

set(LLAMA_BENCH_MODEL "${CMAKE_CURRENT_BINARY_DIR}/llama-bench.gguf")
add_custom_command(
  OUTPUT "${LLAMA_BENCH_MODEL}"
  COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${MURLEX_GGUF_PY_DIR}"
          ${MURLEX_PYTHON} "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/make_llama_gguf.py"
          "${LLAMA_BENCH_MODEL}" --embd 1024 --layers 4 --ff 2048
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/make_llama_gguf.py"
  COMMENT "GGUF benchmark model"
  VERBATIM)
add_custom_target(llama_bench_model DEPENDS "${LLAMA_BENCH_MODEL}")

murlex_bench(llama
  COMMAND $<TARGET_FILE:llama_bench> $<TARGET_FILE:murlex-engine> "${LLAMA_BENCH_MODEL}" 2000 5
  DEPENDS llama_bench murlex-engine llama_bench_model)

# The wait policy and the thread count of the local model, idle and beside 8 busy loops, against a
# bare llama.cpp loop with fixed thread counts under each policy (see the script).
add_executable(llama_bare_loop "${CMAKE_SOURCE_DIR}/bench/engine/llama_bare_loop.cpp")
target_link_libraries(llama_bare_loop PRIVATE llama)
set_target_properties(llama_bare_loop PROPERTIES EXCLUDE_FROM_ALL ON)
murlex_bench(llama_threads
  COMMAND ${MURLEX_PYTHON} "${CMAKE_SOURCE_DIR}/bench/engine/llama_threads_bench.py"
          $<TARGET_FILE:murlex-engine> $<TARGET_FILE:llama_bare_loop> "${LLAMA_BENCH_MODEL}" 64
  DEPENDS murlex-engine llama_bare_loop llama_bench_model)
