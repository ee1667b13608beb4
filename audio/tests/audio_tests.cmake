# Unit tests of audio_core and the process tests of murlex-audio against a private sound server.
murlex_gtest(audio_capture_session_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_session_test.cpp
             LIBS audio_core)
murlex_gtest(audio_meeting_rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/meeting_rules_test.cpp
             LIBS audio_core)
