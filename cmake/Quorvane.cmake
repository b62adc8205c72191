# Helpers shared by every library, test binary and benchmark. Sources are gathered by folder so that a new
# file pair needs no edit here.
include(GoogleTest)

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

# quorvane_test(<name> DIR <dir> LINKS ...): one GoogleTest binary from every .cpp below <dir>, registered
# with CTest. The shared test main pins the time zone, the locale and the home folders of every test.
function(quorvane_test name)
  cmake_parse_arguments(ARG "" "DIR" "LINKS" ${ARGN})
  quorvane_sources(srcs "${ARG_DIR}")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Sources" "${PROJECT_SOURCE_DIR}/Tests")
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} QuorvaneTestSupport GTest::gmock)
  # Where tests leave files for a person to look at (rendered images and the like).
  target_compile_definitions(${name} PRIVATE QUORVANE_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/Artifacts"
    QUORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES LABELS ${name})
endfunction()

# quorvane_benchmark(<file> LINKS ...): one Google Benchmark program per file.
function(quorvane_benchmark file)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  get_filename_component(name "${file}" NAME_WE)
  add_executable(${name} "${file}")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Sources" "${PROJECT_SOURCE_DIR}/Tests")
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
endfunction()
