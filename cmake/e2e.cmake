# The end-to-end rig's server (ui/e2e drives it with Playwright): the embedded interface and
# the real command handler over loopback.
file(GLOB PENLARK_E2E_SRCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/e2e_server/*.cpp)
add_executable(penlark_e2e_server ${PENLARK_E2E_SRCS})
target_link_libraries(penlark_e2e_server PRIVATE penlark_core penlark_assets)
