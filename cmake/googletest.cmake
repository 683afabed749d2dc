# GoogleTest: Debian's prebuilt library for native builds; for a cross build
# the same release is compiled from Debian's source package.
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Registers every test of a gtest binary with CTest.  A cross-built binary
# runs under the emulator (wine), so it lists its tests when ctest starts
# rather than right after linking: building needs no wine.  It runs through
# tools/wine_gtest.sh, which repeats once a run that wine lost.
function(pnxfer_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                   ${PROJECT_SOURCE_DIR}/tools/wine_gtest.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
