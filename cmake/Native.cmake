# The native x86-64 build: benchmarks of the code that reads no stored record,
# and the tests that pin that code's results, so that the fast paths are shown
# to give the same output in both widths.

# The render command buffers, the render lists' sort and the VP6 decoder sit
# in libraries that also read stored records, so this build compiles only
# their own sources.
add_library(native_render_commands STATIC ${PROJECT_SOURCE_DIR}/render/device/RenderCommandBuffer.cpp)
target_include_directories(native_render_commands PUBLIC ${PROJECT_SOURCE_DIR})
tm_warnings(native_render_commands)
tm_link(native_render_commands PUBLIC core)

add_library(native_render_lists STATIC ${PROJECT_SOURCE_DIR}/render/frame/RenderListSort.cpp)
target_include_directories(native_render_lists PUBLIC ${PROJECT_SOURCE_DIR})
tm_warnings(native_render_lists)

# The animation library's pose maths reads nothing but core.
add_library(native_anim_pose STATIC ${PROJECT_SOURCE_DIR}/anim/qzgl4/PoseMath.cpp)
target_include_directories(native_anim_pose PUBLIC ${PROJECT_SOURCE_DIR})
tm_warnings(native_anim_pose)
tm_link(native_anim_pose PUBLIC core)

# The cameras' vibration noise reads nothing but core.
add_library(native_camera_noise STATIC ${PROJECT_SOURCE_DIR}/camera/CameraNoise.cpp
                                       ${PROJECT_SOURCE_DIR}/camera/CameraMath.cpp)
target_include_directories(native_camera_noise PUBLIC ${PROJECT_SOURCE_DIR})
tm_warnings(native_camera_noise)
tm_link(native_camera_noise PUBLIC core)

# The crowd's place steps (bucketing, matching, billboards) read nothing but
# core.
add_library(native_crowd STATIC ${PROJECT_SOURCE_DIR}/render/world/CrowdPlaces.cpp)
target_include_directories(native_crowd PUBLIC ${PROJECT_SOURCE_DIR})
tm_warnings(native_crowd)
tm_link(native_crowd PUBLIC core)

# The AI's avoidance step reads nothing but core.
add_library(native_ai_avoidable STATIC ${PROJECT_SOURCE_DIR}/ai/avoidable/AIAvoidable.cpp)
target_include_directories(native_ai_avoidable PUBLIC ${PROJECT_SOURCE_DIR})
tm_warnings(native_ai_avoidable)
tm_link(native_ai_avoidable PUBLIC core)

# The drivers' line and speed solver: the path ring, the solver and the speed
# model, without the rest of the road navigation.
add_library(native_ai_solver STATIC
  ${PROJECT_SOURCE_DIR}/ai/roadnav/PathRing.cpp
  ${PROJECT_SOURCE_DIR}/ai/roadnav/PathSolver.cpp
  ${PROJECT_SOURCE_DIR}/ai/roadnav/PathSpeedModel.cpp)
target_include_directories(native_ai_solver PUBLIC ${PROJECT_SOURCE_DIR})
tm_warnings(native_ai_solver)
tm_link(native_ai_solver PUBLIC core)

find_library(TM_AVCODEC_LIBRARY avcodec REQUIRED)
find_library(TM_AVUTIL_LIBRARY avutil REQUIRED)
find_path(TM_AVCODEC_INCLUDE_DIR libavcodec/avcodec.h REQUIRED)
add_library(movie_libavcodec INTERFACE)
target_include_directories(movie_libavcodec SYSTEM INTERFACE ${TM_AVCODEC_INCLUDE_DIR})
target_link_libraries(movie_libavcodec INTERFACE ${TM_AVCODEC_LIBRARY} ${TM_AVUTIL_LIBRARY})

add_library(native_vp6 STATIC
  ${PROJECT_SOURCE_DIR}/movie/vp6/Vp6Decoder.cpp
  ${PROJECT_SOURCE_DIR}/movie/vp6/Vp6Tables.cpp
  ${PROJECT_SOURCE_DIR}/movie/vp6/Vp6VideoDecoder.cpp
  ${PROJECT_SOURCE_DIR}/movie/writers/Vp6TestEncoder.cpp)
target_include_directories(native_vp6 PUBLIC ${PROJECT_SOURCE_DIR})
tm_warnings(native_vp6)
tm_link(native_vp6 PUBLIC core platform_sys)

function(_tm_native_tests name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(native_${name}_tests ${A_SOURCES})
  tm_warnings(native_${name}_tests)
  tm_link(native_${name}_tests PRIVATE ${A_LIBS})
  target_link_libraries(native_${name}_tests PRIVATE GTest::gtest GTest::gtest_main)
  gtest_discover_tests(native_${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_PREFIX native. PROPERTIES LABELS native)
endfunction()

_tm_native_tests(memory SOURCES ${PROJECT_SOURCE_DIR}/core/tests/FastMemTests.cpp LIBS core)
_tm_native_tests(codec SOURCES ${PROJECT_SOURCE_DIR}/files/tests/CompressionTests.cpp LIBS files_testsupport)
_tm_native_tests(shape SOURCES ${PROJECT_SOURCE_DIR}/physics/shapes/tests/CollisionShapeTests.cpp LIBS physics_shapes)
_tm_native_tests(vp6
  SOURCES ${PROJECT_SOURCE_DIR}/movie/tests/Vp6PartsTests.cpp
          ${PROJECT_SOURCE_DIR}/movie/tests/Vp6StreamTests.cpp
          ${PROJECT_SOURCE_DIR}/movie/tests/Vp6VideoDecoderTests.cpp
          ${PROJECT_SOURCE_DIR}/movie/tests/libavcodec/Vp6LibavcodecTests.cpp
  LIBS native_vp6 movie_libavcodec)
_tm_native_tests(audio
  SOURCES ${PROJECT_SOURCE_DIR}/audio/engine/tests/voicechain_tests.cpp
          ${PROJECT_SOURCE_DIR}/audio/engine/tests/iir2_tests.cpp
          ${PROJECT_SOURCE_DIR}/audio/engine/tests/butterworth_tests.cpp
          ${PROJECT_SOURCE_DIR}/audio/engine/tests/fir64_tests.cpp
          ${PROJECT_SOURCE_DIR}/audio/engine/tests/timestretch_tests.cpp
          ${PROJECT_SOURCE_DIR}/audio/engine/tests/kernels_tests.cpp
  LIBS audio_engine_testsupport)
