# Build helpers. Sources are found by globbing, so adding a file to one of the
# folders needs no CMake edit.

function(_kyr_glob_sources out)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE_DIRS" ${ARGN})
  set(result "")
  foreach(dir IN LISTS A_DIRS)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS
           ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
      list(APPEND result ${found})
    endif()
  endforeach()
  foreach(ex IN LISTS A_EXCLUDE_DIRS)
    list(FILTER result EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ex}/")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_kyr_placeholder_source out name)
  set(file ${CMAKE_BINARY_DIR}/generated/${name}_placeholder.cpp)
  if(NOT EXISTS ${file})
    file(WRITE ${file} "// generated: keeps an empty library linkable\nnamespace { [[maybe_unused]] int kyrPlaceholder = 0; }\n")
  endif()
  set(${out} ${file} PARENT_SCOPE)
endfunction()

function(kyr_add_shared_env name)
  cmake_parse_arguments(A "" "INCLUDE_GLOB" "SOURCE_DIRS;EXCLUDE_DIRS" ${ARGN})
  _kyr_glob_sources(srcs DIRS ${A_SOURCE_DIRS} EXCLUDE_DIRS ${A_EXCLUDE_DIRS})
  if(NOT srcs)
    _kyr_placeholder_source(srcs ${name})
  endif()
  add_library(${name} SHARED ${srcs})
  file(GLOB include_dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${A_INCLUDE_GLOB})
  # The stand-ins include each other root-relative ("sim/..."); what links them
  # sees only the platform interfaces.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} PUBLIC ${include_dirs})
  target_link_libraries(${name} PUBLIC ${OpenCV_LIBS} Eigen3::Eigen TBB::tbb OpenMP::OpenMP_CXX
                        ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PUBLIC KYR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endfunction()

# One static library per subsystem folder, added in the building order: a
# subsystem may depend only on subsystems added before it, so the targets
# form no cycle. Its headers are reachable as "src/<Folder>/..." only from
# itself and from what links it: the target exposes a folder of its own in
# the build tree (include/<name>/src/<Folder>, a link to the sources) instead
# of the source root. A header of a subsystem the including one may not use
# is found last, in a folder of stand-in headers that stop the build with
# #error; one generated file per subsystem includes all its headers, so a
# header that is included only from above is checked too.
function(kyr_add_subsystem name)
  cmake_parse_arguments(A "" "DIR" "DEPENDS;EXCLUDE_DIRS" ${ARGN})
  get_property(known GLOBAL PROPERTY KYR_SUBSYSTEMS)
  foreach(dep IN LISTS A_DEPENDS)
    if(NOT dep IN_LIST known)
      message(FATAL_ERROR "${name} (${A_DIR}) depends on ${dep}, which is not a subsystem added before it")
    endif()
  endforeach()

  _kyr_glob_sources(srcs DIRS ${A_DIR} EXCLUDE_DIRS ${A_EXCLUDE_DIRS})
  if(NOT srcs)
    _kyr_placeholder_source(srcs ${name})
  endif()
  add_library(${name} STATIC ${srcs})

  set(include_root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${include_root}/${A_DIR} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${A_DIR} ${include_root}/${A_DIR} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${include_root})
  target_link_libraries(${name} PUBLIC kyr_platform ${A_DEPENDS})
  target_compile_options(${name} PRIVATE -idirafter ${CMAKE_BINARY_DIR}/include/upward)

  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${A_DIR}/*.h)
  set(content "// generated: every header of ${A_DIR}, compiled with the include path of ${name}\n")
  foreach(h IN LISTS headers)
    string(APPEND content "#include \"${h}\"\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/${name}_headers.cpp CONTENT "${content}")
  add_library(${name}_headers OBJECT ${CMAKE_BINARY_DIR}/generated/${name}_headers.cpp)
  target_link_libraries(${name}_headers PRIVATE ${name})
  target_compile_options(${name}_headers PRIVATE -idirafter ${CMAKE_BINARY_DIR}/include/upward)

  set_property(GLOBAL APPEND PROPERTY KYR_SUBSYSTEMS ${name})
endfunction()

# The stand-in headers behind every subsystem's include path: one per header
# of src/, each stopping the build, so that a header of a layer the including
# file may not see fails with its name and the rule instead of "not found".
function(kyr_add_upward_include_guards)
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/include/upward)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src/*.h)
  foreach(h IN LISTS headers)
    get_filename_component(folder ${h} DIRECTORY)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/include/upward/${h} CONTENT
         "#error \"${h} is in ${folder}, a subsystem the including file's subsystem does not depend on: includes may only run down the layers (docs/ARCHITECTURE.md)\"\n")
  endforeach()
endfunction()

# A test that the rule holds: one file of `target` that includes `header`
# from a layer above must fail to compile, with the rule's message. The file
# is built only by the test.
function(kyr_add_upward_include_test target header)
  set(probe ${CMAKE_BINARY_DIR}/generated/${target}_upward_include.cpp)
  file(GENERATE OUTPUT ${probe} CONTENT "#include \"${header}\"\n")
  add_library(${target}_upward_include OBJECT EXCLUDE_FROM_ALL ${probe})
  target_link_libraries(${target}_upward_include PRIVATE ${target})
  target_compile_options(${target}_upward_include PRIVATE -idirafter ${CMAKE_BINARY_DIR}/include/upward)
  add_test(NAME Layering.UpwardIncludeFails.${target}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target}_upward_include)
  set_tests_properties(Layering.UpwardIncludeFails.${target} PROPERTIES
                       PASS_REGULAR_EXPRESSION "includes may only run down the layers")
endfunction()

# Links every subsystem whole into a program (their static initialisers
# register classes, commands and bindings), all of them ahead of the
# program's other libraries: the program's own copies of inline code then
# win over those of prebuilt libraries (which differ under the sanitizers).
function(kyr_link_whole_subsystems target)
  get_property(subsystems GLOBAL PROPERTY KYR_SUBSYSTEMS)
  set(top_first ${subsystems})
  list(REVERSE top_first)
  target_link_libraries(${target} PRIVATE ${top_first})
  string(REPLACE ";" "," items "${subsystems}")
  set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,${items}")
endfunction()

# Every folder below `root` that holds .cpp files becomes one GoogleTest
# program named after its path. Files ending in _slowtest.cpp go to a second
# program labelled "slow".
function(kyr_add_test_dirs root)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*.cpp)
  set(dirs "")
  foreach(f IN LISTS all)
    get_filename_component(d ${f} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d IN LISTS dirs)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${d})
    string(REPLACE "/" "_" exe ${rel})
    file(GLOB srcs ${d}/*.cpp)
    set(fast ${srcs})
    list(FILTER fast EXCLUDE REGEX "_slowtest\\.cpp$")
    set(slow ${srcs})
    list(FILTER slow INCLUDE REGEX "_slowtest\\.cpp$")
    if(fast)
      _kyr_add_test_exe(${exe} "" ${fast})
    endif()
    if(slow)
      _kyr_add_test_exe(${exe}_slow "slow" ${slow})
    endif()
  endforeach()
  _kyr_add_slow_test_limits()
endfunction()

# A slow test's time limit: four times the time it takes on an idle machine
# (cmake/SlowTestTimes.cmake), and never below five minutes. The times are of
# the optimised build; a sanitizer or debug build, or KYR_SLOW_TEST_TIMEOUT
# (one limit for every slow test), keeps one limit for all.
set(KYR_SLOW_TEST_LIMIT_FACTOR 4)
set(KYR_SLOW_TEST_LIMIT_FLOOR 300)
set(KYR_SLOW_TEST_DEFAULT_LIMIT 3600)

function(kyr_slow_test_time name seconds)
  math(EXPR limit "${seconds} * ${KYR_SLOW_TEST_LIMIT_FACTOR}")
  if(limit LESS KYR_SLOW_TEST_LIMIT_FLOOR)
    set(limit ${KYR_SLOW_TEST_LIMIT_FLOOR})
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY KYR_SLOW_TEST_LIMITS
               "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${limit})\n")
endfunction()

# The tests are known only once their programs are built (gtest_discover_tests):
# the limits go into a file ctest reads after the discovered tests.
function(_kyr_add_slow_test_limits)
  if(KYR_SLOW_TEST_TIMEOUT OR KYR_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  set_property(GLOBAL PROPERTY KYR_SLOW_TEST_LIMITS "")
  include(${CMAKE_SOURCE_DIR}/cmake/SlowTestTimes.cmake)
  get_property(limits GLOBAL PROPERTY KYR_SLOW_TEST_LIMITS)
  set(file ${CMAKE_BINARY_DIR}/generated/slow_test_limits.cmake)
  file(WRITE ${file} "# generated from cmake/SlowTestTimes.cmake: each slow test's time limit\n${limits}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

function(_kyr_link_program target)
  kyr_link_whole_subsystems(${target})
  target_link_libraries(${target} PRIVATE kyr_platform)
  # Tests and benchmarks include from anywhere in the tree ("tests/...", "sim/...").
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE KYR_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KYR_HOST_EXE="${CMAKE_BINARY_DIR}/bin/kyr_host"
    KYR_PLUGIN_PATH="${CMAKE_BINARY_DIR}/lib/KyrPlugin.so")
  if(Ceres_FOUND)
    target_link_libraries(${target} PRIVATE Ceres::ceres)
    target_compile_definitions(${target} PRIVATE KYR_HAVE_CERES=1)
  endif()
endfunction()

function(_kyr_add_test_exe exe label)
  add_executable(${exe} ${ARGN})
  _kyr_link_program(${exe})
  target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Tests that run the host program need it and the plug-in built first.
  foreach(t kyr_host kyr_plugin)
    if(TARGET ${t})
      add_dependencies(${exe} ${t})
    endif()
  endforeach()
  set(properties "")
  if(label)
    # A slow test may run the whole main job (several minutes on a busy
    # machine): a limit of its own above the suite's default --timeout, here
    # the one for a slow test without a time of its own (_kyr_add_slow_test_limits;
    # longer in the thread build, KYR_SLOW_TEST_TIMEOUT).
    set(limit ${KYR_SLOW_TEST_DEFAULT_LIMIT})
    if(KYR_SLOW_TEST_TIMEOUT)
      set(limit ${KYR_SLOW_TEST_TIMEOUT})
    endif()
    list(APPEND properties LABELS ${label} TIMEOUT ${limit})
  endif()
  if(KYR_TEST_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${KYR_TEST_ENVIRONMENT})
  endif()
  if(KYR_TEST_ENVIRONMENT_MODIFICATION)
    list(APPEND properties ENVIRONMENT_MODIFICATION ${KYR_TEST_ENVIRONMENT_MODIFICATION})
  endif()
  if(properties)
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()

# Every .cpp directly in `dir` becomes a program of that name in bin/,
# linked with `library` (a stand-in's tool: it includes root-relative, "sim/...").
function(kyr_add_tool_dir dir library)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  foreach(f IN LISTS srcs)
    get_filename_component(n ${f} NAME_WE)
    add_executable(${n} ${f})
    target_link_libraries(${n} PRIVATE ${library})
    target_include_directories(${n} PRIVATE ${CMAKE_SOURCE_DIR})
    set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endforeach()
endfunction()

# Every .cpp below `root` becomes one Google Benchmark program.
function(kyr_add_bench_dir root)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: benchmarks are not built")
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*.cpp)
  foreach(f IN LISTS srcs)
    get_filename_component(n ${f} NAME_WE)
    add_executable(bench_${n} ${f})
    _kyr_link_program(bench_${n})
    # GoogleTest for the tests' shared scratch folder (tests/support/ScratchFolder.h), which some benchmarks use.
    target_link_libraries(bench_${n} PRIVATE benchmark::benchmark benchmark::benchmark_main GTest::gtest)
    set_target_properties(bench_${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endfunction()
