# The race in the game's window (RaceWindow.sh): the release program on the
# sample data folder in the tests' X server, its screenshots looked at by
# their features (tests/RaceFrames.cpp). It takes turns with the other tests
# that open windows there (x_display), and counts three processors for ctest
# as the long headless runs do (EndToEnd.cmake: the frame waits for its
# render and sound threads).
if(TARMAC_TESTS)
  add_executable(tarmac_race_frames tests/RaceFrames.cpp)
  tm_warnings(tarmac_race_frames)
  # Key presses sent into the game's window through the X server
  # (KeysInWindow.sh): a tap, a burst of taps inside one frame and typed
  # keys held as a person holds them each reach the front end once.
  find_package(X11)
  if(X11_FOUND AND X11_XTest_FOUND)
    add_executable(tarmac_x_keys tests/XKeys.cpp)
    tm_warnings(tarmac_x_keys)
    target_include_directories(tarmac_x_keys PRIVATE ${X11_INCLUDE_DIR})
    target_link_libraries(tarmac_x_keys PRIVATE ${X11_XTest_LIB} ${X11_LIBRARIES})
    add_test(NAME sample.keys_in_window
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/KeysInWindow.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/keys_in_window
                     ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                     $<TARGET_FILE:tarmac_x_keys> ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(sample.keys_in_window PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120
                         RESOURCE_LOCK x_display PROCESSORS 3)
  endif()
  # The race (RaceWindow.sh); the full front end's main menu (MenuWindow.sh):
  # its rows and the help line with the driving keys drawn; the race-day map
  # (MapWindow.sh): its hub icons drawn over its backing picture, a race's
  # preview, its hint and players' question with their messages.
  # The screens' frames (ScreenFrames.sh): a boot notice on its panel, the
  # main menu's title whole, a dialog's focus drawn and moving with the keys.
  foreach(window IN ITEMS "race_in_window RaceWindow" "menu_in_window MenuWindow" "map_in_window MapWindow"
                          "screens_in_window ScreenFrames")
    separate_arguments(window)
    list(GET window 0 name)
    list(GET window 1 script)
    add_test(NAME sample.${name}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${script}.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/${name}
                     ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                     $<TARGET_FILE:tarmac_race_frames> ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(sample.${name} PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120
                         RESOURCE_LOCK x_display PROCESSORS 3)
  endforeach()
endif()

# The quick race played to its end, headless, by keys only (QuickRace.sh,
# QuickRaceKeys.txt), in the release build: the player drives its laps, the
# results come, Enter there leads back to the front end, its 5 s marketing
# screen and its map; a second run must finish the race as the first did. The
# race's intro plays before its countdown. The results show at frame 11,915
# and the front end comes back at 12,045 (the same frames on every machine: the
# simulation is deterministic). Beside them, a short sanitized run of the same
# keys: the player's car is under way on the start straight ten seconds into
# its drive ("--verbose" tells where it is). The first run is captured by the
# input/timing recorder, and its replay (without the keys) must finish the
# race as it did, with every car in the same state after every step; so must
# the program built by Clang, replaying the same recording.
if(TARMAC_TESTS)
  set(quick_race bash ${CMAKE_CURRENT_LIST_DIR}/QuickRace.sh)
  set(quick_race_keys ${CMAKE_CURRENT_LIST_DIR}/QuickRaceKeys.txt)
  set(quick_race_args ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                      ${quick_race_keys} 14100)
  set(quick_race_work ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/quick_race)
  add_test(NAME sample.quick_race_results
           COMMAND ${quick_race} ${quick_race_work} ${quick_race_args} --capture ${quick_race_work}-capture.jlg
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME sample.quick_race_again
           COMMAND ${quick_race} ${quick_race_work}_again ${quick_race_args} --same-as ${quick_race_work}/race.txt
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(quick_race_replay --same-as ${quick_race_work}/race.txt --same-cars-as ${quick_race_work}/cars.txt
                        --replay ${quick_race_work}-capture.jlg)
  add_test(NAME sample.quick_race_replay
           COMMAND ${quick_race} ${quick_race_work}_replay ${quick_race_args} ${quick_race_replay}
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(quick_race_tests sample.quick_race_results sample.quick_race_again sample.quick_race_replay)
  if(TARGET tarmac_release_clang)
    add_test(NAME sample.quick_race_clang
             COMMAND ${quick_race} ${quick_race_work}_clang ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata
                     ${TM_RELEASE_CLANG_DIR}/game/program/tarmac ${quick_race_keys} 14100 ${quick_race_replay}
                     ${CMAKE_CROSSCOMPILING_EMULATOR})
    list(APPEND quick_race_tests sample.quick_race_clang)
  endif()
  # Each run takes about 15 s of a processor: they run with no other test
  # beside them.
  set_tests_properties(${quick_race_tests} PROPERTIES LABELS sample TIMEOUT 120 RUN_SERIAL TRUE)
  list(REMOVE_ITEM quick_race_tests sample.quick_race_results)
  set_tests_properties(${quick_race_tests} PROPERTIES DEPENDS sample.quick_race_results)
  tm_sample_case(quick_race_drive sanitized none 2881 0
                 "tarmac: frame 2880, race [0-9.]+ s: Driver at x -?[0-9.]+ z 1[0-4][0-9]\\.[0-9] heading -?0\\.[0-9]+ 1\\.00, height [0-9.]+, [12][0-9]\\.[0-9] m/s, lap 1 at"
                 --keys ${quick_race_keys} --verbose)
  # The same way into the race, then a drive that leaves the race line on
  # the back straight for the overpass's pillar (x 407.7, z 40) and runs into
  # it at 24 m/s (OverpassPillarKeys.txt): the car stops with its nose on the
  # pillar's face and stands there once the gas is off; through the pillar
  # it would run on down the straight. The hit is heard: the sound system
  # plays it from the sample's material impact sounds. (The dented bumper's
  # damage sound needs the car's full damage rig, which a headless run
  # leaves off: its car damage detail option is 0. ProgramRun's pillar test
  # turns it on and hears it, in the race booted into:
  # OverpassPillarBootKeys.txt.)
  tm_sample_case(overpass_pillar release none 5401 0
                 "tarmac: frame 5400, race [0-9.]+ s: Driver at x 40[6-9]\\.[0-9] z 4[2-4]\\.[0-9] heading -?[0-9.]+ -?[0-9.]+, height [0-9.]+, 0\\.[0-9] m/s.*impact sounds [1-9][0-9]* \\(first frame [0-9]+\\), damage sounds [0-9]+"
                 --keys ${CMAKE_CURRENT_LIST_DIR}/OverpassPillarKeys.txt --verbose)
endif()

# The quick race in the game's window (QuickRaceWindow.sh): through the shell
# into the race by a key script, the frames the program reads back looked at
# by their features, SDL's sound by its spectrum; the release program, in the
# tests' X server, taking turns with the other windows there.
# The second run plays the whole race by the headless quick race's keys to
# its results and back to the main menu.
if(TARMAC_TESTS)
  foreach(run IN ITEMS "quick_race_in_window race" "quick_race_results_in_window results")
    separate_arguments(run)
    list(GET run 0 name)
    list(GET run 1 mode)
    add_test(NAME sample.${name}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/QuickRaceWindow.sh ${mode} ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/${name}
                     ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                     $<TARGET_FILE:tarmac_race_frames> $<TARGET_FILE:tarmac_engine_tone>
                     ${CMAKE_CURRENT_LIST_DIR}/QuickRaceKeys.txt ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(sample.${name} PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120
                         RESOURCE_LOCK x_display PROCESSORS 3)
  endforeach()
  # The read-back needs a picture: the headless backends draw none.
  tm_program_check(tarmac.shot_frames_headless 1 "--shot-frames needs the window.s backends"
                   --data ${CMAKE_BINARY_DIR} --shot-frames 1)
  set_tests_properties(tarmac.shot_frames_headless PROPERTIES ENVIRONMENT TARMAC_BACKEND=headless)
  # Nor is there a window to show fewer frames in.
  tm_program_check(tarmac.show_every_headless 1 "--show-every needs the window.s backends"
                   --data ${CMAKE_BINARY_DIR} --show-every 2)
  set_tests_properties(tarmac.show_every_headless PROPERTIES ENVIRONMENT TARMAC_BACKEND=headless)
endif()

# The online login in the game's window against the local online service
# (LoginWindow.sh): Down and Enter on the account choice choose its second
# row, a new account (LoginKeys.txt); a known account's name and password
# typed into the login form log in (LoginAccountKeys.txt).
if(TARMAC_TESTS)
  add_test(NAME sample.login_in_window
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/LoginWindow.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/login_in_window
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   $<TARGET_FILE:tarmac-localservice> $<TARGET_FILE:tarmac_race_frames> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.login_in_window PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120
                       RESOURCE_LOCK x_display PROCESSORS 3)
endif()

# A race from the full front end's main menu, run to its results by keys, the
# career saved after it and loaded at the next start (CareerRace.sh,
# CareerRaceKeys.txt); the release program, alone (about 30 s of a processor).
if(TARMAC_TESTS)
  add_test(NAME sample.career_race_saved
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/CareerRace.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/career_race_saved
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.career_race_saved PROPERTIES LABELS sample TIMEOUT 120 RUN_SERIAL TRUE)
  # Beside it, sanitized: the full front end's menu to the race's start.
  tm_sample_case(full_menu_race sanitized none 1800 0
                 "tarmac: reached boot flow, splash, map hint, map, race SAMPLE, HUD, countdown done"
                 --full-front-end --keys ${CMAKE_CURRENT_LIST_DIR}/FullMenuRaceKeys.txt)
endif()
