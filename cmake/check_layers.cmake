# Keeps the layers apart: a folder may include only the folders its layer
# declares. Run with -DSOURCE_DIR=... -DSTAMP=...; fails naming every
# offending line as file:line.
#
# Layers, lowest first:
#   platform  seams to the operating system (interfaces, backends)
#   timeline  stream, op table, runner, the pass's time
#   music, units, render  computation on memory and the renderer, against
#             the seams; they read the pass's time from timeline/
#   app       entry, main loop, the clock that paces the passes, captures
# Lower layers never include app/: the application sets their time, they do
# not reach up for it.
set(FORBIDDEN "app")
set(CHECKED timeline music units render)

set(problems "")
foreach(folder ${CHECKED})
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source ${sources})
    file(STRINGS "${source}" lines)
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      foreach(bad ${FORBIDDEN})
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]${bad}/")
          file(RELATIVE_PATH rel "${SOURCE_DIR}" "${source}")
          string(APPEND problems "${rel}:${n}: ${folder}/ must not include ${bad}/: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Layer rule broken:\n${problems}")
endif()
file(WRITE "${STAMP}" "layers ok\n")
