# The Windows programs' manifests and PatchBaySetup.exe under wine (the installer
# in a fresh wine prefix of its own), with the CTest label "wine"; registered
# when the Windows build's folder is given, as wine_e2e_tests.
if(PATCHBAY_WIN64_BUILD)
  pb_add_test(wine_install_tests
    SOURCES WineInstallTest.cpp CtlRun.cpp
    LIBS pugixml::pugixml
    LABELS wine)
  target_compile_definitions(wine_install_tests PRIVATE
    PB_WIN64_BUILD="${PATCHBAY_WIN64_BUILD}" PB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
