# ThreadSanitizer build: the system TBB is not instrumented, so the sanitizer
# does not see how TBB hands tasks between threads and reports every task's
# accesses. The same TBB version is built from its public source with the
# sanitizer, and every program of this build loads it first (build RPATH);
# the code still compiles against the system headers of that version.
#
#   KYR_TBB_GIT_REPOSITORY   where to clone oneTBB from (a URL or a local clone)
include(ExternalProject)

set(KYR_TBB_GIT_REPOSITORY "https://github.com/oneapi-src/oneTBB.git" CACHE STRING
    "oneTBB sources to build with ThreadSanitizer")

set(_tbb_dir ${CMAKE_BINARY_DIR}/tbb-tsan)
ExternalProject_Add(tbb_tsan
  GIT_REPOSITORY ${KYR_TBB_GIT_REPOSITORY}
  GIT_TAG v${TBB_VERSION}
  GIT_SHALLOW TRUE
  PREFIX ${_tbb_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
             -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DTBB_SANITIZE=thread -DTBB_TEST=OFF
             -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_STRICT=OFF -DTBB_OUTPUT_DIR_BASE=lib
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target tbb
  INSTALL_COMMAND ""
  UPDATE_DISCONNECTED TRUE)
ExternalProject_Get_Property(tbb_tsan BINARY_DIR)
# oneTBB puts its libraries into <TBB_OUTPUT_DIR_BASE>_relwithdebinfo.
set(KYR_TSAN_TBB_LIBDIR ${BINARY_DIR}/lib_relwithdebinfo)
list(APPEND CMAKE_BUILD_RPATH ${KYR_TSAN_TBB_LIBDIR})
# What is left of TBB's own reports is suppressed (tsan.supp); tests run with it.
set(KYR_TEST_ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp")
message(STATUS "ThreadSanitizer: programs load the instrumented TBB ${TBB_VERSION} from ${KYR_TSAN_TBB_LIBDIR}")
