# The version of the programs, one number for all: four parts, as in 1.0.0.0.
# It reaches the version resources through the generated OzvikVersion.h in
# OZVIK_GENERATED_DIR.
set(OZVIK_VERSION "1.0.0.0" CACHE STRING "Version of the programs (four numbers, as in 1.0.0.0)")
if(NOT OZVIK_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "OZVIK_VERSION must be four numbers separated by dots, not '${OZVIK_VERSION}'")
endif()
string(REPLACE "." "," OZVIK_VERSION_NUMBERS "${OZVIK_VERSION}")
set(OZVIK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/OzvikVersion.h.in ${OZVIK_GENERATED_DIR}/OzvikVersion.h @ONLY)
