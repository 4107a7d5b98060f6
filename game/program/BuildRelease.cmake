# cmake -DSOURCE=<tree> -DBINARY=<release build folder> -P BuildRelease.cmake
#   Configures the release preset when its folder has no build yet and builds
#   the program and tarmac-mkdata in it. Configured here (by the dev build,
#   and so in CI) it turns compiler warnings into errors, as the dev build
#   does, so that the optimised build stays as quiet as the sanitized one.
if(NOT EXISTS ${BINARY}/build.ninja)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset release -DTARMAC_WERROR=ON WORKING_DIRECTORY ${SOURCE}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "configuring the release build in ${BINARY} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target tarmac tarmac-mkdata RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building the release program in ${BINARY} failed")
endif()
