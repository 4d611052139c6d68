# The fake writing service (tools/fake_service): the client tests and the end-to-end server's
# scripted service both link it.
add_library(penlark_fake_service STATIC ${CMAKE_SOURCE_DIR}/tools/fake_service/fake_service.cpp)
target_include_directories(penlark_fake_service PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(penlark_fake_service PUBLIC penlark_core)

# The end-to-end rig's server (ui/e2e drives it with Playwright): the embedded interface and
# the real command handler over loopback, and the scripted writing service.
file(GLOB PENLARK_E2E_SRCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/e2e_server/*.cpp)
add_executable(penlark_e2e_server ${PENLARK_E2E_SRCS})
target_link_libraries(penlark_e2e_server PRIVATE penlark_core penlark_assets penlark_fake_service)
