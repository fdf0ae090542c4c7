# The run-time HLSL route (platform/gl/hlsl_compile.cpp: glslang's HLSL front
# end, SPIR-V, SPIRV-Cross) as a library of its own, shared by the OpenGL 4.5
# device and the WebGL2 device, and the WebGL2 device itself:
#   fxhlsl            HLSL -> GLSL 450 or GLSL ES 3.00
#   fx_webgl_device   platform/webgl: the device; natively also its headless
#                     EGL context (OpenGL ES 3 through libGLESv2 and libEGL)
# Natively glslang, SPIRV-Tools and SPIRV-Cross come from the system. A build
# with emscripten that has its own wasm builds of them sets
# FX_HLSL_LIBRARIES (and their include folders) before including this file;
# the device then links with -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
# and emscripten's GL headers.

get_filename_component(FX_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

if(NOT TARGET fxhlsl)
  add_library(fxhlsl STATIC ${FX_ROOT}/platform/gl/hlsl_compile.cpp ${FX_ROOT}/platform/gl/compile_ahead.cpp)
  target_compile_definitions(fxhlsl PUBLIC ENABLE_HLSL)
  target_include_directories(fxhlsl PUBLIC ${FX_ROOT})
  if(EMSCRIPTEN AND NOT FX_HLSL_LIBRARIES)
    message(FATAL_ERROR "fxhlsl: an emscripten build sets FX_HLSL_LIBRARIES to its wasm builds of glslang, "
                        "SPIRV-Tools and SPIRV-Cross (and FX_HLSL_INCLUDE_DIRS to their headers)")
  endif()
  if(FX_HLSL_LIBRARIES)
    target_link_libraries(fxhlsl PUBLIC ${FX_HLSL_LIBRARIES})
    if(FX_HLSL_INCLUDE_DIRS)
      target_include_directories(fxhlsl PUBLIC ${FX_HLSL_INCLUDE_DIRS})
    endif()
  else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SPIRVCROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
    find_package(glslang CONFIG REQUIRED)
    find_package(Threads REQUIRED)
    target_link_libraries(fxhlsl PUBLIC
      -Wl,--start-group
      glslang::glslang glslang::MachineIndependent glslang::OSDependent glslang::HLSL
      glslang::OGLCompiler glslang::GenericCodeGen glslang::SPIRV
      SPIRV-Tools-opt SPIRV-Tools glslang::glslang-default-resource-limits
      -Wl,--end-group
      PkgConfig::SPIRVCROSS Threads::Threads)
  endif()
endif()

set(FX_HAVE_WEBGL_DEVICE OFF)
if(NOT EMSCRIPTEN AND NOT FX_WITH_WEBGL)
  return()
endif()
set(FX_WEBGL_DEVICE_SOURCES ${FX_ROOT}/platform/webgl/webgl_device.cpp)
if(EMSCRIPTEN)
  add_library(fx_webgl_device STATIC ${FX_WEBGL_DEVICE_SOURCES})
  target_link_libraries(fx_webgl_device PUBLIC fxhlsl)
  target_link_options(fx_webgl_device INTERFACE -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2)
  set(FX_HAVE_WEBGL_DEVICE ON)
else()
  find_library(FX_GLES_LIBRARY GLESv2)
  find_library(FX_EGL_LIBRARY EGL)
  find_path(FX_GLES_INCLUDE GLES3/gl3.h)
  find_path(FX_GLES_EXT_INCLUDE GLES2/gl2ext.h)
  if(FX_GLES_LIBRARY AND FX_EGL_LIBRARY AND FX_GLES_INCLUDE AND FX_GLES_EXT_INCLUDE)
    add_library(fx_webgl_device STATIC ${FX_WEBGL_DEVICE_SOURCES}
      ${FX_ROOT}/platform/webgl/egl_es_headless.cpp)
    target_include_directories(fx_webgl_device PRIVATE ${FX_GLES_INCLUDE})
    target_link_libraries(fx_webgl_device PUBLIC fxhlsl ${FX_GLES_LIBRARY} ${FX_EGL_LIBRARY})
    set(FX_HAVE_WEBGL_DEVICE ON)
  else()
    message(STATUS "No OpenGL ES 3 / EGL (libgles-dev, libegl-dev): the WebGL2 device is not built")
  endif()
endif()
if(FX_HAVE_WEBGL_DEVICE)
  target_compile_definitions(fx_webgl_device INTERFACE FX_WITH_WEBGL_DEVICE=1)
endif()
