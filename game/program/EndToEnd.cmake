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

# The whole program on the sample data folder written by tarmac-mkdata,
# headless (EndToEnd.sh says what each check proves). Every run of the program
# takes the single-instance lock: a copy started beside another waits for it
# and then gives up.
if(TARMAC_TESTS)
  add_test(NAME sample.mkdata_identical
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/EndToEnd.sh identical ${CMAKE_CURRENT_BINARY_DIR}/mkdata-twice
                   $<TARGET_FILE:tarmac-mkdata> ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME sample.end_to_end
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/EndToEnd.sh run ${CMAKE_CURRENT_BINARY_DIR}/end-to-end
                   $<TARGET_FILE:tarmac-mkdata> $<TARGET_FILE:tarmac> ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME sample.race
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/EndToEnd.sh race ${CMAKE_CURRENT_BINARY_DIR}/race
                   $<TARGET_FILE:tarmac-mkdata> $<TARGET_FILE:tarmac> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(sample.race PROPERTIES LABELS sample RESOURCE_LOCK tarmac_single_instance TIMEOUT 900)
  # "--race" takes only a plain track name, and one the data folder holds.
  tm_program_check(tarmac.race_bad_name 2 "--race needs a plain track name" --race ../GLOBAL)
  tm_program_check(tarmac.race_missing_track 1 "missing data file: TRACKS.STREAMNOSUCH\\.BUN"
                   --data ${CMAKE_BINARY_DIR} --race NOSUCH)
  set_tests_properties(tarmac.race_bad_name tarmac.race_missing_track PROPERTIES ENVIRONMENT TARMAC_BACKEND=headless)
  set_tests_properties(sample.mkdata_identical sample.end_to_end PROPERTIES LABELS sample)
  set_tests_properties(sample.end_to_end PROPERTIES RESOURCE_LOCK tarmac_single_instance TIMEOUT 900)
endif()
