# cmake -DSOURCE=<tree> -DBINARY=<build folder> [-DPRESET=<preset>] [-DTARGETS=<a;b>] -P BuildRelease.cmake
#   Configures the preset (release by default) when its folder has no build
#   yet and builds the targets in it (by default the program and
#   tarmac-mkdata). The release build configured here (by the dev build, and
#   so in CI) turns compiler warnings into errors, as the dev build does, so
#   that the optimised build stays as quiet as the sanitized one.
if(NOT PRESET)
  set(PRESET release)
endif()
if(NOT TARGETS)
  set(TARGETS tarmac tarmac-mkdata)
endif()
set(extra)
if(PRESET STREQUAL "release")
  set(extra -DTARMAC_WERROR=ON)
endif()
if(NOT EXISTS ${BINARY}/build.ninja)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} ${extra} WORKING_DIRECTORY ${SOURCE}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "configuring the ${PRESET} build in ${BINARY} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target ${TARGETS} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building ${TARGETS} of the ${PRESET} build in ${BINARY} failed")
endif()
