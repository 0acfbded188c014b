# SPDX-License-Identifier: GPL-3.0-or-later
# The grid-model benchmark and the end-to-end tools of scripts/bench: a stand-in proxy in a process
# of its own and a driver of the real window. Included from bench/CMakeLists.txt.
add_library(kelmaro_synthetic STATIC SyntheticReports.h SyntheticReports.cpp)
target_link_libraries(kelmaro_synthetic PUBLIC Qt6::Core)

add_executable(bench_gridmodel bench_gridmodel.cpp)
target_link_libraries(bench_gridmodel PRIVATE kelmaro_ui kelmaro_synthetic benchmark::benchmark)

add_executable(kelmaro_e2e_proxy e2e_proxy.cpp)
target_link_libraries(kelmaro_e2e_proxy PRIVATE kelmaro_synthetic Qt6::Network)

find_package(Qt6 REQUIRED COMPONENTS Test) # the tests' way of finding the window's controls
add_executable(kelmaro_e2e e2e_window.cpp ProbeApplication.h ProbeApplication.cpp)
target_link_libraries(kelmaro_e2e PRIVATE kelmaro_ui Qt6::Test)
target_include_directories(kelmaro_e2e PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)

# The Proxies window against twenty stand-in proxies (kelmaro_e2e_proxy fleet).
add_executable(kelmaro_e2e_proxies e2e_proxies.cpp ProbeApplication.h ProbeApplication.cpp)
target_link_libraries(kelmaro_e2e_proxies PRIVATE kelmaro_ui)
target_include_directories(kelmaro_e2e_proxies PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
