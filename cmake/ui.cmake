# The embedded interface: ui/ is built by Vite into this build folder, then every file of
# the output becomes one Brotli-compressed entry of the generated table `penlark_assets`,
# which the window program and the end-to-end test server link.
#
# Without ui/node_modules (run `make setup` or `npm ci` in ui/ first) a prebuilt ui/dist is
# embedded instead; without either the table is empty and the window shows nothing.

pkg_check_modules(PENLARK_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
find_program(PENLARK_NPM npm)

set(PENLARK_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(PENLARK_ASSETS_CPP ${CMAKE_BINARY_DIR}/gen/assets/embedded_assets.cpp)

# The generator is a host tool of its own: it must not wait for the whole core library.
add_executable(penlark_asset_gen ${CMAKE_SOURCE_DIR}/tools/asset_gen/main.cpp
                                 ${CMAKE_SOURCE_DIR}/src/assets/asset_table.cpp)
target_include_directories(penlark_asset_gen PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(penlark_asset_gen PRIVATE PkgConfig::PENLARK_BROTLIENC)

# The interface's sources: every file of ui/ but the packages, the build output and the tests.
set(PENLARK_UI_SOURCES)
file(GLOB _ui_children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PENLARK_UI_DIR}/*)
foreach(_child ${_ui_children})
  get_filename_component(_name ${_child} NAME)
  if(_name MATCHES "^(node_modules|dist|tests|e2e|test-results|coverage)$" OR _name MATCHES "^\\.")
    continue()
  endif()
  if(IS_DIRECTORY ${_child})
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${_child}/*)
    list(APPEND PENLARK_UI_SOURCES ${_files})
  else()
    list(APPEND PENLARK_UI_SOURCES ${_child})
  endif()
endforeach()

if(PENLARK_NPM AND EXISTS ${PENLARK_UI_DIR}/node_modules)
  # Each build folder has its own output, so builds in several folders do not collide.
  set(PENLARK_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
  set(_ui_stamp ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(OUTPUT ${_ui_stamp}
    COMMAND ${PENLARK_NPM} run --silent build -- --outDir ${PENLARK_UI_DIST} --emptyOutDir
            --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${_ui_stamp}
    WORKING_DIRECTORY ${PENLARK_UI_DIR}
    DEPENDS ${PENLARK_UI_SOURCES}
    COMMENT "Building the interface (vite)"
    VERBATIM)
  set(_ui_deps ${_ui_stamp})
elseif(EXISTS ${PENLARK_UI_DIR}/dist)
  set(PENLARK_UI_DIST ${PENLARK_UI_DIR}/dist)
  file(GLOB_RECURSE _ui_deps CONFIGURE_DEPENDS ${PENLARK_UI_DIST}/*)
else()
  message(WARNING "ui/node_modules and ui/dist are missing: the embedded interface is empty")
  set(PENLARK_UI_DIST ${PENLARK_UI_DIR}/dist)
  set(_ui_deps)
endif()

add_custom_command(OUTPUT ${PENLARK_ASSETS_CPP}
  COMMAND penlark_asset_gen ${PENLARK_UI_DIST} ${PENLARK_ASSETS_CPP}
  DEPENDS penlark_asset_gen ${_ui_deps}
  COMMENT "Embedding the interface files"
  VERBATIM)

add_library(penlark_assets STATIC ${PENLARK_ASSETS_CPP})
target_include_directories(penlark_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
set_source_files_properties(${PENLARK_ASSETS_CPP} PROPERTIES COMPILE_OPTIONS "-O0;-g0")
