# The program: the window layer over GTK 3 + WebKitGTK 4.1 with the embedded interface.
# The X server's test extension makes the benchmark hook's input as a writer's hands make it.
pkg_check_modules(PENLARK_GUI REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11 xtst)

option(PENLARK_DEV_UI "Load the interface from the Vite dev server on port 1420" OFF)

file(GLOB PENLARK_SHELL_SRCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_executable(penlark ${CMAKE_SOURCE_DIR}/src/main.cpp ${PENLARK_SHELL_SRCS})
target_link_libraries(penlark PRIVATE penlark_core penlark_assets PkgConfig::PENLARK_GUI)
if(PENLARK_DEV_UI)
  target_compile_definitions(penlark PRIVATE PENLARK_DEV_URL="http://localhost:1420/")
endif()

# Loaded by WebKit into the web process from the folder beside the program.
pkg_check_modules(PENLARK_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(penlark_web_extension MODULE ${CMAKE_SOURCE_DIR}/src/shell/web_extension/initialize.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/freed_memory.cpp)
set_target_properties(penlark_web_extension PROPERTIES PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extensions)
target_include_directories(penlark_web_extension PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(penlark_web_extension PRIVATE PkgConfig::PENLARK_WEB_EXTENSION ${CMAKE_DL_LIBS})
add_dependencies(penlark penlark_web_extension)
