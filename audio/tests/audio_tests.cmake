# Unit tests of audio_core and the process tests of murlex-audio against a private sound server.
murlex_gtest(audio_capture_session_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_session_test.cpp
             LIBS audio_core)
murlex_gtest(audio_meeting_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/meeting_rules_test.cpp
             LIBS audio_core)

# Process tests: the real agent against a private PulseAudio server that each test run starts and
# stops itself (python3 drives both).
set(_audio_env "MURLEX_AUDIO=$<TARGET_FILE:murlex-audio>")
foreach(_case CommandTable WithoutMicrophones PrivacySwitch)
  murlex_process_test(audio_commands_${_case}
    COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/audio_commands_process_test.py ${_case}
    ENV ${_audio_env} LABELS audio TIMEOUT 180)
endforeach()
foreach(_case Recording Disconnects Backpressure)
  murlex_process_test(audio_capture_session_${_case}
    COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/capture_session_process_test.py ${_case}
    ENV ${_audio_env} LABELS audio TIMEOUT 240)
endforeach()

add_executable(audio_title_window ${CMAKE_CURRENT_LIST_DIR}/title_window.cpp)
target_link_libraries(audio_title_window PRIVATE PkgConfig::AUDIO_PLATFORM)
murlex_process_test(audio_meeting_scan
  COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/meeting_scan_process_test.py
  ENV ${_audio_env} "MURLEX_TITLE_WINDOW=$<TARGET_FILE:audio_title_window>" LABELS audio TIMEOUT 240)

# What arrives on the meeting scan's standard input is never trusted: bad bytes, deep nesting and a
# bounded run of mutated requests (no sound server needed).
murlex_process_test(audio_meeting_request_input
  COMMAND ${MURLEX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/meeting_request_input_test.py
  ENV ${_audio_env} LABELS audio TIMEOUT 180)
# The same with many more mutated requests: cmake --build <build> --target fuzz_audio_long
add_custom_target(fuzz_audio_long
  COMMAND ${CMAKE_COMMAND} -E env ${_audio_env} ${MURLEX_PYTHON}
          ${CMAKE_CURRENT_LIST_DIR}/meeting_request_input_test.py --runs 50000
  DEPENDS murlex-audio USES_TERMINAL VERBATIM)
