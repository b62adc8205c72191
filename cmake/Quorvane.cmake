# Helpers shared by every library, test binary and benchmark. Sources are gathered by folder so that a new
# file pair needs no edit here.

# quorvane_sources(<out-var> <dir> [EXCLUDE <file>...]): every .cpp below <dir>.
function(quorvane_sources out dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "${excluded}$")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# quorvane_library(<name> DIR <dir> [EXCLUDE ...] [PUBLIC ...] [PRIVATE ...])
function(quorvane_library name)
  cmake_parse_arguments(ARG "" "DIR" "EXCLUDE;PUBLIC;PRIVATE" ${ARGN})
  quorvane_sources(srcs "${ARG_DIR}" EXCLUDE ${ARG_EXCLUDE})
  if(NOT srcs)  # a layer not yet written still links, so the layers above it configure
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/Sources")
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# quorvane_test(<name> [DIR <dir>...] [FILES <file>...] [SHARDS <n>] LINKS ...): one GoogleTest binary
# from every .cpp below each <dir> and each <file>, registered with CTest as <n> shards (default 1) that
# CTest can run side by side. The shared test main pins the time zone, the locale and the home folders
# of every test.
function(quorvane_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "DIR;FILES;LINKS" ${ARGN})
  set(srcs ${ARG_FILES})
  foreach(dir IN LISTS ARG_DIR)
    quorvane_sources(found "${dir}")
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Sources" "${PROJECT_SOURCE_DIR}/Tests")
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} QuorvaneTestSupport GTest::gmock)
  # Where tests leave files for a person to look at (rendered images and the like).
  target_compile_definitions(${name} PRIVATE QUORVANE_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/Artifacts"
    QUORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # A CTest test per shard, not per case: starting a sanitized binary costs about a second, which a
  # test per case paid hundreds of times over (most of the suite's time on a two-core machine). A
  # failure still names its case in the output; run one case with --gtest_filter.
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test ${name})
    if(ARG_SHARDS GREATER 1)
      set(test ${name}.${shard})
    endif()
    add_test(NAME ${test} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(${test} PROPERTIES LABELS ${name}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# quorvane_benchmark(<file> LINKS ...): one Google Benchmark program per file.
function(quorvane_benchmark file)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  get_filename_component(name "${file}" NAME_WE)
  add_executable(${name} "${file}")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Sources" "${PROJECT_SOURCE_DIR}/Tests")
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
endfunction()
