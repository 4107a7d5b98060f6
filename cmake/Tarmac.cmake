# Build helpers shared by every folder.
#
# tm_library(<name> [DEPS <our libraries>...] [EXTERNAL <other libraries>...]
#            [TEST_DEPS <libraries for the tests>...])
#   One static library per subsystem folder, from every .cpp/.c below the
#   calling folder, except files under a "tests" or "bench" folder and files in
#   sub-folders that hold a CMakeLists.txt of their own (leaf libraries).
#   Our libraries are always linked whole-archive, so that static registration
#   (factories, chunk loaders, events) survives static linking. Name a library
#   once per link: a whole-archive library listed before one that depends on
#   it is repeated on the link line (multiple definitions), so list a
#   <lib>_testsupport alone, not together with <lib>.
#   Files under tests/support/ form <name>_testsupport (fixture writers that
#   other libraries' tests may link); the other files under tests/ form the
#   GoogleTest executable <name>_tests, which ctest runs in shards (tm_gtest).

function(tm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TARMAC_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(tm_link target scope)
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      get_target_property(kind ${lib} TYPE)
      if(kind STREQUAL "STATIC_LIBRARY")
        target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
        continue()
      endif()
    endif()
    target_link_libraries(${target} ${scope} ${lib})
  endforeach()
endfunction()

function(_tm_collect out_lib out_support out_tests)
  set(base ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${base} ${base}/*.cpp ${base}/*.c)
  file(GLOB_RECURSE sublists RELATIVE ${base} ${base}/*/CMakeLists.txt)
  set(subdirs "")
  foreach(s IN LISTS sublists)
    get_filename_component(d ${s} DIRECTORY)
    list(APPEND subdirs "${d}/")
  endforeach()
  set(lib "")
  set(support "")
  set(tests "")
  foreach(f IN LISTS files)
    set(skip FALSE)
    foreach(d IN LISTS subdirs)
      string(FIND "${f}" "${d}" pos)
      if(pos EQUAL 0)
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    if(f MATCHES "(^|/)bench/")
      continue()
    elseif(f MATCHES "(^|/)tests/support/")
      list(APPEND support ${base}/${f})
    elseif(f MATCHES "(^|/)tests/")
      list(APPEND tests ${base}/${f})
    else()
      list(APPEND lib ${base}/${f})
    endif()
  endforeach()
  set(${out_lib} ${lib} PARENT_SCOPE)
  set(${out_support} ${support} PARENT_SCOPE)
  set(${out_tests} ${tests} PARENT_SCOPE)
endfunction()

# For a folder whose tests load a library that cannot run inside an
# AddressSanitizer process under the 32-bit emulator (libavcodec, Mesa's
# driver): builds the calling folder without the sanitizers (and without the
# fuzzing instrumentation) and makes tm_plain_gtest, GoogleTest built the same
# way, once for every such folder.
function(tm_folder_without_sanitizers)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_directory_property(options ${property})
    list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
    set_directory_properties(PROPERTIES ${property} "${options}")
  endforeach()
  if(NOT TARGET tm_plain_gtest)
    set(gtest /usr/src/googletest/googletest)
    add_library(tm_plain_gtest STATIC ${gtest}/src/gtest-all.cc ${gtest}/src/gtest_main.cc)
    target_include_directories(tm_plain_gtest SYSTEM PUBLIC ${gtest}/include PRIVATE ${gtest})
    target_link_libraries(tm_plain_gtest PUBLIC Threads::Threads)
  endif()
endfunction()

# The test sources' own flags (TARMAC_TEST_FLAGS), after the build type's so
# that an optimisation level given there wins.
function(tm_test_flags target)
  if(TARMAC_TEST_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${TARMAC_TEST_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
endfunction()

function(tm_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXTERNAL;TEST_DEPS" ${ARGN})
  _tm_collect(lib_srcs support_srcs test_srcs)
  if(NOT lib_srcs)
    message(FATAL_ERROR "library ${name} has no sources")
  endif()
  add_library(${name} STATIC ${lib_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  tm_warnings(${name})
  tm_link(${name} PUBLIC ${A_DEPS})
  target_link_libraries(${name} PUBLIC ${A_EXTERNAL})

  if(TARMAC_TESTS)
    if(support_srcs)
      add_library(${name}_testsupport STATIC ${support_srcs})
      tm_warnings(${name}_testsupport)
      tm_test_flags(${name}_testsupport)
      tm_link(${name}_testsupport PUBLIC ${name})
      target_link_libraries(${name}_testsupport PUBLIC GTest::gtest GTest::gmock)
    endif()
    if(test_srcs)
      add_executable(${name}_tests ${test_srcs})
      tm_warnings(${name}_tests)
      # The support library comes first: it depends on the library, and a
      # whole-archive library listed before its dependant would be repeated
      # on the link line (multiple definitions).
      if(support_srcs)
        tm_link(${name}_tests PRIVATE ${name}_testsupport)
      endif()
      tm_link(${name}_tests PRIVATE ${name} ${A_TEST_DEPS})
      target_link_libraries(${name}_tests PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
      tm_gtest(${name}_tests LABEL ${name} SOURCES ${test_srcs})
    endif()
  endif()
endfunction()

# Test executables that run one process per test case (discovered at test
# time), for tests that cannot share a process. None needs it today.
set(TM_GTEST_ONE_PROCESS_PER_CASE)

# Test executables whose cases each drive long simulations: about 12 cases a
# shard instead of 24, so that no shard becomes the suite's long pole.
set(TM_GTEST_SMALL_SHARDS ai_tests)
# Test executables whose cases each run the whole program: about 6 cases a
# shard.
set(TM_GTEST_PROGRAM_SHARDS tarmac_program_tests)

# Where every GoogleTest process writes its XML report; scripts/test.sh reads
# them for the count of cases and the slowest ones.
set(TM_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)

# tm_gtest(<executable> LABEL <label> SOURCES <test sources>...)
#   Registers a GoogleTest executable with ctest as a fixed number of shards
#   (GoogleTest's GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX), one process each, so
#   the start-up of the sanitizers (and of the emulator, where there is one) is
#   paid per shard rather than per case. The count grows with the number of
#   tests in the sources. Each shard runs its cases shuffled with a new seed
#   (printed at its start), so a test that depends on the order of others
#   shows; the shard's output, shown on failure, names the failing case.
#   Reproduce a shard with the same environment and --gtest_random_seed=<seed>.
function(tm_gtest target)
  cmake_parse_arguments(A "" "LABEL" "SOURCES" ${ARGN})
  tm_test_flags(${target})
  if(target IN_LIST TM_GTEST_ONE_PROCESS_PER_CASE)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX ${target}.
                         XML_OUTPUT_DIR ${TM_TEST_RESULTS} PROPERTIES LABELS ${A_LABEL})
    return()
  endif()
  set(cases 0)
  foreach(src IN LISTS A_SOURCES)
    file(STRINGS ${src} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[(]")
    list(LENGTH lines n)
    math(EXPR cases "${cases} + ${n}")
  endforeach()
  # About 24 cases a shard (12 or 6 for the executables listed above), at most 8
  # shards (12 for the program's runs, each a whole program in a child, so
  # that a shard stays well under two minutes on a two-processor machine).
  set(perShard 24)
  set(mostShards 8)
  if(target IN_LIST TM_GTEST_SMALL_SHARDS)
    set(perShard 12)
  elseif(target IN_LIST TM_GTEST_PROGRAM_SHARDS)
    set(perShard 6)
    set(mostShards 12)
  endif()
  math(EXPR shards "(${cases} + ${perShard} - 1) / ${perShard}")
  if(shards LESS 1)
    set(shards 1)
  elseif(shards GREATER mostShards)
    set(shards ${mostShards})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test ${target}.${number}of${shards})
    add_test(NAME ${test} COMMAND ${target} --gtest_shuffle)
    # A shard runs well under two minutes even emulated on a loaded machine;
    # one that hangs is ended after five rather than holding a slot for the
    # test command's ten.
    set_tests_properties(
      ${test} PROPERTIES LABELS ${A_LABEL} TIMEOUT 300
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};GTEST_OUTPUT=xml:${TM_TEST_RESULTS}/${test}.xml")
  endforeach()
endfunction()

# True in <out> when every named library is a target of this build.
function(_tm_all_targets out)
  foreach(lib IN LISTS ARGN)
    if(NOT TARGET ${lib})
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# tm_fuzz(<name> LIBS <libraries>... [NATIVE_LIBS <libraries>...] [SHARDS <n>])
#   Builds fuzz/<name>.cpp (LLVMFuzzerTestOneInput). With TARMAC_LIBFUZZER it
#   is the program fuzz_<name>, linked with libFuzzer for long runs by hand. A
#   target whose code reads no stored record names its libraries of the native
#   build (NATIVE_LIBS): only those targets are part of it.
#   Otherwise (the dev build) every target joins the one replay program
#   fuzz_replay (tm_fuzz_replay, called once after the last tm_fuzz), and the
#   replay of fuzz/corpus/<name>/ is registered as a test, or as n tests each
#   replaying every n-th input (SHARDS, for a slow target). One program instead
#   of one per target: each links its libraries whole-archive, and a hundred
#   and more copies of the game's code took most of the build's disk.
function(tm_fuzz name)
  cmake_parse_arguments(A "" "SHARDS" "LIBS;NATIVE_LIBS" ${ARGN})
  if(TARMAC_NATIVE)
    if(NOT A_NATIVE_LIBS)
      return()
    endif()
    set(A_LIBS ${A_NATIVE_LIBS})
  endif()
  _tm_all_targets(present ${A_LIBS})
  if(NOT present)
    message(FATAL_ERROR "fuzz target ${name} needs libraries that are not part of this build: ${A_LIBS}")
  endif()
  if(TARMAC_LIBFUZZER)
    add_executable(fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/${name}.cpp)
    tm_warnings(fuzz_${name})
    tm_link(fuzz_${name} PRIVATE ${A_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  # The target's entry point takes a name of its own so that every target
  # fits in the one replay program.
  add_library(fuzz_${name} OBJECT ${PROJECT_SOURCE_DIR}/fuzz/${name}.cpp)
  tm_warnings(fuzz_${name})
  target_compile_definitions(fuzz_${name} PRIVATE LLVMFuzzerTestOneInput=TmFuzzTarget_${name})
  target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY TM_FUZZ_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY TM_FUZZ_LIBS ${A_LIBS})
  if(A_SHARDS AND A_SHARDS GREATER 1)
    math(EXPR last "${A_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(test fuzz_replay.${name}.${number}of${A_SHARDS})
      add_test(NAME ${test} COMMAND fuzz_replay ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(${test} PROPERTIES LABELS fuzz ENVIRONMENT "FUZZ_REPLAY_SHARD=${index}/${A_SHARDS}")
    endforeach()
  else()
    add_test(NAME fuzz_replay.${name}
             COMMAND fuzz_replay ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

# Every library <lib> links, directly or through others, in <out>.
function(_tm_link_closure lib out)
  set(seen "")
  set(todo ${lib})
  while(todo)
    list(POP_FRONT todo current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^\\$<LINK_LIBRARY:WHOLE_ARCHIVE,([^>]+)>$")
        set(link ${CMAKE_MATCH_1})
      endif()
      if(TARGET ${link} AND NOT link IN_LIST seen)
        list(APPEND seen ${link})
        list(APPEND todo ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# tm_fuzz_replay()
#   The replay program of the dev build: the replay driver, a table naming
#   every target's entry point, and every target's libraries. A library that
#   another of them links already comes with it (naming it as well would
#   repeat a whole-archive library on the link line).
function(tm_fuzz_replay)
  if(TARMAC_LIBFUZZER)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY TM_FUZZ_TARGETS)
  get_property(libs GLOBAL PROPERTY TM_FUZZ_LIBS)
  list(REMOVE_DUPLICATES libs)
  set(covered "")
  foreach(lib IN LISTS libs)
    _tm_link_closure(${lib} closure)
    list(APPEND covered ${closure})
  endforeach()
  set(top "")
  foreach(lib IN LISTS libs)
    if(NOT lib IN_LIST covered)
      list(APPEND top ${lib})
    endif()
  endforeach()
  set(declarations "")
  set(entries "")
  foreach(t IN LISTS targets)
    string(APPEND declarations "extern \"C\" int TmFuzzTarget_${t}(const uint8_t* data, size_t size);\n")
    string(APPEND entries "    {\"${t}\", &TmFuzzTarget_${t}},\n")
  endforeach()
  set(table ${CMAKE_CURRENT_BINARY_DIR}/FuzzTargets.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT "// Written by the build: every fuzz target's entry point by name.
#include <cstddef>
#include <cstdint>

#include \"fuzz/ReplayTargets.h\"

@declarations@
const FuzzReplayTarget kFuzzReplayTargets[] = {
@entries@};
const size_t kFuzzReplayTargetCount = sizeof(kFuzzReplayTargets) / sizeof(kFuzzReplayTargets[0]);
" @ONLY)
  add_executable(fuzz_replay ${PROJECT_SOURCE_DIR}/fuzz/ReplayDriver.cpp ${table})
  target_include_directories(fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
  tm_warnings(fuzz_replay)
  foreach(t IN LISTS targets)
    target_sources(fuzz_replay PRIVATE $<TARGET_OBJECTS:fuzz_${t}>)
  endforeach()
  tm_link(fuzz_replay PRIVATE ${top})
endfunction()

# tm_bench(<name> LIBS <libraries>... [EXTERNAL <libraries>...])
#   Builds bench/<name>.cpp against Google Benchmark.
function(tm_bench name)
  cmake_parse_arguments(A "" "" "LIBS;EXTERNAL" ${ARGN})
  _tm_all_targets(present ${A_LIBS})
  if(NOT present)
    return()
  endif()
  add_executable(bench_${name} ${PROJECT_SOURCE_DIR}/bench/${name}.cpp)
  set_property(GLOBAL APPEND PROPERTY TM_BENCH_TARGETS bench_${name})
  if(TARMAC_SANITIZE)
    # Timings under the sanitizers mean nothing and no test runs a benchmark:
    # built on request only (the release build builds them all).
    set_target_properties(bench_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  tm_warnings(bench_${name})
  tm_link(bench_${name} PRIVATE ${A_LIBS})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark_main ${A_EXTERNAL})
endfunction()
