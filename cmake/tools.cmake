# Developer tools (tools/): run one command through the real handler. penlark_invoke holds the
# local commands and links no network client (it starts in a few milliseconds); it hands the
# others to penlark_invoke_full, which holds every command.
add_executable(penlark_invoke ${CMAKE_SOURCE_DIR}/tools/invoke_main.cpp)
target_compile_definitions(penlark_invoke PRIVATE PENLARK_INVOKE_LOCAL)
target_link_libraries(penlark_invoke PRIVATE penlark_core)
add_dependencies(penlark_invoke penlark_invoke_full)
add_executable(penlark_invoke_full ${CMAKE_SOURCE_DIR}/tools/invoke_main.cpp)
target_link_libraries(penlark_invoke_full PRIVATE penlark_core)
# The story bible of a long novel written into a store, for the benchmarks and tests at scale.
add_executable(penlark_scale_book ${CMAKE_SOURCE_DIR}/tools/scale_book/main.cpp)
target_link_libraries(penlark_scale_book PRIVATE penlark_core)
