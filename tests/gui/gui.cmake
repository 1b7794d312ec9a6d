# The window, tray icon, alert window and timer, driven through the real
# TMainForm on the offscreen platform (GuiMain.cpp makes the QApplication);
# CaptionTest.cpp runs the program on an X server of its own (Xvfb).
find_package(Qt6 REQUIRED COMPONENTS Test)
pb_add_test(gui_tests
  SOURCES GuiMain.cpp WindowTest.cpp ScreenshotTest.cpp WindowE2ETest.cpp ProgramTest.cpp
          CaptionTest.cpp
  LIBS patchbay_shell pb_test_workstation Qt6::Test PkgConfig::XCB)
add_dependencies(gui_tests patchbay patchbay-server)
