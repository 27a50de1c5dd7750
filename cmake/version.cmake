# SPDX-License-Identifier: MIT
# The version numbers that follow from project(VERSION): ZORVEK_VERSION_NUMBER
# is what GetVersionZORVEK returns (3.2.1 -> 321), and include/zorvek32.h,
# which defines it as ZORVEK_VERSION for callers, must agree.
if(PROJECT_VERSION_MINOR GREATER 9 OR PROJECT_VERSION_PATCH GREATER 9)
  message(FATAL_ERROR "GetVersionZORVEK's single number holds one digit each for minor and patch; ${PROJECT_VERSION} does not fit")
endif()
math(EXPR ZORVEK_VERSION_NUMBER
  "${PROJECT_VERSION_MAJOR} * 100 + ${PROJECT_VERSION_MINOR} * 10 + ${PROJECT_VERSION_PATCH}")

file(STRINGS "${PROJECT_SOURCE_DIR}/include/zorvek32.h" version_line
  REGEX "^#define ZORVEK_VERSION [0-9]+$")
if(NOT version_line STREQUAL "#define ZORVEK_VERSION ${ZORVEK_VERSION_NUMBER}")
  message(FATAL_ERROR "include/zorvek32.h says '${version_line}', but project() says ${PROJECT_VERSION}: "
                      "set ZORVEK_VERSION to ${ZORVEK_VERSION_NUMBER} there")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/include/zorvek32.h")
