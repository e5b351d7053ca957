# Packaging: the release data taken from debian/changelog and LICENSE, the
# files installed and the .deb made of them.
#
# Included before the layers, it sets the release data they may use:
#   AUTOCOR_MAINTAINER         the Maintainer (by default that of the latest changelog entry)
#   AUTOCOR_DATE               that entry's date, YYYY-MM-DD (the date of the manual pages)
#   AUTOCOR_SOURCE_DATE_EPOCH  that entry's time in seconds since 1970 (UTC), unless
#                              SOURCE_DATE_EPOCH is set in the environment
#   AUTOCOR_COPYRIGHT          the years and holder of LICENSE's copyright line
# autocor_add_package(), called once every target exists, installs the
# files and sets up CPack.

# The latest changelog entry: its version must be the project's, and its
# trailer line gives the Maintainer and the date,
#   " -- Name <address>  Wed, 23 Dec 2026 12:00:00 +0000".
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_version REGEX "^autocor \\(" LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_version MATCHES "^autocor \\(${PROJECT_VERSION}\\)")
  message(FATAL_ERROR "debian/changelog begins with '${changelog_version}', not the version ${PROJECT_VERSION}")
endif()
if(NOT changelog_trailer MATCHES "^ -- (.+ <[^>]+>)  ([A-Z][a-z][a-z], .*)$")
  message(FATAL_ERROR "debian/changelog: no maintainer and date in '${changelog_trailer}'")
endif()
set(AUTOCOR_MAINTAINER "${CMAKE_MATCH_1}" CACHE STRING "The Maintainer of the .deb package (by default that of the latest debian/changelog entry)")
set(changelog_date "${CMAKE_MATCH_2}")
if(NOT changelog_date MATCHES
   "^[A-Z][a-z][a-z], ([0-9][0-9]?) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9][0-9][0-9][0-9]) ([0-2][0-9]):([0-5][0-9]):([0-6][0-9]) ([-+][0-9][0-9][0-9][0-9])$")
  message(FATAL_ERROR "debian/changelog: the date '${changelog_date}' is not as RFC 5322 writes it")
endif()
set(changelog_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND changelog_months "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1")
set(year "${CMAKE_MATCH_3}")
set(zone "${CMAKE_MATCH_7}")
set(day "${CMAKE_MATCH_1}")
set(hour "${CMAKE_MATCH_4}")
set(minute "${CMAKE_MATCH_5}")
set(second "${CMAKE_MATCH_6}")
string(SUBSTRING "${zone}" 0 1 zone_sign)
string(SUBSTRING "${zone}" 1 2 zone_hours)
string(SUBSTRING "${zone}" 3 2 zone_minutes)
# The numbers without a leading zero, for math(EXPR).
foreach(name day hour minute second zone_hours zone_minutes)
  string(REGEX REPLACE "^0([0-9])$" "\\1" ${name} "${${name}}")
endforeach()
# Two digits each: 3 and 03 both give 03.
foreach(part month day)
  string(REGEX REPLACE "^([0-9])$" "0\\1" ${part}_text "${${part}}")
endforeach()
set(AUTOCOR_DATE "${year}-${month_text}-${day_text}")

# The entry's time as seconds since 1970-01-01 00:00 UTC: the days before
# its date in the proleptic Gregorian calendar (years counted from March, so
# that the leap day ends a year), its time of day, less the zone's offset.
if(month GREATER 2)
  math(EXPR march_year "${year}")
  math(EXPR march_month "${month} - 3")
else()
  math(EXPR march_year "${year} - 1")
  math(EXPR march_month "${month} + 9")
endif()
math(EXPR days "365 * ${march_year} + ${march_year} / 4 - ${march_year} / 100 + ${march_year} / 400 \
                + (153 * ${march_month} + 2) / 5 + ${day} - 1 - 719468")
math(EXPR changelog_epoch "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second}")
math(EXPR zone_offset "${zone_hours} * 3600 + ${zone_minutes} * 60")
if(zone_sign STREQUAL "+")
  math(EXPR changelog_epoch "${changelog_epoch} - ${zone_offset}")
else()
  math(EXPR changelog_epoch "${changelog_epoch} + ${zone_offset}")
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not '$ENV{SOURCE_DATE_EPOCH}'")
  endif()
  set(AUTOCOR_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(AUTOCOR_SOURCE_DATE_EPOCH "${changelog_epoch}")
endif()

# The copyright line of LICENSE, "Copyright (c) 2026 The autocor developers".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]*)")
  message(FATAL_ERROR "LICENSE: no copyright line")
endif()
set(AUTOCOR_COPYRIGHT "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/debian/changelog)

macro(autocor_add_package)
  include(GNUInstallDirs)

  # The copyright file in Debian's machine-readable format, from LICENSE.
  string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" license "${license}")
  string(STRIP "${license}" license)
  string(REPLACE "\n" "\n " license " ${license}")
  string(REPLACE "\n \n" "\n .\n" AUTOCOR_LICENSE_TEXT "${license}")
  configure_file(${PROJECT_SOURCE_DIR}/debian/copyright.in debian/copyright @ONLY)

  # The manual pages and the changelog go compressed, as Debian wants them:
  # gzip -n keeps the file's name and time out, for a reproducible package.
  find_program(GZIP gzip REQUIRED)
  configure_file(${PROJECT_SOURCE_DIR}/man/autocor.1.in man/autocor.1 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/man/autocor-plot.1.in man/autocor-plot.1 @ONLY)
  foreach(file man/autocor.1 man/autocor-plot.1 ${PROJECT_SOURCE_DIR}/debian/changelog)
    cmake_path(GET file FILENAME name)
    execute_process(COMMAND ${GZIP} -9 -n -c ${file} OUTPUT_FILE ${name}.gz
                    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()

  install(TARGETS autocor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS ${PROJECT_BINARY_DIR}/autocor-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/autocor.1.gz ${PROJECT_BINARY_DIR}/autocor-plot.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/autocor ${PROJECT_SOURCE_DIR}/completion/autocor-plot
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The changelog of a package with no Debian revision (a native one) is
  # changelog.gz.
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/examples/autocor.dat DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  # The .deb, only for the project built on its own: within another build
  # that build packages what it installs.
  if(PROJECT_IS_TOP_LEVEL)
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME autocor)
    set(CPACK_PACKAGE_CONTACT "${AUTOCOR_MAINTAINER}")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "autocorrelation of a series of measurements, exact to the last bit")
    set(CPACK_PACKAGE_DESCRIPTION [[
autocor analyses one series of measurements in a terminal: it reads the
number of points typed at its prompt, reads that many numbers from
autocor.dat, shows the running sum, the mean and a sigma, and writes the
normalised autocorrelation function for the lags 0 to n/4 to autograf.dat.
Every quantity is an IEEE single evaluated with a 64-bit significand and
rounded once when it is stored, so the results are the same bit for bit on
every run. With --count it runs without a dialogue, for scripts.

autocor-plot draws the correlogram with gnuplot, as a PNG, SVG or PDF image
or as text in the terminal, with the bands of white noise or Bartlett's.]])
    set(CPACK_DEBIAN_PACKAGE_SECTION science)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_STRIP_FILES ON)
    # The same bytes from every build of a commit: cpack reads this file
    # when it runs and sets the files' times to the changelog's date unless
    # SOURCE_DATE_EPOCH is set then.
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_project_config.cmake)
    file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "@AUTOCOR_SOURCE_DATE_EPOCH@")
endif()
]])
    include(CPack)
  endif()
endmacro()
