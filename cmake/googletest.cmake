# The one place that decides where GoogleTest comes from: Debian's
# libgtest-dev on a native build, the googletest sources when cross-building.
# Defines the target tavro_gtest_main when GoogleTest is there; without it
# the program still builds and the tests are left out (TAVRO_REQUIRE_TESTS
# makes that an error).
if(CMAKE_CROSSCOMPILING)
  set(TAVRO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TAVRO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(tavro_gtest_main INTERFACE)
  target_link_libraries(tavro_gtest_main INTERFACE gtest_main)
else()
  if(TAVRO_REQUIRE_TESTS)
    find_package(GTest REQUIRED)
  else()
    find_package(GTest)
  endif()
  if(GTest_FOUND)
    add_library(tavro_gtest_main INTERFACE)
    target_link_libraries(tavro_gtest_main INTERFACE GTest::gtest_main)
  endif()
endif()
