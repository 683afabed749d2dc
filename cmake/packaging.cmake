# Install rules and packages.
#
#   cmake --install <build> [--prefix <dir>]
#     bin/pnxfer, bin/pnkit, share/man/man1/pnxfer.1 and pnkit.1, and the
#     README, LICENSE and sample.res in share/doc/pnxfer/.
#   cpack --config <build>/CPackConfig.cmake
#     native: a Debian package, pnxfer_<version>_<arch>.deb;
#     cross build for Windows: pnxfer-<version>-win64.zip, with the two
#     programs, README.txt, LICENSE.txt, the manual pages as plain text
#     (pnxfer-manual.txt, pnkit-manual.txt; groff makes them when the
#     package is made) and sample.res side by side.
#
# tools/test_package.sh builds both packages and tries them out.
#
# The version is the one of project() in the root CMakeLists.txt; the manual
# pages and the package metadata take it from there.  Included last, after
# every target: the programs are installed as far as they exist.

include(GNUInstallDirs)

set(PNXFER_PACKAGED_PROGRAMS)
foreach(program pnxfer pnkit)
  if(TARGET ${program})
    list(APPEND PNXFER_PACKAGED_PROGRAMS ${program})
  endif()
endforeach()

# The text files for Windows: CR LF line ends, and a name that opens in
# Notepad.  Written at configure time; an edit of the source reconfigures.
function(pnxfer_write_crlf_copy source destination)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

if(WIN32)
  # Everything in the top folder of the archive: the programs run from
  # where the archive was unpacked, next to the sample.
  install(TARGETS ${PNXFER_PACKAGED_PROGRAMS} RUNTIME DESTINATION .)
  set(crlf_dir ${CMAKE_CURRENT_BINARY_DIR}/package-text)
  pnxfer_write_crlf_copy(${CMAKE_CURRENT_SOURCE_DIR}/README.md ${crlf_dir}/README.txt)
  pnxfer_write_crlf_copy(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${crlf_dir}/LICENSE.txt)
  install(FILES ${crlf_dir}/README.txt ${crlf_dir}/LICENSE.txt
                ${CMAKE_CURRENT_SOURCE_DIR}/samples/sample.res
          DESTINATION .)

  # The manual pages, which Windows has no reader for, as plain text: laid
  # out by groff (on the building machine, when the package is made, so
  # that a build alone does not need it) in ASCII without overstriking,
  # with CR LF line ends.
  find_program(PNXFER_GROFF groff NO_CMAKE_FIND_ROOT_PATH)
  set(manual_texts)
  foreach(program ${PNXFER_PACKAGED_PROGRAMS})
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1.in
                   ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1 @ONLY)
    list(APPEND manual_texts ${crlf_dir}/${program}-manual.txt)
  endforeach()
  set(manual_script ${CMAKE_CURRENT_BINARY_DIR}/manual_text.cmake)
  set(script_text [=[
if(NOT EXISTS "@PNXFER_GROFF@")
  message(FATAL_ERROR "groff not found: it lays out the manual pages of the zip (tools/install_deps.sh all installs it)")
endif()
foreach(program @PNXFER_PACKAGED_PROGRAMS@)
  execute_process(
    COMMAND "@PNXFER_GROFF@" -man -Tascii -P-cbu -rLL=78n "@CMAKE_CURRENT_BINARY_DIR@/man/${program}.1"
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff on ${program}.1 failed: ${errors}")
  endif()
  # What grotty still overstrikes (a bullet is + over o) as one character.
  string(ASCII 8 backspace)
  string(REPLACE "+${backspace}o" "*" text "${text}")
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "@crlf_dir@/${program}-manual.txt" "${text}")
endforeach()
]=])
  string(CONFIGURE "${script_text}" script_text @ONLY)
  file(WRITE ${manual_script} "${script_text}")
  install(SCRIPT ${manual_script})
  install(FILES ${manual_texts} DESTINATION .)
else()
  install(TARGETS ${PNXFER_PACKAGED_PROGRAMS}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The manual pages carry the version: configured from their templates.
  set(PNXFER_MANUAL_PAGES)
  foreach(program ${PNXFER_PACKAGED_PROGRAMS})
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.1.in
                   ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1 @ONLY)
    list(APPEND PNXFER_MANUAL_PAGES ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
  endforeach()
  install(FILES ${PNXFER_MANUAL_PAGES}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md
                ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
                ${CMAKE_CURRENT_SOURCE_DIR}/samples/sample.res
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# ---------------------------------------------------------------------------
# CPack

set(CPACK_PACKAGE_NAME pnxfer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The pnxfer developers")
set(CPACK_PACKAGE_CONTACT "The pnxfer developers <pnxfer@example.org>")
set(CPACK_PACKAGE_DESCRIPTION
    "pnxfer converts one binary result file of an HP 3048A phase-noise
measurement system (a .RES file) into one Norvane .NRV phase-noise text
file, the same bytes on every platform.")
if(TARGET pnkit)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "converter and analyser for HP 3048A phase-noise result files")
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
pnkit, its companion, reads result files, phase-noise files and CSV
tables, computes integrated phase noise, jitter, residual FM and spot
noise, and writes CSV tables, SVG charts and HTML reports.")
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "converter for HP 3048A phase-noise result files")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link to, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # Debian's layout inside the staging folder, once the files are in it:
  # manual pages compressed with gzip -9n, and the license as the
  # package's copyright file.
  set(PNXFER_DEB_FIXUP_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/deb_fixup.cmake)
  file(WRITE ${PNXFER_DEB_FIXUP_SCRIPT} [=[
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${page} failed")
  endif()
endforeach()
file(GLOB docs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/pnxfer")
foreach(doc ${docs})
  file(COPY_FILE ${doc}/LICENSE ${doc}/copyright)
endforeach()
]=])
  set(CPACK_PRE_BUILD_SCRIPTS ${PNXFER_DEB_FIXUP_SCRIPT})
endif()

include(CPack)
