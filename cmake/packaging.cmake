# Packaging: the release data and the files installed. The build needs
# nothing from debian/: a distribution may replace that folder with its own.
#
# Included before the layers, it sets the release data they may use:
#   AUTOCOR_RELEASE_DATE  the date of this release, YYYY-MM-DD, kept here and
#                         in NEWS; raise it with the version in project()
#   AUTOCOR_DATE          the date the manual pages carry: that of
#                         SOURCE_DATE_EPOCH (UTC) when it is set in the
#                         environment, else the release date, so that two
#                         builds of one commit give the same bytes
#   AUTOCOR_COPYRIGHT     the years and holder of LICENSE's copyright line
# autocor_add_package(), called once every target exists, installs the
# files. The Debian package is made from the same installation by
# debian/rules (scripts/source-package.sh builds it).

set(AUTOCOR_RELEASE_DATE 2026-12-23)

# NEWS opens with the latest release, "autocor 0.1.0 (2026-12-23)": the
# version and date there are the ones above.
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS news_heading LIMIT_COUNT 1)
if(NOT news_heading STREQUAL "autocor ${PROJECT_VERSION} (${AUTOCOR_RELEASE_DATE})")
  message(FATAL_ERROR "NEWS begins with '${news_heading}', not 'autocor ${PROJECT_VERSION} (${AUTOCOR_RELEASE_DATE})'")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not '$ENV{SOURCE_DATE_EPOCH}'")
  endif()
  # string(TIMESTAMP) gives the time of SOURCE_DATE_EPOCH when it is set.
  string(TIMESTAMP AUTOCOR_DATE "%Y-%m-%d" UTC)
else()
  set(AUTOCOR_DATE "${AUTOCOR_RELEASE_DATE}")
endif()

# The copyright line of LICENSE, "Copyright (c) 2026 The autocor developers".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]*)")
  message(FATAL_ERROR "LICENSE: no copyright line")
endif()
set(AUTOCOR_COPYRIGHT "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS)

macro(autocor_add_package)
  include(GNUInstallDirs)

  # The manual pages go compressed, as distributions want them: gzip -n
  # keeps the file's name and time out, for the same bytes from every build.
  find_program(GZIP gzip REQUIRED)
  configure_file(${PROJECT_SOURCE_DIR}/man/autocor.1.in man/autocor.1 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/man/autocor-plot.1.in man/autocor-plot.1 @ONLY)
  foreach(file man/autocor.1 man/autocor-plot.1)
    cmake_path(GET file FILENAME name)
    execute_process(COMMAND ${GZIP} -9 -n -c ${file} OUTPUT_FILE ${name}.gz
                    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()

  install(TARGETS autocor autocor-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/autocor.1.gz ${PROJECT_BINARY_DIR}/autocor-plot.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/autocor ${PROJECT_SOURCE_DIR}/completion/autocor-plot
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/examples/autocor.dat DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endmacro()
