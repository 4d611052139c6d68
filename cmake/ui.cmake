# The embedded interface: ui/ is built by Vite into this build folder, then every file of
# the output becomes one Brotli-compressed entry of the generated table `penlark_assets`,
# which the window program and the end-to-end test server link.
#
# Without ui/node_modules (run `make setup` or `npm ci` in ui/ first) a prebuilt ui/dist is
# embedded instead; without either the table is empty and the window shows nothing.
# A new package folder is not a source change: after installing the packages into a folder
# built without them, remove <build>/ui-dist.stamp (or touch a source) to rebuild.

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

# Each build folder has its own output, so builds in several folders do not collide. Whether
# the packages are there is decided when the step runs, not when the build is configured.
set(PENLARK_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(_ui_stamp ${CMAKE_BINARY_DIR}/ui-dist.stamp)
file(GLOB_RECURSE _ui_prebuilt CONFIGURE_DEPENDS ${PENLARK_UI_DIR}/dist/*)
add_custom_command(OUTPUT ${_ui_stamp}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${PENLARK_UI_DIR} -DOUT_DIR=${PENLARK_UI_DIST}
          -DSTAMP=${_ui_stamp} -DNPM=${PENLARK_NPM}
          -P ${CMAKE_SOURCE_DIR}/tools/asset_gen/build_ui.cmake
  DEPENDS ${PENLARK_UI_SOURCES} ${_ui_prebuilt} ${CMAKE_SOURCE_DIR}/tools/asset_gen/build_ui.cmake
  COMMENT "Building the interface (vite)"
  VERBATIM)
set(_ui_deps ${_ui_stamp})

add_custom_command(OUTPUT ${PENLARK_ASSETS_CPP}
  COMMAND penlark_asset_gen ${PENLARK_UI_DIST} ${PENLARK_ASSETS_CPP}
  DEPENDS penlark_asset_gen ${_ui_deps}
  COMMENT "Embedding the interface files"
  VERBATIM)

add_library(penlark_assets STATIC ${PENLARK_ASSETS_CPP})
target_include_directories(penlark_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
set_source_files_properties(${PENLARK_ASSETS_CPP} PROPERTIES COMPILE_OPTIONS "-O0;-g0")
