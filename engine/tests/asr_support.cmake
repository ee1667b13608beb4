# "funasr-cpu.conf" ships in the engine executable's own directory, in the build and install trees;
# "asr.load" looks for it there (funasr-nano only).
add_custom_command(TARGET murlex-engine POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/funasr-cpu.conf
          $<TARGET_FILE_DIR:murlex-engine>/funasr-cpu.conf
  VERBATIM)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/funasr-cpu.conf DESTINATION bin)
