# The Windows build of the whole program, packed by CPack as a zip
# (scripts/windows-release): Norvakel_mergeTool-<version>-windows-x64.zip holds
# the folder Norvakel_mergeTool with
#   Norvakel_mergeTool.exe, Norvakel_mergeTool.com   the program (windows; console)
#   norvakel_windows.dll, norvakel_desktop.dll
#                             the program's modules: the windows; what the
#                             command line learns through Qt Core
#   *.dll                     every DLL they and the plugins load that is not
#                             Windows' own: Qt's and the compiler's runtime
#   plugins/platforms/        Qt's Windows platform plugin
#   plugins/styles/           Qt's Windows styles
#   translations/qtbase_de.qm Qt's German texts
#   qt.conf                   tells Qt to find both beside the program
#   Lizenzen/                 the licences of what the zip carries besides the program
# everything stripped of its debugging symbols, and the binaries signed when a
# certificate is given (cmake/signWindows.cmake).
#
# Which DLLs the program needs is read off the binaries at packing time
# (install(RUNTIME_DEPENDENCY_SET)); one that cannot be found fails the packing.
# Windows' own DLLs are found, and left out, in NV_WINDOWS_SYSTEM_DLLS: when
# cross-building, the system32 folder of a wine prefix.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(NV_ZIP_FOLDER Norvakel_mergeTool)
set(NV_WINDOWS_SYSTEM_DLLS "$ENV{WINEPREFIX}/drive_c/windows/system32" CACHE PATH
    "A folder holding Windows' own DLLs (a wine prefix's system32), to tell them from those the zip must carry")

# The program and its modules, with the DLLs they link.
install(TARGETS Norvakel_mergeTool Norvakel_mergeTool_console norvakel_windows norvakel_desktop
        RUNTIME_DEPENDENCY_SET nv_windows_dlls
        RUNTIME DESTINATION ${NV_ZIP_FOLDER}
        LIBRARY DESTINATION ${NV_ZIP_FOLDER})
# The plugins are Qt's files: the Windows platform plugin and every style,
# named as targets so that the DLLs they link are looked for as well.
set(nv_qt_plugins ${NV_WINDOWS_QT}/plugins)
file(GLOB nv_styles ${nv_qt_plugins}/styles/*.dll)
foreach(plugin ${nv_qt_plugins}/platforms/qwindows.dll ${nv_styles})
  if(NOT EXISTS ${plugin})
    message(FATAL_ERROR "Qt's plugin ${plugin} is missing; NV_WINDOWS_QT names the Qt built for Windows")
  endif()
  get_filename_component(name ${plugin} NAME_WE)
  get_filename_component(type ${plugin} DIRECTORY)
  get_filename_component(type ${type} NAME)
  add_library(nv_plugin_${name} MODULE IMPORTED)
  set_target_properties(nv_plugin_${name} PROPERTIES IMPORTED_LOCATION ${plugin})
  install(IMPORTED_RUNTIME_ARTIFACTS nv_plugin_${name}
          RUNTIME_DEPENDENCY_SET nv_windows_dlls
          LIBRARY DESTINATION ${NV_ZIP_FOLDER}/plugins/${type})
endforeach()

# The DLLs are Windows files whatever system packs them: read with the
# cross-compiler's objdump, looked for in Qt's and the compiler's folders.
set(nv_dll_folders $<TARGET_FILE_DIR:Qt6::Core>)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${found}")
    get_filename_component(folder "${found}" DIRECTORY)
    get_filename_component(folder "${folder}" REALPATH)
    list(APPEND nv_dll_folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES nv_dll_folders)
# CMake looks for a DLL by its name in lower case, which a case-sensitive file
# system does not find as Qt6Core.dll: a folder of links in lower case leads
# to such DLLs. The install copies each as itself and makes a link beside it,
# which goes again below.
set(nv_dll_links ${PROJECT_BINARY_DIR}/dll-names)
install(CODE "
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  if(NOT IS_DIRECTORY \"${NV_WINDOWS_SYSTEM_DLLS}\")
    message(FATAL_ERROR \"Windows' own DLLs are not in '${NV_WINDOWS_SYSTEM_DLLS}': \"
                        \"set NV_WINDOWS_SYSTEM_DLLS to a wine prefix's system32 folder\")
  endif()
  file(REMOVE_RECURSE \"${nv_dll_links}\")
  file(MAKE_DIRECTORY \"${nv_dll_links}\")
  foreach(folder ${nv_dll_folders})
    file(GLOB dlls \"\${folder}/*.dll\")
    foreach(dll IN LISTS dlls)
      get_filename_component(name \"\${dll}\" NAME)
      string(TOLOWER \"\${name}\" lower)
      if(NOT name STREQUAL lower)
        file(CREATE_LINK \"\${dll}\" \"${nv_dll_links}/\${lower}\" SYMBOLIC)
      endif()
    endforeach()
  endforeach()")
install(RUNTIME_DEPENDENCY_SET nv_windows_dlls
        DESTINATION ${NV_ZIP_FOLDER}
        DIRECTORIES ${nv_dll_folders} ${nv_dll_links} ${NV_WINDOWS_SYSTEM_DLLS}
        PRE_EXCLUDE_REGEXES [[^api-ms-.*]] [[^ext-ms-.*]]
        POST_EXCLUDE_REGEXES [[.*[Ss]ystem32/.*]])
install(CODE "
  file(GLOB dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${NV_ZIP_FOLDER}/*.dll\")
  foreach(dll IN LISTS dlls)
    if(IS_SYMLINK \"\${dll}\")
      file(REMOVE \"\${dll}\")
    endif()
  endforeach()")

# Qt's German texts, and where Qt finds them and its plugins.
find_file(NV_QTBASE_DE qtbase_de.qm HINTS ${QT_HOST_PATH}/share/qt6/translations /usr/share/qt6/translations
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
install(FILES ${NV_QTBASE_DE} DESTINATION ${NV_ZIP_FOLDER}/translations)
file(WRITE ${PROJECT_BINARY_DIR}/qt.conf "[Paths]\nPrefix = .\nPlugins = plugins\nTranslations = translations\n")
install(FILES ${PROJECT_BINARY_DIR}/qt.conf DESTINATION ${NV_ZIP_FOLDER})

# The licences: Qt's (gathered into NV_WINDOWS_QT/licenses when it was built),
# the compiler's runtime's and those of the libraries linked into the program.
install(DIRECTORY ${NV_WINDOWS_QT}/licenses/ DESTINATION ${NV_ZIP_FOLDER}/Lizenzen/Qt)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright
        DESTINATION ${NV_ZIP_FOLDER}/Lizenzen/mingw-w64 RENAME gcc-copyright)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright
        DESTINATION ${NV_ZIP_FOLDER}/Lizenzen/mingw-w64 RENAME mingw-w64-copyright)
foreach(lib zlib libdeflate)
  file(GLOB copyright ${NV_WINDOWS_DEPS}/apt/src/${lib}-*/debian/copyright)
  if(NOT copyright)
    message(FATAL_ERROR "The licence of ${lib} is missing: no ${NV_WINDOWS_DEPS}/apt/src/${lib}-*/debian/copyright")
  endif()
  install(FILES ${copyright} DESTINATION ${NV_ZIP_FOLDER}/Lizenzen RENAME ${lib}-copyright)
endforeach()

# Without their debugging symbols the DLLs and programs take a third of the room.
install(CODE "
  file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${NV_ZIP_FOLDER}/*.dll\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${NV_ZIP_FOLDER}/*.exe\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${NV_ZIP_FOLDER}/*.com\")
  foreach(binary IN LISTS binaries)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Norvakel_mergeTool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Norvakel_mergeTool-${PROJECT_VERSION}-windows-x64)
# The zip's top folder is the install rules' own NV_ZIP_FOLDER.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Signed after stripping, when a certificate is given.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/signWindows.cmake)
set(CPACK_NV_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
