# Developer tools (tools/): run one command through the real handler.
add_executable(penlark_invoke ${CMAKE_SOURCE_DIR}/tools/invoke_main.cpp)
target_link_libraries(penlark_invoke PRIVATE penlark_core)
