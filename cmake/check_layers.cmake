# Keeps the layers apart: a file may include only its own layer's files and
# those of the layers below it. Run with -DSOURCE_DIR=... -DSTAMP=...; fails
# naming every offending line as file:line.
#
# Layers, lowest first (a layer of two or more names: they are beside each
# other, and neither includes the other):
#   seams     platform/gfx.h, audio_device.h, window.h, counter.h (and
#             platform/headless_window.cpp, which defines what window.h
#             declares): what the engine needs of the operating system
#   timeline  stream, op table, runner, engine object, the pass's time
#   music     sequencer, channels, mixer, modulation, the audio output
#   units, render   the sound units; the renderer (both read the music's
#             blocks and state)
#   backends  every other file of platform/: GL, D3D11, WebGL2, SDL, Win32,
#             XAudio2, the embedded stream, the devices on memory
#   text      text/: assembler, dump, validator, stream loading (which
#             reads the embedded stream), the replacing write
#   app       the program entries, start-up, main loop, player, clock,
#             captures, seek, snapshots, reload, overlay
#   tools     fxtool, fxasm and their commands
#   tests, bench, fuzz   may include everything; nothing includes them
# The calls follow the includes: the runner reaches the layers above it only
# through the engine's hooks (EngineHooks, timeline/engine.h), which the
# application fills.
#
# Every folder of the tree that holds C++ sources must have a layer here.

cmake_minimum_required(VERSION 3.25)

# The rank of each layer, lowest first; names of one rank are beside each
# other.
set(RANK_seams 0)
set(RANK_timeline 1)
set(RANK_music 2)
set(RANK_units 3)
set(RANK_render 3)
set(RANK_backends 4)
set(RANK_text 5)
set(RANK_app 6)
set(RANK_tools 7)
set(RANK_tests 8)
set(RANK_bench 8)
set(RANK_fuzz 8)
set(TOP_FOLDERS timeline music units render text app tools tests bench fuzz platform)
set(SEAMS platform/gfx.h platform/audio_device.h platform/window.h platform/counter.h
  platform/headless_window.cpp)

# The layer of a path relative to the source folder ("" when the path is not
# one of the tree's folders: a system header, a file beside the includer).
function(layer_of path out)
  set(layer "")
  if(path IN_LIST SEAMS)
    set(layer seams)
  elseif(path MATCHES "^platform/")
    set(layer backends)
  elseif(path MATCHES "^([a-z_]+)/")
    set(top "${CMAKE_MATCH_1}")
    if(top IN_LIST TOP_FOLDERS)
      set(layer "${top}")
    endif()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Every top folder with C++ sources has a layer (build folders, named build*
# or holding a CMakeCache.txt, and hidden folders are not the tree's).
file(GLOB entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(problems "")
set(sources "")
foreach(entry ${entries})
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${entry}" OR entry MATCHES "^(\\.|build)" OR EXISTS "${SOURCE_DIR}/${entry}/CMakeCache.txt")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/${entry}/*.cpp" "${SOURCE_DIR}/${entry}/*.h" "${SOURCE_DIR}/${entry}/*.c" "${SOURCE_DIR}/${entry}/*.hpp")
  if(NOT found)
    continue()
  endif()
  if(NOT entry IN_LIST TOP_FOLDERS)
    string(APPEND problems "${entry}/: holds C++ sources but has no layer in cmake/check_layers.cmake\n")
    continue()
  endif()
  list(APPEND sources ${found})
endforeach()

foreach(source ${sources})
  layer_of("${source}" mine)
  set(my_rank ${RANK_${mine}})
  if(my_rank EQUAL 8)
    continue()  # tests, benchmarks and fuzz targets use one another's helpers
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_]+/")
  set(bad_lines "")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    layer_of("${target}" theirs)
    if(theirs STREQUAL "" OR theirs STREQUAL mine)
      continue()
    endif()
    if(NOT ${RANK_${theirs}} LESS ${my_rank})
      list(APPEND bad_lines "${line}")
    endif()
  endforeach()
  if(NOT bad_lines)
    continue()
  endif()
  # Only now the line numbers: the file's lines as a list, with the list's
  # own separators and brackets taken out of them first.
  file(READ "${SOURCE_DIR}/${source}" text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    layer_of("${target}" theirs)
    if(theirs STREQUAL "" OR theirs STREQUAL mine)
      continue()
    endif()
    if(NOT ${RANK_${theirs}} LESS ${my_rank})
      string(STRIP "${line}" shown)
      string(APPEND problems "${source}:${n}: ${mine} must not include ${theirs} (${target}): ${shown}\n")
    endif()
  endforeach()
endforeach()

if(problems)
  # The lines as they are (a fatal error's text is wrapped), then the stop.
  message(NOTICE "${problems}")
  message(FATAL_ERROR "Layer rule broken: an include runs up (the order is in cmake/check_layers.cmake)")
endif()
file(WRITE "${STAMP}" "layers ok\n")
