# SPDX-License-Identifier: MIT
# zorvek32 was once versioned by GetVersionZORVEK's single number (321 for
# 3.2.1).  A request in that form (a single number of three digits, no
# range) is read as the version it stands for, so find_package(zorvek32 321)
# still finds 3.2.1, and 322 asks for 3.2.2.  The rule below this part is
# CMake's own SameMajorVersion check.
if(NOT PACKAGE_FIND_VERSION_RANGE AND PACKAGE_FIND_VERSION MATCHES "^([1-9])([0-9])([0-9])$")
  set(PACKAGE_FIND_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(PACKAGE_FIND_VERSION_MINOR ${CMAKE_MATCH_2})
  set(PACKAGE_FIND_VERSION_PATCH ${CMAKE_MATCH_3})
  set(PACKAGE_FIND_VERSION_TWEAK 0)
  set(PACKAGE_FIND_VERSION_COUNT 3)
  set(PACKAGE_FIND_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
endif()
