# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads
# variant, g++-mingw-w64-x86-64-posix). Programs are linked statically, so that
# they run without the compiler's DLLs (unless NV_WINDOWS_SHARED is set), and
# are run under wine64 where CMake and CTest start them (test discovery, ctest).
#
# NV_WINDOWS_DEPS names the folder into which the libraries built for Windows
# were installed, NV_WINDOWS_QT the one of Qt built for Windows; find_package,
# find_library and pkg-config look there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${NV_MINGW}-windres)
set(CMAKE_AR ${NV_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${NV_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compiles read this file again; they need the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NV_WINDOWS_DEPS NV_WINDOWS_QT)
set(CMAKE_FIND_ROOT_PATH /usr/${NV_MINGW} ${NV_WINDOWS_DEPS} ${NV_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NV_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${NV_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# The Windows build of the whole program sets NV_WINDOWS_SHARED: it links against
# Qt's DLLs, which need the compiler's runtime as DLLs too, one copy for all.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NV_WINDOWS_SHARED)
if(NOT NV_WINDOWS_SHARED)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()

find_program(NV_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(NV_WINE64 wine64)
if(NV_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NV_WINE64})
endif()
