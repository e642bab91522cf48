# GoogleTest for the unit tests: the system's build where it fits, otherwise built here from the
# sources that Debian's libgtest-dev ships. The system's library is built for the host against
# libstdc++, so a cross build or a build against libc++ cannot link it. Without GoogleTest the
# other tests still run; GTest::gtest and GTest::gtest_main exist only when it was found (the
# source build defines them too).
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#include <version>
#if !defined(_LIBCPP_VERSION)
#error not libc++
#endif
int main() {}
]] TLAC_USES_LIBCXX)

if(CMAKE_CROSSCOMPILING OR TLAC_USES_LIBCXX)
  set(TLAC_GTEST_FROM_SOURCE_DEFAULT ON)
else()
  set(TLAC_GTEST_FROM_SOURCE_DEFAULT OFF)
endif()
option(TLAC_GTEST_FROM_SOURCE "Build GoogleTest from TLAC_GTEST_SOURCE"
       ${TLAC_GTEST_FROM_SOURCE_DEFAULT})
set(TLAC_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")

if(TLAC_GTEST_FROM_SOURCE)
  if(EXISTS ${TLAC_GTEST_SOURCE}/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    # SYSTEM: its headers' warnings do not count against the tests that include them.
    add_subdirectory(${TLAC_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # Its own code's warnings are not ours to fix either, whatever CXXFLAGS says (GCC 12 warns
    # -Wrestrict in gtest.cc where there is nothing wrong).
    target_compile_options(gtest PRIVATE -Wno-error)
    target_compile_options(gtest_main PRIVATE -Wno-error)
  endif()
else()
  find_package(GTest QUIET)
endif()

if(NOT TARGET GTest::gtest)
  message(STATUS "GoogleTest not found: the unit tests are off, the other tests still run "
                 "(-DTLAC_TESTS=OFF turns all tests off)")
endif()
