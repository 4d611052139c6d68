# Build step of the embedded interface (cmake -P), run whenever the interface's sources change:
#   -DUI_DIR=<ui folder> -DOUT_DIR=<output folder> -DSTAMP=<stamp file> [-DNPM=<npm>]
# With the interface's packages installed it runs the Vite build into OUT_DIR; without them a
# prebuilt ui/dist is copied; without either the output is left empty (with a warning).
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
if(NPM AND EXISTS ${UI_DIR}/node_modules)
  execute_process(
    COMMAND ${NPM} run --silent build -- --outDir ${OUT_DIR} --emptyOutDir --logLevel warn
    WORKING_DIRECTORY ${UI_DIR}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the interface build failed (${rc})")
  endif()
elseif(EXISTS ${UI_DIR}/dist/index.html)
  message(STATUS "ui/node_modules is missing: embedding the prebuilt ui/dist")
  file(COPY ${UI_DIR}/dist/ DESTINATION ${OUT_DIR})
else()
  message(WARNING "ui/node_modules and ui/dist are missing (run make setup): the embedded interface is empty")
endif()
file(TOUCH ${STAMP})
