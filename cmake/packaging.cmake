# Install rules and CPack: a Debian package on Linux (cpack -G DEB), a ZIP for Windows
# (cpack -G ZIP in the mingw-w64 build). Included from the top-level CMakeLists.txt.

# The Debian changelog's latest entry names the version that project() gives.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^tlac \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${changelog_top}', "
                      "not with an entry for version ${PROJECT_VERSION}")
endif()

if(WIN32)
  # At the top of the ZIP: the program, its README and licence, the manual as text; beside them
  # the trace kits, as a Linux install has them in share/tlac/trace, and the guides that the
  # README links to.
  install(TARGETS tlac RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install(DIRECTORY trace/ DESTINATION trace)
  install(DIRECTORY doc/ DESTINATION doc FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
  find_program(TLAC_GROFF groff)
  if(TLAC_GROFF)
    # Plain ASCII, no overstriking: readable in any editor.
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/tlac.txt
      COMMAND sh -c "\"$1\" -man -Tascii -P-c -P-b -P-u \"$2\" > \"$3\""
              sh ${TLAC_GROFF} ${PROJECT_SOURCE_DIR}/doc/tlac.1 ${PROJECT_BINARY_DIR}/tlac.txt
      DEPENDS doc/tlac.1 VERBATIM)
    add_custom_target(tlac_manual_text ALL DEPENDS ${PROJECT_BINARY_DIR}/tlac.txt)
    install(FILES ${PROJECT_BINARY_DIR}/tlac.txt DESTINATION .)
  else()
    message(WARNING "groff not found: the ZIP leaves out the manual (apt-get install groff-base)")
  endif()
else()
  install(TARGETS tlac RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # tlac-report, where libdw was found (src/report); the .deb then depends on libdw1.
  if(TARGET tlac-report)
    install(TARGETS tlac-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(DIRECTORY trace/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tlac/trace)
  # tlac-cc in bin, its assembler front (a link to it named as) in libexec/tlac: tlac-cc finds
  # both, and the kit in share/tlac/trace, from its own place.
  install(TARGETS tlac-cc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  file(RELATIVE_PATH front_target /${CMAKE_INSTALL_LIBEXECDIR}/tlac /${CMAKE_INSTALL_BINDIR}/tlac-cc)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install-links)
  file(CREATE_LINK ${front_target} ${PROJECT_BINARY_DIR}/install-links/as SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/install-links/as DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tlac)

  # The manual page and the changelog compressed as Debian wants them: at most, and without a
  # file name or time in the gzip header, so that the bytes depend only on the text.
  set(compressed)
  set(pages "doc/tlac.1|tlac.1.gz")
  list(APPEND pages "doc/tlac-cc.1|tlac-cc.1.gz")
  if(TARGET tlac-report)
    list(APPEND pages "doc/tlac-report.1|tlac-report.1.gz")
  endif()
  foreach(pair ${pages} "packaging/changelog|changelog.gz")
    string(REPLACE "|" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 output)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${output}
      COMMAND sh -c "gzip -9n < \"$1\" > \"$2\""
              sh ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_BINARY_DIR}/${output}
      DEPENDS ${source} VERBATIM)
    list(APPEND compressed ${PROJECT_BINARY_DIR}/${output})
  endforeach()
  add_custom_target(tlac_compressed_docs ALL DEPENDS ${compressed})
  install(FILES ${PROJECT_BINARY_DIR}/tlac.1.gz ${PROJECT_BINARY_DIR}/tlac-cc.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(TARGET tlac-report)
    install(FILES ${PROJECT_BINARY_DIR}/tlac-report.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  # Debian's machine-readable copyright file, with the licence text from LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]*)\n" copyright_line "${licence}")
  if(NOT copyright_line)
    message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line")
  endif()
  set(holder ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^.*\nCopyright \\(c\\) [^\n]*\n\n" "" licence_body "${licence}")
  string(STRIP "${licence_body}" licence_body)
  # Continuation lines start with a blank; an empty line is a lone full stop.
  string(REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
  string(REPLACE "\n" "\n " licence_body "${licence_body}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright @ONLY CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tlac
Upstream-Contact: Tracelace developers <developers@tracelace.example>

Files: *
Copyright: @holder@
License: Expat

License: Expat
 @licence_body@
]])
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tlac)
set(CPACK_PACKAGE_VENDOR "Tracelace")
set(CPACK_PACKAGE_CONTACT "Tracelace developers <developers@tracelace.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "insert debug tracing code into assembly source")
# Lines of at most 80 columns once Debian's leading blank is added.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tlac copies assembly source from standard input to standard output and writes"
  "a debug line (by default DEBUG_CODE) after every instruction line, then"
  "appends an include line such as .include \"trace.s\", so that the assembler"
  "pulls in a trace routine. Trace kits, a macro and a step routine for each of"
  "several architectures, are installed in /usr/share/tlac/trace. tlac-report"
  "turns what a traced program's runs leave into line counts, as gcov text, an"
  "lcov tracefile for genhtml or Cobertura XML.")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project_config.cmake)
set(CPACK_TLAC_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TLAC_FALLBACK_EPOCH 1798027200) # the date of 1.0.0 in packaging/changelog
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  # cpack -G DEB in the build folder makes tlac_<version>_<arch>.deb.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
include(CPack)
