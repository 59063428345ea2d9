# Where an installed program puts its files, and the Debian package built from
# them with CPack (scripts/package).
include(GNUInstallDirs)

# Installing needs only the program, not the tests, tools and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(NV_APP_ID org.norvakel.MergeTool)
install(TARGETS Norvakel_mergeTool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program's modules, where it looks for them from its own folder
# (src/platform/programModule.h).
install(TARGETS norvakel_windows norvakel_desktop LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/norvakel-mergetool)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/${NV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/${NV_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${NV_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/${size}x${size}/apps/${NV_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvakel-mergetool)
set(CPACK_PACKAGE_VENDOR "Norvakel")
set(CPACK_PACKAGE_CONTACT "Norvakel <support@norvakel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Datenmengen der Suchtberatung zusammenführen und auswerten")
set(CPACK_PACKAGE_DESCRIPTION
    "Führt Datenmengen (kernDat.txt, betrDat.txt, diagDat.txt) von Suchtberatungsstellen zusammen\nund gibt eine Datenmenge als Arbeitsmappe (.xlsx) aus, im Fenster oder auf der Befehlszeile.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program links come from dpkg-shlibdeps; what it
# loads or starts at run time cannot be read off the binary: Qt's platform
# plugins, the German texts of Qt's dialogs, the fonts the windows are laid out
# for and the desktop's opener for finished workbooks.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-liberation2, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
