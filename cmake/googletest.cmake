# The one place that decides where GoogleTest comes from: Debian's
# libgtest-dev on a native build, the googletest sources when cross-building.
# Defines the target tavro_gtest_main.
if(CMAKE_CROSSCOMPILING)
  set(TAVRO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TAVRO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(tavro_gtest_main INTERFACE)
  target_link_libraries(tavro_gtest_main INTERFACE gtest_main)
else()
  find_package(GTest REQUIRED)
  add_library(tavro_gtest_main INTERFACE)
  target_link_libraries(tavro_gtest_main INTERFACE GTest::gtest_main)
endif()
