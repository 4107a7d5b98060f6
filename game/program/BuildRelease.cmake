# cmake -DSOURCE=<tree> -DBINARY=<build folder> [-DPRESET=<preset>] [-DTARGETS=<a;b>] -P BuildRelease.cmake
#   Configures the preset (release by default) when its folder has no build
#   yet and builds the targets in it (by default the program and
#   tarmac-mkdata).
if(NOT PRESET)
  set(PRESET release)
endif()
if(NOT TARGETS)
  set(TARGETS tarmac tarmac-mkdata)
endif()
if(NOT EXISTS ${BINARY}/build.ninja)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "configuring the ${PRESET} build in ${BINARY} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target ${TARGETS} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building ${TARGETS} of the ${PRESET} build in ${BINARY} failed")
endif()
