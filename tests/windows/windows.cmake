# The Windows build's tests, run under wine through CTest's cross-compiling
# emulator. They are the portable tests of the core and the Win32 backends' own
# (win32_tests). Left out here, as they exercise what only POSIX has: the
# registry folder store (registry_tests), the POSIX paths (paths_tests), flock
# locks and the socket guard (guards_tests), fork/exec (process_tests), and the
# tests that start the Linux tools or serve HTTP from the test process. The
# programs themselves are run under wine by the Linux build's wine_e2e_tests.
add_library(pb_test_support STATIC support/RecordingView.cpp support/TempDir.cpp)
target_include_directories(pb_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(pb_test_support PUBLIC patchbay_core GTest::gtest)

pb_add_test(versions_tests SOURCES discovery/VersionsTest.cpp)
pb_add_test(environment_tests SOURCES environment/SettingsTest.cpp environment/PresenterTest.cpp)
pb_add_test(command_line_tests SOURCES platform/CommandLineTest.cpp platform/IniTest.cpp)
pb_add_test(leggi_risposta_tests SOURCES service/LeggiRispostaTest.cpp LIBS pugixml::pugixml)
pb_add_test(sfx_ini_tests SOURCES install/SfxIniTest.cpp)
pb_add_test(win32_tests SOURCES windows/Win32BackendsTest.cpp LABELS windows)
target_compile_definitions(win32_tests PRIVATE PB_PROJECT_VERSION="${PROJECT_VERSION}")

# Driven from Linux by wine_e2e_tests: holds mutexes, writes the registry,
# reads version resources, stands for a program that UPDATEME.EXE replaces.
add_executable(wine_helper windows/wine_helper.cpp)
target_link_libraries(wine_helper PRIVATE patchbay_core)
patchbay_embed_version(wine_helper)

# The portable reader of the small HTML, and the native window's HTML control
# and alert window driven as real windows (a display: scripts/test-windows).
pb_add_test(html_text_tests SOURCES environment/HtmlTextTest.cpp)
pb_add_test(winshell_tests SOURCES windows/WinShellTest.cpp LIBS patchbay_winshell LABELS windows)

# Driven from Linux by wine_install_tests: reads the programs' manifests and the
# security of the installer's registry key and program folder.
add_executable(win_probe windows/win_probe.cpp)
target_link_libraries(win_probe PRIVATE pb_platform advapi32)
patchbay_embed_version(win_probe)

# Driven from Linux by wine_window_tests: finds PatchBay.exe's window, acts on
# it with messages and prints what it shows.
add_executable(window_driver windows/window_driver.cpp)
target_link_libraries(window_driver PRIVATE patchbay_winshell)

# PatchBay.exe in a newer version (the build number one higher), which the
# self-update test publishes as the program's package.
math(EXPR PATCHBAY_NEXT_TWEAK "${PROJECT_VERSION_TWEAK} + 1")
set(PATCHBAY_NEXT_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PATCHBAY_NEXT_TWEAK}")
function(patchbay_next_resource out)
  set(PROJECT_VERSION_TWEAK ${PATCHBAY_NEXT_TWEAK})
  set(PROJECT_VERSION ${PATCHBAY_NEXT_VERSION})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${out} @ONLY)
endfunction()
patchbay_next_resource(${CMAKE_CURRENT_BINARY_DIR}/next_version.rc)
add_executable(PatchBayNext WIN32 ${CMAKE_SOURCE_DIR}/src/winshell/main.cpp
                                  ${CMAKE_CURRENT_BINARY_DIR}/next_version.rc)
target_link_options(PatchBayNext PRIVATE -municode)
target_link_libraries(PatchBayNext PRIVATE patchbay_winshell)
patchbay_embed_manifest(PatchBayNext)
