# The Windows build: Win32 window, Direct3D 11, the HLSL compiler and
# XAudio2 behind the platform seams. Included by CMakeLists.txt when
# cross-compiling; the layers' libraries (fxengine ... fxapp,
# fxcore, fxtoolwork) and fxnostream are already defined.
#
# The project stream is the one the host's assembler made (FX_HOST_STREAM,
# e.g. build/project/fx.stream of the Linux build); it is embedded as the
# resource RAW 107.
enable_language(RC)
set(FX_HOST_STREAM "" CACHE FILEPATH "Project stream assembled by the host build")
if(NOT EXISTS "${FX_HOST_STREAM}")
  message(FATAL_ERROR "FX_HOST_STREAM must name the host-assembled stream (build/project/fx.stream), not '${FX_HOST_STREAM}'")
endif()

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 _USE_MATH_DEFINES)

configure_file(cmake/fx.rc.in ${CMAKE_BINARY_DIR}/fx.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/fx.rc PROPERTIES OBJECT_DEPENDS ${FX_HOST_STREAM})
# An object library: a resource in a static archive would not be linked in.
add_library(fxresource OBJECT ${CMAKE_BINARY_DIR}/fx.rc)
add_library(fxembedded OBJECT platform/win32/embedded_resource.cpp)
target_link_libraries(fxembedded PUBLIC fxwin32)

file(GLOB FX_WIN32_SOURCES CONFIGURE_DEPENDS platform/win32/*.cpp)
list(FILTER FX_WIN32_SOURCES EXCLUDE REGEX ".*/embedded_resource\\.cpp$")
add_library(fxwin32 STATIC ${FX_WIN32_SOURCES})
target_link_libraries(fxwin32 PUBLIC fxcore user32 gdi32 kernel32)

file(GLOB FX_D3D11_SOURCES CONFIGURE_DEPENDS platform/d3d11/*.cpp)
add_library(fxd3d11 STATIC ${FX_D3D11_SOURCES})
target_link_libraries(fxd3d11 PUBLIC fxcore d3d11 dxgi d3dcompiler dxguid uuid)

file(GLOB FX_XAUDIO2_SOURCES CONFIGURE_DEPENDS platform/xaudio2/*.cpp)
add_library(fxxaudio2 STATIC ${FX_XAUDIO2_SOURCES})
target_link_libraries(fxxaudio2 PUBLIC fxcore ole32 uuid)

# The player: a GUI program (no console).
add_executable(fx WIN32 app/fx_winmain.cpp $<TARGET_OBJECTS:fxresource>)
target_link_libraries(fx PRIVATE fxtext fxwin32 fxd3d11 fxxaudio2 fxcore fxembedded)

# fxtool: the same commands as on Linux; video on an offscreen Direct3D 11
# device, PNG frames without libpng, in one process and without ffmpeg.
file(GLOB FX_TOOL_SOURCES CONFIGURE_DEPENDS tools/fxtool_main.cpp tools/cmd_*.cpp tools/support/*.cpp
  tools/windows/tool_*.cpp)
list(FILTER FX_TOOL_SOURCES EXCLUDE REGEX ".*/tools/support/(png|capture_device_gl|ffmpeg|part_runner|profile|stems|trace)\\.cpp$")
add_executable(fxtool ${FX_TOOL_SOURCES} $<TARGET_OBJECTS:fxresource>)
target_link_libraries(fxtool PRIVATE fxtoolwork fxtext fxd3d11 fxwin32 fxcore fxembedded)

# Checks every shader text with Direct3D's own compiler.
add_executable(shadercheck tools/windows/shadercheck.cpp)
target_link_libraries(shadercheck PRIVATE d3dcompiler)

# The platform-free tests, plus those of the Windows pieces, with GoogleTest
# built from Debian's sources.
set(FX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${FX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
file(GLOB FX_TEST_SOURCES CONFIGURE_DEPENDS tests/*.cpp tests/windows/*.cpp)
list(FILTER FX_TEST_SOURCES EXCLUDE REGEX ".*/(gl|sdl)_[^/]*\\.cpp$")
# A resource of the test binary's own, for the resource loader's tests.
configure_file(tests/windows/test_resource.rc.in ${CMAKE_BINARY_DIR}/test_resource.rc @ONLY)
add_executable(fx_tests ${FX_TEST_SOURCES} fuzz/targets.cpp tools/support/progress.cpp
  platform/web/web_audio_device.cpp tools/support/command.cpp ${CMAKE_BINARY_DIR}/test_resource.rc)
target_link_libraries(fx_tests PRIVATE fxtoolwork fxtext fxwin32 fxd3d11 fxxaudio2 fxcore fxnostream gtest)
target_compile_definitions(fx_tests PRIVATE
  FX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" FX_BUILD_DIR="${CMAKE_BINARY_DIR}"
  FX_STREAM_PATH="${FX_HOST_STREAM}")
