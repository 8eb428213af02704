# The shipped programs: 32-bit Windows, built with MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# The instruction set of the Pentium Pro and its successors, scheduled for
# today's processors (the compiler's own defaults, said here, so that the
# host-i686 preset can build the same code for benchmarks: -march=i686 alone
# would schedule for the Pentium Pro).
set(CMAKE_C_FLAGS_INIT "-march=i686 -mtune=generic")
set(CMAKE_CXX_FLAGS_INIT "-march=i686 -mtune=generic")
