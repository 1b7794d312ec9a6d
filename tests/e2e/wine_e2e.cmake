# The Windows programs end to end under wine, driven from the Linux build
# against the Linux patchbay-server: registered when the Windows build's folder
# is given (scripts/test-windows does), with the CTest label "wine".
set(PATCHBAY_WIN64_BUILD "" CACHE PATH "Windows build folder whose programs wine_e2e_tests runs under wine")
if(PATCHBAY_WIN64_BUILD)
  find_package(ZLIB REQUIRED)
  pb_add_test(wine_e2e_tests
    SOURCES WineE2ETest.cpp WineWindowTest.cpp WineTools.cpp CtlRun.cpp
    LIBS pb_test_workstation nlohmann_json::nlohmann_json ZLIB::ZLIB
    LABELS wine)
  target_compile_definitions(wine_e2e_tests PRIVATE
    PB_WIN64_BUILD="${PATCHBAY_WIN64_BUILD}" PB_PROJECT_VERSION="${PROJECT_VERSION}")
  # PatchBay.exe's window (WineWindowTest.cpp) needs a display: scripts/test-windows gives one.
  add_dependencies(wine_e2e_tests patchbayctl patchbay-server)
endif()
