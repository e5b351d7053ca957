# FindLibCsv: libcsv, the RFC 4180 CSV parser (on Debian libcsv-dev), which
# comes with neither a pkg-config file nor a CMake package: its header csv.h
# and its library, searched where the compiler's own are. In a cross build
# cmake/cross-linux-gnu.cmake roots every search in the target's tree
# /usr/<triplet>, where scripts/setup.sh puts the target's libcsv, so that
# the machine's own is never taken. The version is csv.h's (CSV_MAJOR,
# CSV_MINOR, CSV_RELEASE).
#
# Gives the imported target LibCsv::LibCsv, LibCsv_FOUND and LibCsv_VERSION;
# the cache variables LibCsv_INCLUDE_DIR and LibCsv_LIBRARY name another
# libcsv when set.
find_path(LibCsv_INCLUDE_DIR csv.h DOC "The folder of libcsv's csv.h")
find_library(LibCsv_LIBRARY NAMES csv DOC "libcsv, the CSV parser")
mark_as_advanced(LibCsv_INCLUDE_DIR LibCsv_LIBRARY)

unset(LibCsv_VERSION)
if(LibCsv_INCLUDE_DIR AND EXISTS "${LibCsv_INCLUDE_DIR}/csv.h")
  foreach(part MAJOR MINOR RELEASE)
    file(STRINGS "${LibCsv_INCLUDE_DIR}/csv.h" line REGEX "^#define[ \t]+CSV_${part}[ \t]+[0-9]+")
    if(line MATCHES "CSV_${part}[ \t]+([0-9]+)")
      list(APPEND LibCsv_VERSION ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(JOIN LibCsv_VERSION . LibCsv_VERSION)
  unset(line)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LibCsv
  REQUIRED_VARS LibCsv_LIBRARY LibCsv_INCLUDE_DIR
  VERSION_VAR LibCsv_VERSION)

if(LibCsv_FOUND AND NOT TARGET LibCsv::LibCsv)
  add_library(LibCsv::LibCsv UNKNOWN IMPORTED)
  set_target_properties(LibCsv::LibCsv PROPERTIES
    IMPORTED_LOCATION "${LibCsv_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LibCsv_INCLUDE_DIR}")
endif()
