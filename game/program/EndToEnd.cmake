# tm_program_check(<name> <exit status> <regex> <arguments>...)
#   Runs the program with the arguments (through the emulator where the kernel
#   needs one) and passes only when it exits with exactly that status, its
#   output matches the regular expression and holds no sanitizer report
#   (RunCheck.sh). Set ENVIRONMENT and locks on the test as usual.
function(tm_program_check name status regex)
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/RunCheck.sh ${status} ${regex}
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarmac> ${ARGN})
endfunction()

# The program and tarmac-mkdata of the release build, for the long scripted
# runs (the sanitized build is several times slower): the dev build builds
# them in build/release with the release preset, so CI has them too.
set(TM_RELEASE_DIR ${CMAKE_SOURCE_DIR}/build/release)
# A coverage build runs its own program in every run, the long ones too.
if(TARMAC_COVERAGE)
  set(TM_RELEASE_DIR ${CMAKE_BINARY_DIR})
endif()
if(TARMAC_TESTS AND TARMAC_SANITIZE AND NOT TARMAC_LIBFUZZER)
  add_custom_target(tarmac_release ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DBINARY=${TM_RELEASE_DIR}
            -P ${CMAKE_CURRENT_LIST_DIR}/BuildRelease.cmake
    USES_TERMINAL COMMENT "The release program and tarmac-mkdata, for the long runs")
endif()

# The release program built by Clang (the release-clang preset, in
# build/release-clang): its quick race must run as the GCC build's does, to
# the last bit of every car's state, so that code one compiler reads
# otherwise than the other (an uninitialised value, an evaluation order, a
# float kept wider) is seen. Only the program is built; the sample comes from
# the GCC build's tarmac-mkdata.
set(TM_RELEASE_CLANG_DIR ${CMAKE_SOURCE_DIR}/build/release-clang)
if(TARMAC_TESTS AND TARMAC_SANITIZE AND NOT TARMAC_LIBFUZZER)
  add_custom_target(tarmac_release_clang ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DBINARY=${TM_RELEASE_CLANG_DIR} -DPRESET=release-clang
            -DTARGETS=tarmac -P ${CMAKE_CURRENT_LIST_DIR}/BuildRelease.cmake
    USES_TERMINAL COMMENT "The release program built by Clang, for the race compared with the GCC build's")
endif()

# tm_sample_case(<name> <build> <edit> <frames> <exit status> <message regex> [<argument>...])
#   One run of the program on the sample data folder written by tarmac-mkdata,
#   changed by <edit> (a function of EndToEnd.sh; "none" for the sample as
#   written), for <frames> frames: the test sample.<name> passes when the run
#   ends with that status and message (EndToEnd.sh says what each proves).
#   <build> is "sanitized" (the dev build) or "release": runs of more than a
#   minute of frames use the release build, with a short sanitized run of the
#   same folder beside them. Each run is a test of its own, so they run side by
#   side. Further arguments go to the program. The damaged cases are listed in
#   TM_SAMPLE_DAMAGED.
function(tm_sample_case name build edit frames status regex)
  if(build STREQUAL "release")
    set(mkdata ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata)
    set(program ${TM_RELEASE_DIR}/game/program/tarmac)
  else()
    set(mkdata $<TARGET_FILE:tarmac-mkdata>)
    set(program $<TARGET_FILE:tarmac>)
  endif()
  add_test(NAME sample.${name}
           COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EndToEnd.sh case ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/${name}
                   ${mkdata} ${program} ${edit} ${frames} ${status} ${regex} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.${name} PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120)
  # Every frame of a run waits for its render thread and its sound thread:
  # on a machine with fewer free processors than runnable threads each frame
  # waits for the scheduler, and a long run ends several times later. ctest
  # counts the three threads of a run of more than a minute of frames.
  if(frames GREATER 3600)
    set_tests_properties(sample.${name} PROPERTIES PROCESSORS 3)
  endif()
  if(ARGN)
    list(JOIN ARGN " " args)
    set_tests_properties(sample.${name} PROPERTIES ENVIRONMENT "TARMAC_CASE_ARGS=${args}")
  endif()
  if(NOT status EQUAL 0)
    set_property(GLOBAL APPEND PROPERTY TM_SAMPLE_DAMAGED sample.${name})
  endif()
endfunction()

if(TARMAC_TESTS)
  add_test(NAME sample.mkdata_identical
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/EndToEnd.sh identical ${CMAKE_CURRENT_BINARY_DIR}/mkdata-twice
                   $<TARGET_FILE:tarmac-mkdata> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.mkdata_identical PROPERTIES LABELS sample)

  # At least the pools made at start-up: the track streaming pool (32,768 KiB)
  # and the damage pools (23,552 KiB).
  set(peak "(5632[0-9]|563[3-9][0-9]|56[4-9][0-9][0-9]|5[7-9][0-9][0-9][0-9]|[6-9][0-9][0-9][0-9][0-9]|[1-9][0-9][0-9][0-9][0-9][0-9]+)")
  set(good "tarmac: 600 frames, 600 steps, 10\\.00 s simulated, [1-9][0-9]* files loaded, peak pool memory ${peak} KiB, first frame [0-9.]+ s after start")
  # The sample as written runs its frames and prints its summary, in both
  # builds (the release build's optimiser must not change what the program
  # does). Runs of more than a minute of frames go to the release build.
  tm_sample_case(good                   sanitized none                    600  0 "${good}")
  tm_sample_case(good_release           release   none                    600  0 "${good}")
  # Damaged copies: each is refused with a message naming the file that was
  # read and exit status 1, never a crash, a hang or a sanitizer report.
  tm_sample_case(cut_bundle             sanitized cut_bundle              600  1 "tarmac: cannot load GLOBAL.GLOBAL\\.BUN: the file is damaged")
  tm_sample_case(flipped_vault_byte     sanitized flip_vault_byte         600  1 "tarmac: cannot load FRONTEND.FRONTEND\\.BUN: the file is damaged")
  tm_sample_case(missing_file           sanitized missing_gameplay_files  600  1 "tarmac: missing data file: GLOBAL.GAMEPLAY\\.BIN")
  tm_sample_case(chunk_past_end         sanitized chunk_past_end          600  1 "tarmac: cannot load GLOBAL.GLOBAL\\.BUN: the file is damaged")
  tm_sample_case(damaged_compressed_copy sanitized damaged_compressed_copy 600 1 "tarmac: cannot load GLOBAL.GAMEPLAY\\.LZC: the file is damaged")
  tm_sample_case(empty_bundle           sanitized empty_bundle            600  1 "tarmac: cannot load GLOBAL.GLOBAL\\.BUN: the file is empty")
  tm_sample_case(zeroed_global_bundle   sanitized zeroed_global_bundle    600  1 "tarmac: cannot load GLOBAL.GLOBAL\\.BUN: the file is damaged")
  tm_sample_case(unreadable_file        sanitized unreadable_file         600  1 "tarmac: cannot read GLOBAL.GAMEPLAY\\.BIN: Permission denied")
  tm_sample_case(folder_for_file        sanitized folder_for_file         600  1 "tarmac: cannot read GLOBAL.GAMEPLAY\\.BIN: not a file")
  tm_sample_case(empty_gameplay_file    sanitized empty_gameplay_file     600  1 "tarmac: cannot load GLOBAL.GAMEPLAY\\.BIN: the file is empty")
  tm_sample_case(missing_gameplay_file  sanitized missing_gameplay_file   600  1 "tarmac: missing data file: GLOBAL.GAMEPLAY\\.BIN")
  tm_sample_case(short_gameplay_file    sanitized short_gameplay_file     600  1 "tarmac: cannot load GLOBAL.GAMEPLAY\\.BIN: the file is damaged")
  tm_sample_case(damaged_language_file  sanitized damaged_language_file   600  1 "tarmac: cannot load LANGUAGES.ENGLISH_GLOBAL\\.BIN: the file is damaged")
  tm_sample_case(damaged_car_file       sanitized damaged_car_file        600  1 "tarmac: cannot load CARS.TEXTURES\\.BIN: the file is damaged")
  tm_sample_case(part_count_past_chunk  sanitized part_count_past_chunk   600  1 "tarmac: cannot load GLOBAL.GLOBAL\\.BUN: the file is damaged")
  tm_sample_case(take_slot_past_values  sanitized take_slot_past_values   600  1 "tarmac: cannot load GLOBAL.GLOBAL\\.BUN: the file is damaged")
  tm_sample_case(bank_relocation_outside sanitized bank_relocation_outside 600 1 "tarmac: cannot load GLOBAL.GLOBAL\\.BUN: the file is damaged")
  tm_sample_case(scene_bank_past_table  sanitized scene_bank_past_table   600  1 "tarmac: cannot load GLOBAL.GLOBAL\\.BUN: the file is damaged")
  # A damaged mix map is named and the run goes on without it.
  tm_sample_case(damaged_mix_map        sanitized damaged_mix_map         60   0 "tarmac: mix map SOUND.MixMaps.MAPOUTPUTCIRCUIT\\.mxb is damaged.*tarmac: 60 frames")
  tm_sample_case(damaged_music_map      sanitized damaged_music_map       60   0 "tarmac: music map sound.WYData.MUSIC\\.MAP is damaged.*tarmac: 60 frames")
  # Booting straight into the sample track runs its frames; with a damaged
  # props chunk the track loses its props and the race still runs.
  tm_sample_case(race                   sanitized none                    600  0 "${good}" --race SAMPLE)
  tm_sample_case(race_damaged_props     sanitized damaged_props           600  0 "${good}" --race SAMPLE)
  # A race-flow handler chunk that does not load: the gameplay data loads, and
  # the booted race refuses to start, naming the chunk's collection and the
  # gameplay file.
  tm_sample_case(race_damaged_script    sanitized damaged_race_script     600  1
                 "tarmac: the script chunk of gameplay collection 0x[0-9A-F]{8} \\(GLOBAL.GAMEPLAY\\.BIN\\) does not load.*tarmac: cannot start the race: GLOBAL.GAMEPLAY\\.BIN: the script of gameplay collection 0x[0-9A-F]{8} does not load"
                 --race SAMPLE)
  # R puts the car back on the road: driven onto the grass and stopped, it
  # stands on the road's centre line again (CarResetKeys.txt).
  tm_sample_case(car_reset              sanitized none                    1460 0
                 "tarmac: player's car reset 1 time, last from x ([7-9]|[1-9][0-9])\\.[0-9] z [0-9.]+ to x -?0\\.[0-9] z"
                 --race SAMPLE --keys ${CMAKE_CURRENT_SOURCE_DIR}/CarResetKeys.txt)
  # The race booted into, captured by the input/timing recorder into a folder
  # (its CaptureJoylog.jlg), and that recording replayed to its end, its sound
  # banks coming in on their recorded frames. A recording that is not one
  # stops start-up with the recorder's reason.
  set(race_recording ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/race-recording)
  file(MAKE_DIRECTORY ${race_recording})
  tm_sample_case(race_capture           sanitized none                    600  0 "tarmac: recorder: captured 600 frames"
                 --race SAMPLE --capture ${race_recording})
  tm_sample_case(race_replay            sanitized none                    600  0 "tarmac: recorder: replayed 600 frames"
                 --race SAMPLE --replay ${race_recording}/CaptureJoylog.jlg)
  set_tests_properties(sample.race_replay PROPERTIES DEPENDS sample.race_capture)
  tm_sample_case(replay_not_a_recording sanitized none                    60   1 "tarmac: recorder: .*not a recording"
                 --replay ${CMAKE_CURRENT_SOURCE_DIR}/QuickRaceKeys.txt)
  # A damaged splice bank is named once the track's banks are in; the race runs on.
  tm_sample_case(damaged_splice_bank    sanitized damaged_splice_bank     60   0 "tarmac: splice bank sound.Splicer.IMPACT_MEDIUM\\.SPL is damaged.*tarmac: 60 frames" --race SAMPLE)
  # A damaged sound module is refused and named when the race loads its banks; the race runs on.
  tm_sample_case(damaged_scrape_module  sanitized damaged_scrape_module   60   0 "tarmac: sound module sound.Damage.FX_SCRAPE\\.abk is damaged.*tarmac: 60 frames" --race SAMPLE)
  # Single flipped bits of the speech's and the effects' sound-object
  # modules are refused by name; the race runs on without their sounds.
  tm_sample_case(flipped_speech_module  sanitized flipped_speech_module   600  0
                 "tarmac: sound module SOUND.SPEECH.MODULE\\.BIN is damaged \\(-12\\). its sounds stay silent.*tarmac: 600 frames"
                 --race SAMPLE)
  tm_sample_case(flipped_event_module   sanitized flipped_event_module    600  0
                 "tarmac: sound module sound.evt_sys.fx_events\\.bin is damaged \\(-12\\). its sounds stay silent.*tarmac: 600 frames"
                 --race SAMPLE)
  # A race HUD package's colour word with a flipped bit is drawn without an
  # overflow.
  tm_sample_case(flipped_hud_colour     sanitized flipped_hud_colour      600  0 "${good}" --race SAMPLE)
  # The track's stream file cut short: the section it cuts is named once and
  # the race goes on without it.
  tm_sample_case(cut_stream_file        sanitized cut_stream_file         600  0
                 "tarmac: warning: cannot load TRACKS.STREAMSAMPLE\\.BUN: the file is damaged \\(section [^)]* could not be read\\). the race goes on without the section.*tarmac: 600 frames"
                 --race SAMPLE)
  # Every file of the sample emptied, zeroed and cut at half, each in a run
  # that reads it (EndToEnd.sh damaged): refused at start-up or named once as
  # a file the game goes on without, never a crash, a hang or a silence. The
  # release program, in parts that ctest runs side by side.
  set(damaged_parts 10)
  foreach(part RANGE 1 ${damaged_parts})
    set(name sample.damaged_files.${part}of${damaged_parts})
    add_test(NAME ${name}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/EndToEnd.sh damaged
                     ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/damaged_files_${part}
                     ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                     ${part} ${damaged_parts} ${CMAKE_CROSSCOMPILING_EMULATOR})
    # A run keeps its game, render and sound threads busy.
    set_tests_properties(${name} PROPERTIES LABELS sample TIMEOUT 120 PROCESSORS 2)
  endforeach()
  # The memory-card system is there from start-up: the saves folder under
  # "--documents" takes the game title, the profile its default name; the
  # demonstration flow neither loads nor saves.
  tm_sample_case(memcard_idle           sanitized none                    120  0
                 "tarmac: memcard nothing. profile Driver. in sync 0 0"
                 --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/memcard-documents)
  # The career saved and found again through the full front end's main menu
  # (SaveRuns.sh): created, loaded at the next start, a damaged career
  # refused with the good file left alone, the good one loaded again; the
  # release build, with the first run in the sanitized one beside it.
  add_test(NAME sample.saves
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/SaveRuns.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/saves
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   ${CMAKE_CURRENT_SOURCE_DIR} ABCD ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME sample.saves_create
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/SaveRuns.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/saves_create
                   $<TARGET_FILE:tarmac-mkdata> $<TARGET_FILE:tarmac> ${CMAKE_CURRENT_SOURCE_DIR} A
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  # Saves stopped before their rename are tidied at the next start (the
  # whole copy kept, the cut one removed, each said), and a save the disk
  # refuses names the folder and why.
  add_test(NAME sample.saves_interrupted
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/SaveRuns.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/saves_interrupted
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   ${CMAKE_CURRENT_SOURCE_DIR} AEF ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.saves sample.saves_create sample.saves_interrupted PROPERTIES LABELS sample TIMEOUT 120)
  # The main menu's career level over three starts (CareerMenu.sh): a new
  # career made and saved, listed and loaded by "Load", gone on with by
  # "Continue"; the start loads the saved profile and career by itself.
  add_test(NAME sample.career_menu
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/CareerMenu.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/career_menu
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.career_menu PROPERTIES LABELS sample TIMEOUT 120)
  # An option saved is in force at the next start (OptionsKept.sh).
  add_test(NAME sample.options_kept
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/OptionsKept.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/options_kept
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.options_kept PROPERTIES LABELS sample TIMEOUT 120)
  # "--race" takes only a plain track name, and one the data folder holds.
  tm_program_check(tarmac.race_bad_name 2 "--race needs a plain track name" --race ../GLOBAL)
  tm_program_check(tarmac.race_missing_track 1 "missing data file: TRACKS.STREAMNOSUCH\\.BUN"
                   --data ${CMAKE_BINARY_DIR} --race NOSUCH)
  set_tests_properties(tarmac.race_bad_name tarmac.race_missing_track PROPERTIES ENVIRONMENT TARMAC_BACKEND=headless)
  # The good folder still runs once the damaged ones have been refused.
  get_property(damaged GLOBAL PROPERTY TM_SAMPLE_DAMAGED)
  tm_sample_case(good_after_damaged     sanitized none                    600  0 "${good}")
  set_tests_properties(sample.good_after_damaged PROPERTIES DEPENDS "${damaged}")

  # The shell: the boot flow runs through the notice and legal screens and
  # the movies to the splash (a short sanitized run); without keys the run
  # stays there; with the key script beside this file Enter on the splash
  # opens the demonstration map, Enter on a hub opens the hub's start screen
  # and Enter there and on its driving question starts the hub's event, the
  # race on the sample track (the longer runs in the release build).
  # The boot movies play their pictures and their sound on the way; the
  # splash's background movie loops behind it.
  tm_sample_case(shell_splash           sanitized none                    600  0
                 "tarmac: reached boot flow, splash.tarmac: movies QZ_Bumper \\(3 pictures, [1-9][0-9]* ms of sound\\), DLC_Attract \\(3 pictures, [1-9][0-9]* ms of sound\\), FE_BG \\([1-5] pictures, [1-9][0-9]* ms of sound")
  # The full front end's root boots through the same flow to the splash.
  tm_sample_case(full_front_end         sanitized none                    600  0 "tarmac: reached boot flow, splash" --full-front-end)
  # The main menu's "Online" opens the race-day map with its hint first; an
  # empty race-day slot cannot be filled without a career on the save device
  # (the notice says so) and Escape goes back to the menu.
  tm_sample_case(race_day_map           sanitized none                    1300 0
                 "tarmac: reached boot flow, splash, map hint, map, race-day notice, menu($|[^,])"
                 --full-front-end --keys ${CMAKE_CURRENT_SOURCE_DIR}/RaceDayMapKeys.txt)
  # With a career made and saved first, the same empty slot asks the players
  # and its first button opens the race days' management screen.
  tm_sample_case(race_day_players       release   none                    2700 0
                 "tarmac: reached boot flow, splash, map hint, map, race-day players, race days($|[^,])"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/race_day_players/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/RaceDayCreateKeys.txt)
  # The same question's second button makes the race day for online play:
  # the management screen opens in its online mode.
  tm_sample_case(race_day_online        release   none                    2800 0
                 "tarmac: reached boot flow, splash, map hint, map, race-day players, race days, online race days($|[^,])"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/race_day_online/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/RaceDayOnlineKeys.txt)
  # A profile made under a typed name: the keyboard takes the keys typed
  # over the offered name, and both files are saved under it.
  tm_sample_case(save_typed_name        sanitized none                    2700 0
                 "tarmac: memcard save ALIAS_ZED 1 0, save CAREER_01 1 0. profile ZED. in sync 1 1"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/save_typed_name/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/SaveTypedNameKeys.txt)
  # The race days' management screen then the event editor: two events of
  # the sample circuit's race, and the race day saved with the career (a
  # second save of the career file).
  tm_sample_case(race_day_saved         sanitized none                    3400 0
                 "tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0, save CAREER_01 1 0"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/race_day_saved/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/RaceDaySaveKeys.txt)
  # The saved race day from the map: its question, its settings, then the
  # car select with the player's car, and the race after its intro.
  tm_sample_case(race_day_cars          sanitized none                    4720 0
                 "tarmac: reached boot flow, splash, map hint, map, race-day players, race days, car select, player's car offered, race SAMPLE, HUD, countdown done"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/race_day_cars/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/RaceDayCarsKeys.txt)
  # A new career: the intro movie, the new career's first race driven to its
  # results, then the career begun at its first hub lands on the career map,
  # whose garage icon opens the garage on its cars, and the career tree's
  # garage folder the showroom.
  tm_sample_case(new_career             release   none                    11223 0
                 "tarmac: reached boot flow, splash, career started, first race, race SAMPLE, HUD, countdown done, race over, results, career begun, race left, front end, map, career map, garage, showroom.*tarmac: movies .*fmv01_career_intro \\(3 pictures"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/new_career/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/NewCareerKeys.txt)
  # A bonus code typed on the career tree's code entry: accepted once, its
  # grant added to the career's cash, refused as already active the second
  # time; leaving code entry saves the profile with the code.
  tm_sample_case(code_entry             release   none                    11756 0
                 "career map, code entry, cash 10000, code: Code accepted\\., cash 20000, code: That code is already active\\..*tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0, save CAREER_01 1 0, save ALIAS_Player One 1 0"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/code_entry/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/CodeEntryKeys.txt)
  # The career saved from the career's tree: its list opens in the tree
  # (the saved career and a new slot), and the career chosen there is saved
  # over once the player agrees.
  tm_sample_case(career_tree_save       release   none                    11156 0
                 "career map, save list Career 01 / New career.*tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0, save CAREER_01 1 0, save CAREER_01 1 0;"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/career_tree_save/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/CareerTreeSaveKeys.txt)
  # The career saved from the hub's menu: its list opens in the hub's menu,
  # and the career chosen there is saved over once the player agrees.
  tm_sample_case(hub_save               release   none                    11656 0
                 "hub, save list Career 01 / New career.*tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0, save CAREER_01 1 0, save ALIAS_Player One 1 0, save CAREER_01 1 0, save CAREER_01 1 0;"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/hub_save/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/HubSaveKeys.txt)
  # A visit to the career's first hub from the career map: the car select
  # offers the player's car, the hub's menu comes up and its first event's
  # race loads. Once that race is over the front end comes back to the hub:
  # its track-record screen, then its menu with the event marked as raced;
  # leaving the hub saves the career and brings the career map back.
  tm_sample_case(new_career_hub_race    release   none                    19600 0
                 "tarmac: reached boot flow, splash, career started, first race, race SAMPLE, HUD, countdown done, race over, results, career begun, race left, front end, map, career map, car select, player's car offered, hub, career hub race, hub race recorded, back at the hub, first-visit screen, raced marks, hub left($|[^,])"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/new_career_hub_race/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/NewCareerHubRaceKeys.txt)
  # The garage from a new career's map by keys, and its work found again
  # (GarageRuns.sh, on a documents folder of its own). Run A: the tutorial
  # once, the career's car, and from the new career's 10,000 the handling
  # package (1,800), whose suspension opens the tuning of the first row, the
  # body paint, a vinyl layer, the priced body kit (4,000) and the shaped hood
  # (800) finished into the blueprint (the summary's garage line: kit, paint,
  # layers, tuning, packages, hood shaping, cash left), the career saved on
  # leaving (the fourth save). Run B: the next start loads the career and
  # opens the garage on the same blueprint and cash, without the tutorial.
  add_test(NAME sample.garage_found_again
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/GarageRuns.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/garage_found_again
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.garage_found_again PROPERTIES LABELS sample TIMEOUT 120 PROCESSORS 3)
  # The main menu's options: a value changed, and leaving the tree saves the profile.
  tm_sample_case(options_save           sanitized none                    2500 0
                 "tarmac: memcard save ALIAS_Player One 1 0. profile Player One"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/options_save/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/OptionsKeys.txt)
  # The demonstration map's pad buttons: 0 asks the quit question, whose
  # first button returns to the map; 5 opens the controller settings, and
  # leaving them gives the map back, whose hub then opens.
  tm_sample_case(demo_pad_buttons       sanitized none                    1700 0
                 "tarmac: reached boot flow, splash, map, quit question, controller options, hub"
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/DemoQuitKeys.txt)
  # The options tree's jukebox lists all tracks but the last; a track
  # switched on there is the one the front-end music starts, and the music
  # bar names it.
  tm_sample_case(jukebox_track          sanitized none                    2600 0
                 "tarmac: reached boot flow, splash, jukebox Night Shift / Red Line / Slipstream, music bar Night Shift"
                 --full-front-end --documents ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/jukebox_track/documents
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/JukeboxKeys.txt)
  # The options tree's last item rolls the credits of the sample's text.
  tm_sample_case(credits_roll           sanitized none                    1800 0 "tarmac: reached boot flow, splash, credits"
                 --full-front-end --keys ${CMAKE_CURRENT_SOURCE_DIR}/CreditsKeys.txt)
  tm_sample_case(shell_idle             release   none                    1200 0 "tarmac: reached boot flow, splash($|[^,])")
  tm_sample_case(shell_to_race          release   none                    1400 0
                 "tarmac: reached boot flow, splash, map, hub, race SAMPLE" --keys ${CMAKE_CURRENT_SOURCE_DIR}/ShellKeys.txt)
  # With a movie for the event the scripted runs take (the sample leaves it
  # out, so that their races start on a counted frame), the hub's event
  # movie plays from the in-game movie bundle on the way to the race.
  tm_sample_case(shell_event_movie      release   grip_event_movie        1400 0
                 "tarmac: reached boot flow, splash, map, hub, race SAMPLE.*tarmac: movies .*dlc_fmv01_grip \\(3 pictures"
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/ShellKeys.txt)
  # Escape in the race opens the pause menu and holds the race; Escape again
  # resumes it.
  # The player's drive in the race is recorded as a ghost (whole blocks of
  # 24 samples counted).
  tm_sample_case(shell_pause_resume     release   none                    2024 0
                 "tarmac: reached boot flow, splash, map, hub, race SAMPLE, HUD, countdown done, pause, resumed.*tarmac: ghost: recorded [1-9][0-9]* samples"
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/ShellPauseKeys.txt)
  # Quit from the pause menu, confirmed in its dialog: a race started from
  # the menu goes back to the front end; a race booted into ends the program
  # (long before its frames are out).
  tm_sample_case(shell_pause_quit       release   none                    2824 0
                 "tarmac: reached boot flow, splash, map, hub, race SAMPLE, HUD, countdown done, pause, question, race left, marketing, front end, menu"
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/ShellPauseQuitKeys.txt)
  # The same under the sanitizers: leaving a race for the front end frees
  # the race's banks under sound objects that live on, and the front end's
  # sounds start over them.
  tm_sample_case(shell_pause_quit_sanitized sanitized none                2824 0
                 "tarmac: reached boot flow, splash, map, hub, race SAMPLE, HUD, countdown done, pause, question, race left, marketing, front end, menu"
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/ShellPauseQuitKeys.txt)
  tm_sample_case(race_pause_quit        release   none                    3000 0
                 "tarmac: [12][0-9][0-9][0-9] frames.*tarmac: reached race SAMPLE, HUD, countdown done, pause, question, race left($|[^,])"
                 --race SAMPLE --keys ${CMAKE_CURRENT_SOURCE_DIR}/ShellPauseQuitKeys.txt)
  # "Yes" to the restart question: the loading screen it shows goes, the race
  # counts down again from its grid and the player drives off once more.
  tm_sample_case(shell_pause_restart    release   none                    2700 0
                 "tarmac: reached boot flow, splash, map, hub, race SAMPLE, HUD, countdown done, pause, question, resumed, restarted, driving again"
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/ShellPauseRestartKeys.txt)
  # "No" to the restart question and then to the quit question: each time
  # only the question goes, the menu is back, and Escape resumes the race.
  tm_sample_case(shell_pause_decline    release   none                    2574 0
                 "tarmac: reached boot flow, splash, map, hub, race SAMPLE, HUD, countdown done, pause, question, declined, resumed"
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/ShellPauseNoKeys.txt)

  # The player's engine heard (EngineSound.sh): headless, once the race
  # booted into has started (its intro's matchup left by Enter), idle for 2 s
  # then the gas held, the capture checked by its spectrum (the release build, with
  # a short idle run of the sanitized one beside it); in a window with SDL's
  # sound written to a file, the idle tone.
  add_executable(tarmac_engine_tone tests/EngineTone.cpp)
  tm_warnings(tarmac_engine_tone)
  set(engine_sound bash ${CMAKE_CURRENT_SOURCE_DIR}/EngineSound.sh)
  add_test(NAME sample.engine_heard
           COMMAND ${engine_sound} headless ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/engine_heard
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   $<TARGET_FILE:tarmac_engine_tone> 960 660 540 ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME sample.engine_idle
           COMMAND ${engine_sound} headless ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/engine_idle
                   $<TARGET_FILE:tarmac-mkdata> $<TARGET_FILE:tarmac> $<TARGET_FILE:tarmac_engine_tone> 150
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME sample.engine_idle_linux
           COMMAND ${engine_sound} linux ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/engine_idle_linux
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   $<TARGET_FILE:tarmac_engine_tone> 480 ${CMAKE_CROSSCOMPILING_EMULATOR})
  # The music heard (MusicHeard.sh): the front end's on the map, the race's once the racers start.
  add_test(NAME sample.music_heard
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/MusicHeard.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/music_heard
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   $<TARGET_FILE:tarmac_engine_tone> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.music_heard PROPERTIES LABELS sample TIMEOUT 120)
  set_tests_properties(sample.engine_heard sample.engine_idle sample.engine_idle_linux PROPERTIES
                       LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120)
  set_tests_properties(sample.engine_idle_linux PROPERTIES RESOURCE_LOCK x_display)

  # The player's car sounds (CarSounds.sh): the listener on the car, the skid
  # sound hearing a hard turn's slide and the drive-by wooshes at the start
  # straight's cones and at the overpass, heard in the capture as they start.
  # The gas run is the quick race's drive (QuickRaceKeys.txt, from its first
  # key at frame 2264, 540 frames after its race's start) in the race booted
  # into, whose car drives at once (Enter leaves its intro's matchup), as far
  # as the back straight past the overpass. The turn run (CarSoundTurnKeys.txt)
  # turns hard on the start straight 300 frames after the race's start.
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/QuickRaceKeys.txt drive)
  set(gas_keys "@stage matchup 100\n110 RETURN 5\n@stage countdown done 1724\n")
  foreach(line IN LISTS drive)
    if(line MATCHES "^([0-9]+) (.*)$" AND CMAKE_MATCH_1 GREATER_EQUAL 2264 AND CMAKE_MATCH_1 LESS 5179)
      math(EXPR at "${CMAKE_MATCH_1} - 539")
      string(APPEND gas_keys "${at} ${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/CarSoundGasKeys.txt "${gas_keys}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/QuickRaceKeys.txt)
  add_test(NAME sample.car_sounds
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/CarSounds.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/car_sounds
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   ${CMAKE_CURRENT_BINARY_DIR}/CarSoundGasKeys.txt 3500 ${CMAKE_CURRENT_SOURCE_DIR}/CarSoundTurnKeys.txt
                   1220 $<TARGET_FILE:tarmac_engine_tone> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.car_sounds PROPERTIES LABELS sample TIMEOUT 120)

  # The README's commands for online play on one machine (ReadmeOnline.sh):
  # the build by scripts/run.sh, the service, the race host and two games,
  # key scripts standing in for the players. It shares the release build
  # with the other tests that run scripts/run.sh.
  add_test(NAME sample.readme_online
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ReadmeOnline.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/readme_online
                   ${PROJECT_SOURCE_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.readme_online PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 240
                       PROCESSORS 6 RESOURCE_LOCK release_build)

  # The idle main menu (IdleCost.sh, the release program): a quarter of a
  # core at most, headless and in the window (where an unchanged menu frame
  # is not drawn again), no more frames than the refresh, and ten focus moves
  # draw ten changed frames more than the menu left alone. The window
  # takes its turn with the other windows of the tests' X server: a window
  # that loses the focus to another holds its game until it has it back.
  add_test(NAME sample.idle_menu_cost
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/IdleCost.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/idle_menu_cost
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.idle_menu_cost PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120
                       RESOURCE_LOCK x_display PROCESSORS 3)

  # Copies side by side (TwoCopies.sh): only a second copy on the same
  # settings file is stopped.
  add_test(NAME sample.two_copies
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/TwoCopies.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/two_copies
                   $<TARGET_FILE:tarmac-mkdata> $<TARGET_FILE:tarmac> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.two_copies PROPERTIES LABELS sample TIMEOUT 120 PROCESSORS 2)

  # Two players online (OnlineTwoPlayers.sh): the local service and a race
  # host, and two copies of the release program, headless and paced, each
  # logging in by keys, meeting in the host's game by the main menu's quick
  # match, taking its car select, playing the race intro of the hub's event
  # and starting its race at the host's start time.
  add_test(NAME sample.online_two_players
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/OnlineTwoPlayers.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/online_two_players
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   $<TARGET_FILE:tarmac-localservice> ${CMAKE_CROSSCOMPILING_EMULATOR})
  # Two programs, each with its game, render and sound threads, keep to the
  # machine's clock: ctest counts six processors for them.
  set_tests_properties(sample.online_two_players PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120
                       PROCESSORS 6)
  # The career tree's personal statistics by keys (PersonalStatsRun.sh,
  # PersonalStatsKeys.txt): headless against the local service, a new
  # career raced to its map, then both pages, the second after its login.
  # Its keys wait for the stages of the service's answers and the script ends
  # the run; it keeps more than one processor busy.
  add_test(NAME sample.personal_statistics
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/PersonalStatsRun.sh ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/personal_statistics
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   $<TARGET_FILE:tarmac-localservice> ${CMAKE_CURRENT_SOURCE_DIR}/PersonalStatsKeys.txt
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.personal_statistics PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120
                       PROCESSORS 2)
  # A settings file named on the command line must be there.
  tm_program_check(tarmac.settings_missing 1 "tarmac: --settings: no settings file .*/no-such-settings\\.ini"
                   --data ${CMAKE_BINARY_DIR} --settings ${CMAKE_CURRENT_BINARY_DIR}/no-such-settings.ini)
  set_tests_properties(tarmac.settings_missing PROPERTIES ENVIRONMENT TARMAC_BACKEND=headless)
  # An online account made by keys in the game's window against the local
  # online service (AccountRun.sh create, AccountCreateKeys.txt): the
  # release program (the sanitized one draws the window too slowly on a
  # machine of two processors; its login runs in sample.login_without_service),
  # alone.
  add_test(NAME sample.account_in_window
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/AccountRun.sh create ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/account_in_window
                   ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                   $<TARGET_FILE:tarmac-localservice> ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.account_in_window PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120
                       RESOURCE_LOCK x_display RUN_SERIAL TRUE)
  # On an account the service knows, headless runs of the release program
  # on the settings file the service wrote (--settings), two starts each:
  # typed in with automatic login and saved in the profile, then logging in
  # by itself at the start after (AccountRun.sh stored, AccountLoginKeys.txt,
  # AccountStoredLoginKeys.txt); typed in with automatic login off, then
  # filling the login form in with its name at the start after
  # (AccountRun.sh filled, AccountLoginNoAutoKeys.txt,
  # AccountFilledLoginKeys.txt). The keys after each of the service's answers
  # wait for the stage it brings, since it comes by the real clock, and each
  # script ends its run; they keep more than one processor busy.
  # The account form refused by the service: a name against its rule shows
  # the reason and the form comes back; a taken name offers free ones
  # (AccountRun.sh refused, AccountRefusedKeys.txt, AccountTakenKeys.txt).
  foreach(mode stored filled refused)
    if(mode STREQUAL "stored")
      set(name stored_login)
    elseif(mode STREQUAL "filled")
      set(name login_form_filled_in)
    else()
      set(name account_refused)
    endif()
    add_test(NAME sample.${name}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/AccountRun.sh ${mode} ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/${name}
                     ${TM_RELEASE_DIR}/tools/mkdata/tarmac-mkdata ${TM_RELEASE_DIR}/game/program/tarmac
                     $<TARGET_FILE:tarmac-localservice> ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(sample.${name} PROPERTIES LABELS sample SKIP_RETURN_CODE 77 TIMEOUT 120 PROCESSORS 2)
  endforeach()
  # Without an online service an online choice of the main menu brings the
  # login up over it; the login ends on its error dialog, and Enter there
  # dismisses it.
  tm_sample_case(login_without_service  sanitized none                    1700 0
                 "tarmac: reached boot flow, splash, connecting, login error, login dismissed($|[^,])"
                 --full-front-end --keys ${CMAKE_CURRENT_SOURCE_DIR}/LoginNoServiceKeys.txt)
  # Against a service whose port refuses the connection, the login gives up
  # at the connect time-out (by the machine's clock, so the frames are
  # paced) with its error dialog, which Enter dismisses.
  tm_sample_case(login_refused sanitized refused_service 3400 0
                 "tarmac: reached boot flow, splash, connecting, login error, login dismissed($|[^,])"
                 --full-front-end --paced --settings ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/login_refused/sample/settings.ini
                 --keys ${CMAKE_CURRENT_SOURCE_DIR}/LoginRefusedKeys.txt)
  # Its error dialog closes by Enter and by Escape, each time giving the
  # keys back to the menu (LoginErrorCloseKeys.txt): the row brings the login
  # up again, and after the second dialog the main menu's quit question.
  tm_sample_case(login_error_closes     sanitized none                    2100 0
                 "tarmac: reached boot flow, splash, connecting, login error, login dismissed, connecting again, login error again, login dismissed again, quit question"
                 --full-front-end --keys ${CMAKE_CURRENT_SOURCE_DIR}/LoginErrorCloseKeys.txt)

  # Ctrl-C and SIGTERM at several moments (EndToEnd.sh signals).
  add_test(NAME sample.stop_signals
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/EndToEnd.sh signals ${CMAKE_CURRENT_BINARY_DIR}/end-to-end/signals
                   $<TARGET_FILE:tarmac-mkdata> $<TARGET_FILE:tarmac> ${TM_RELEASE_DIR}/game/program/tarmac
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  # Its linux runs open windows in the tests' X server: they take turns with
  # the other tests that do (x_display).
  set_tests_properties(sample.stop_signals PROPERTIES LABELS sample TIMEOUT 120 RESOURCE_LOCK x_display)
endif()
