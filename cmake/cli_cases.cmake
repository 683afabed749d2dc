# End-to-end cases kept as data: tests/cli/run_cli_tests.sh runs a program
# once per folder of a cases directory, each in a fresh scratch directory,
# and checks the exit status, standard output and error, the files written
# and that no other file changes.  The inputs come from make_fixture_set
# (tools/).
#
# In a cross build the program runs under CMAKE_CROSSCOMPILING_EMULATOR
# (wine) and the POSIX-only cases are skipped.  The fixture set is written
# by a native make_fixture_set when PNXFER_NATIVE_TOOLS_DIR names a native
# build directory (or its tools/ directory); without it, the cross-built
# make_fixture_set runs under the emulator as well.  The broken-pipe cases
# run the program under tests/cli's pipe_exec (POSIX only).
set(PNXFER_NATIVE_TOOLS_DIR "" CACHE PATH
    "Native build whose make_fixture_set writes the fixtures of a cross build")

#   pnxfer_add_cli_cases(NAME CASES_DIR PROGRAM_TARGET [RUNNER_OPTION...])
#
# Registers one ctest entry per case folder, NAME.CASE (a failure names its
# case, and cases run in parallel), and before them the entry NAME.fixtures,
# which writes the fixture set they share once (a ctest fixture of that
# name) and checks the bundled sample when a --sample option is given.  The
# case folders are listed when CMake configures; a folder added later is
# picked up by the next build, which then configures again.  A case the
# platform cannot run (POSIX only, Windows only, no unprivileged user) shows
# as skipped.
function(pnxfer_add_cli_cases name cases_dir program)
  if(CMAKE_CROSSCOMPILING)
    set(mode --emulated)
    set(command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}>)
    if(PNXFER_NATIVE_TOOLS_DIR)
      find_program(PNXFER_NATIVE_MAKE_FIXTURE_SET make_fixture_set
                   PATHS ${PNXFER_NATIVE_TOOLS_DIR}/tools ${PNXFER_NATIVE_TOOLS_DIR}
                   NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
      if(NOT PNXFER_NATIVE_MAKE_FIXTURE_SET)
        message(FATAL_ERROR "PNXFER_NATIVE_TOOLS_DIR: no make_fixture_set in ${PNXFER_NATIVE_TOOLS_DIR}")
      endif()
      set(fixtures ${PNXFER_NATIVE_MAKE_FIXTURE_SET})
    else()
      set(fixtures ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:make_fixture_set>)
    endif()
  else()
    set(mode)
    set(command $<TARGET_FILE:${program}>)
    set(fixtures $<TARGET_FILE:make_fixture_set>)
  endif()
  set(pipe_exec)
  if(NOT WIN32)
    set(pipe_exec --pipe-exec $<TARGET_FILE:pipe_exec>)
  endif()

  # The runner's options that concern the fixture set, and the others.
  set(sample)
  set(options ${ARGN})
  list(FIND options --sample at)
  if(NOT at EQUAL -1)
    math(EXPR value_at "${at} + 1")
    list(GET options ${value_at} sample_file)
    set(sample --sample ${sample_file})
    list(REMOVE_AT options ${value_at} ${at})
  endif()

  set(runner ${PROJECT_SOURCE_DIR}/tests/cli/run_cli_tests.sh)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_work)
  add_test(NAME ${name}.fixtures
           COMMAND bash ${runner} --work ${work} ${sample} --prepare
                   --fixtures ${fixtures})
  set_tests_properties(${name}.fixtures PROPERTIES FIXTURES_SETUP ${name}_fixture_set)

  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${cases_dir}/*)
  list(SORT entries)
  foreach(entry ${entries})
    if(NOT IS_DIRECTORY ${entry})
      continue()
    endif()
    get_filename_component(case ${entry} NAME)
    add_test(NAME ${name}.${case}
             COMMAND bash ${runner}
                     --cases ${cases_dir}
                     --work ${work}
                     --fixture-set ${work}/fixtures
                     --only ${case}
                     ${options}
                     ${mode}
                     ${pipe_exec}
                     --converter ${command})
    set_tests_properties(${name}.${case} PROPERTIES
                         FIXTURES_REQUIRED ${name}_fixture_set
                         SKIP_RETURN_CODE 77)
  endforeach()
endfunction()
