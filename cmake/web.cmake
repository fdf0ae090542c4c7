# The page: the engine built with emcc (emcmake cmake), its JS glue and the
# page's own files in web/, as static files. Included by CMakeLists.txt when
# building with emscripten; fxcore, fxtext and fxnostream are already
# defined.
#
# FX_HOST_STREAM names the project stream the host's assembler made
# (build/project/fx.stream of the Linux build); it is embedded in the wasm.
# FX_WEB_THREADS builds the flavour for pages served cross-origin isolated
# (-pthread, a pool of workers made at start-up); FX_WEB_DEPS the install
# folder of the shader compiler's libraries of the same flavour
# (scripts/web-deps.sh), for the targets fxweb_glslang and fxweb_spirv_cross.
# FX_WEB_DEVICE names the drawing device: null, or webgl (platform/webgl,
# through cmake/webgl_device.cmake). FX_IMGUI_SOURCE names Dear ImGui's
# sources (web-deps.sh unpacks them), as for the Windows build.
set(FX_HOST_STREAM "" CACHE FILEPATH "Project stream assembled by the host build")
if(NOT EXISTS "${FX_HOST_STREAM}")
  message(FATAL_ERROR "FX_HOST_STREAM must name the host-assembled stream (build/project/fx.stream), not '${FX_HOST_STREAM}'")
endif()
set(FX_WEB_DEPS "" CACHE PATH "The shader compiler's libraries built with emcc (web-deps.sh's install-mt or install-st)")
set(FX_WEB_DEVICE "null" CACHE STRING "The page's drawing device: null or webgl")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

if(FX_WEB_THREADS)
  set(FX_WEB_FLAVOUR mt)
else()
  set(FX_WEB_FLAVOUR st)
endif()

# The embedded stream as a C array (emcc's assembler has no .incbin).
set(FX_WEB_STREAM_C ${CMAKE_BINARY_DIR}/project/web_stream.c)
add_custom_command(
  OUTPUT ${FX_WEB_STREAM_C}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/web/embed_stream.py ${FX_HOST_STREAM} ${FX_WEB_STREAM_C}
  DEPENDS ${FX_HOST_STREAM} ${CMAKE_SOURCE_DIR}/web/embed_stream.py
  COMMENT "Embedding the project stream")
add_library(fxembedded STATIC ${FX_WEB_STREAM_C} platform/web/web_stream.cpp)

# The shader compiler's libraries, for the WebGL2 device.
if(FX_WEB_DEPS)
  set(D ${FX_WEB_DEPS})
  add_library(fxweb_glslang INTERFACE)
  target_include_directories(fxweb_glslang INTERFACE ${D}/include)
  target_link_libraries(fxweb_glslang INTERFACE
    -Wl,--start-group
    ${D}/lib/libglslang.a ${D}/lib/libMachineIndependent.a ${D}/lib/libOSDependent.a ${D}/lib/libHLSL.a
    ${D}/lib/libOGLCompiler.a ${D}/lib/libGenericCodeGen.a ${D}/lib/libSPIRV.a
    ${D}/lib/libSPIRV-Tools-opt.a ${D}/lib/libSPIRV-Tools.a ${D}/lib/libglslang-default-resource-limits.a
    -Wl,--end-group)
  target_compile_definitions(fxweb_glslang INTERFACE ENABLE_HLSL)
  add_library(fxweb_spirv_cross INTERFACE)
  target_include_directories(fxweb_spirv_cross INTERFACE ${D}/include)
  target_link_libraries(fxweb_spirv_cross INTERFACE
    ${D}/lib/libspirv-cross-c.a ${D}/lib/libspirv-cross-glsl.a ${D}/lib/libspirv-cross-core.a)

  # The GL backend's HLSL route on them, for the libraries' check in
  # scripts/check-web.sh (run under node).
  add_executable(fx-shader-libs-${FX_WEB_FLAVOUR} EXCLUDE_FROM_ALL tests/web/shader_libs_main.cpp
    platform/gl/hlsl_compile.cpp)
  target_link_libraries(fx-shader-libs-${FX_WEB_FLAVOUR} PRIVATE fxweb_glslang fxweb_spirv_cross)
  target_link_options(fx-shader-libs-${FX_WEB_FLAVOUR} PRIVATE -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node
    -sNODERAWFS=1)
  set_target_properties(fx-shader-libs-${FX_WEB_FLAVOUR} PROPERTIES SUFFIX ".js")
endif()

# The drawing device behind platform/web/page_device.h.
if(FX_WEB_DEVICE STREQUAL "null")
  add_library(fxpagedevice STATIC platform/web/page_device_null.cpp)
  target_link_libraries(fxpagedevice PUBLIC fxcore)
else()
  if(NOT FX_WEB_DEPS)
    message(FATAL_ERROR "FX_WEB_DEVICE=webgl needs FX_WEB_DEPS (scripts/web-deps.sh's install-mt or install-st)")
  endif()
  # The WebGL2 device and its HLSL route (cmake/webgl_device.cmake) on the
  # libraries above.
  set(FX_HLSL_LIBRARIES fxweb_glslang fxweb_spirv_cross)
  include(cmake/webgl_device.cmake)
  add_library(fxpagedevice STATIC platform/web/page_device_webgl.cpp)
  target_link_libraries(fxpagedevice PUBLIC fxcore fx_webgl_device)
endif()

set(FX_WEB_LINK
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=268435456 -sMAXIMUM_MEMORY=2147483648
  -sTOTAL_STACK=8388608
  -sFORCE_FILESYSTEM=1 -sMODULARIZE=1 -sEXPORT_NAME=createFx -sENVIRONMENT=web,worker
  "-sEXPORTED_RUNTIME_METHODS=[ccall,cwrap,FS,UTF8ToString]")
if(FX_WEB_THREADS)
  list(APPEND FX_WEB_LINK -pthread -sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency)
endif()

file(GLOB FX_WEB_PLATFORM_SOURCES CONFIGURE_DEPENDS platform/web/web_*.cpp)
list(FILTER FX_WEB_PLATFORM_SOURCES EXCLUDE REGEX ".*/web_stream\\.cpp$")
add_library(fxweb STATIC ${FX_WEB_PLATFORM_SOURCES})
target_link_libraries(fxweb PUBLIC fxcore)

add_executable(fx-${FX_WEB_FLAVOUR} app/web_main.cpp)
target_link_libraries(fx-${FX_WEB_FLAVOUR} PRIVATE fxtext fxweb fxpagedevice fxcore fxembedded)
target_link_options(fx-${FX_WEB_FLAVOUR} PRIVATE ${FX_WEB_LINK})
set_target_properties(fx-${FX_WEB_FLAVOUR} PROPERTIES SUFFIX ".js")

# The synthesizer's speed, for scripts/web-speed.sh (run under node).
add_executable(fx-speed-${FX_WEB_FLAVOUR} EXCLUDE_FROM_ALL bench/web/speed_main.cpp)
target_link_libraries(fx-speed-${FX_WEB_FLAVOUR} PRIVATE fxtext fxcore fxembedded)
target_link_options(fx-speed-${FX_WEB_FLAVOUR} PRIVATE -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=268435456
  -sENVIRONMENT=node -sNODERAWFS=1)
set_target_properties(fx-speed-${FX_WEB_FLAVOUR} PROPERTIES SUFFIX ".js")
