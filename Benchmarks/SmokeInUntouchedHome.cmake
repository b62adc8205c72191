# Runs a benchmark's minimal pass as its smoke test, with HOME set to an empty folder and no XDG
# folder set, so the program finds its account files where a person's would be; fails when the
# program left anything there. A benchmark keeps to a temporary home of its own, as the tests do,
# and never writes into the home of whoever runs it.
#
# cmake -DPROGRAM=<benchmark> -DHOME_FOLDER=<folder> -P SmokeInUntouchedHome.cmake
file(REMOVE_RECURSE "${HOME_FOLDER}")
file(MAKE_DIRECTORY "${HOME_FOLDER}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=XDG_DATA_HOME --unset=XDG_CONFIG_HOME
          --unset=XDG_STATE_HOME --unset=XDG_CACHE_HOME "HOME=${HOME_FOLDER}"
          "${PROGRAM}" --benchmark_min_time=0
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${HOME_FOLDER}" "${HOME_FOLDER}/*")
if(left)
  list(JOIN left ", " shown)
  message(FATAL_ERROR "${PROGRAM} wrote into the home it was run with: ${shown}")
endif()
