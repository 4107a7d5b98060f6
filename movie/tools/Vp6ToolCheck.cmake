# Run by ctest: vp6tool's written streams, as packet files and as movie
# files, decode back to the written pictures.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${EMULATOR} ${TOOL} write ${DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vp6tool write failed: ${rc}")
endif()
file(GLOB streams ${DIR}/*.vp6)
list(LENGTH streams count)
if(count EQUAL 0)
  message(FATAL_ERROR "vp6tool wrote no streams")
endif()
# Every stream as a packet file; as a movie file only the streams whose
# packets the container treats apart (empty packets, a change of size) and
# one plain stream: the decoding behind the container is the same.
foreach(stream IN LISTS streams)
  get_filename_component(name ${stream} NAME_WE)
  set(kinds vp6)
  if(name MATCHES "^(intra|emptyPackets|sizeChange)$")
    list(APPEND kinds movie)
  endif()
  foreach(kind IN LISTS kinds)
    execute_process(COMMAND ${EMULATOR} ${TOOL} decode ${DIR}/${name}.${kind} ${DIR}/${name}.${kind}.decoded
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "vp6tool decode ${name}.${kind} failed: ${rc}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DIR}/${name}.yuv ${DIR}/${name}.${kind}.decoded
                    RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
      message(FATAL_ERROR "${name}.${kind}: decoded pictures differ from the encoder's")
    endif()
  endforeach()
endforeach()

# A file whose first length ("abcd", 0x64636261) runs past its end is
# refused with an error.
file(WRITE ${DIR}/cut.vp6 "abcdefgh")
execute_process(COMMAND ${EMULATOR} ${TOOL} decode ${DIR}/cut.vp6 ${DIR}/cut.decoded RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "not a packet file")
  message(FATAL_ERROR "a cut packet file was not refused: ${rc} ${err}")
endif()
# So is a movie file whose header chunk claims more bytes ("zzzz") than the
# file holds.
file(WRITE ${DIR}/cut.movie "MVhdzzzz")
execute_process(COMMAND ${EMULATOR} ${TOOL} decode ${DIR}/cut.movie ${DIR}/cut.decoded RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "broken movie file")
  message(FATAL_ERROR "a broken movie file was not refused: ${rc} ${err}")
endif()
