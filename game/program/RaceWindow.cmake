# The race in the game's window (RaceWindow.sh): the release program on the
# sample data folder in the tests' X server, its screenshots looked at by
# their features (tests/RaceFrames.cpp). It takes turns with the other tests
# that open windows there (x_display).
if(TARMAC_TESTS)
  add_executable(tarmac_race_frames tests/RaceFrames.cpp)
  tm_warnings(tarmac_race_frames)
  add_test(NAME sample.race_in_window
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/RaceWindow.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/race_in_window
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   $<TARGET_FILE:tarmac_race_frames> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.race_in_window PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120
                       RESOURCE_LOCK x_display)
endif()

# The quick race played to its results, headless, by the shell's key script
# (QuickRace.sh), in the release build; a second run must finish the race as
# the first did. The results show by frame 12,500 (the same frame on every
# machine: the simulation is deterministic).
if(TARMAC_TESTS)
  set(quick_race bash ${CMAKE_CURRENT_LIST_DIR}/QuickRace.sh)
  set(quick_race_args ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                      ${CMAKE_CURRENT_LIST_DIR}/ShellKeys.txt 12600)
  set(quick_race_work ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/quick_race)
  add_test(NAME sample.quick_race_results COMMAND ${quick_race} ${quick_race_work} ${quick_race_args}
                                                  ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME sample.quick_race_again
           COMMAND ${quick_race} ${quick_race_work}_again ${quick_race_args} --same-as ${quick_race_work}/race.txt
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  # Each run takes about 25 s of a processor: they run with no other test
  # beside them.
  set_tests_properties(sample.quick_race_results sample.quick_race_again PROPERTIES LABELS sample TIMEOUT 120
                       RUN_SERIAL TRUE)
  set_tests_properties(sample.quick_race_again PROPERTIES DEPENDS sample.quick_race_results)
endif()
