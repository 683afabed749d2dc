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
function(pnxfer_add_cli_cases name cases_dir program)
  set(mode)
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
    set(command $<TARGET_FILE:${program}>)
    set(fixtures $<TARGET_FILE:make_fixture_set>)
  endif()
  set(pipe_exec)
  if(NOT WIN32)
    set(pipe_exec --pipe-exec $<TARGET_FILE:pipe_exec>)
  endif()
  add_test(NAME ${name}
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/cli/run_cli_tests.sh
                   --cases ${cases_dir}
                   --work ${CMAKE_CURRENT_BINARY_DIR}/${name}_work
                   ${ARGN}
                   ${mode}
                   ${pipe_exec}
                   --fixtures ${fixtures}
                   --converter ${command})
endfunction()
