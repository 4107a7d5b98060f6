# cmake -DSOURCE=<tree> -DBINARY=<release build folder> -P BuildRelease.cmake
#   Configures the release preset when its folder has no build yet and builds
#   the program and tarmac-mkdata in it.
if(NOT EXISTS ${BINARY}/build.ninja)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset release WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "configuring the release build in ${BINARY} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target tarmac tarmac-mkdata RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building the release program in ${BINARY} failed")
endif()
