# The window, tray icon, alert window and timer, driven through the real
# TMainForm on the offscreen platform (GuiMain.cpp makes the QApplication).
find_package(Qt6 REQUIRED COMPONENTS Test)
pb_add_test(gui_tests
  SOURCES GuiMain.cpp WindowTest.cpp ScreenshotTest.cpp WindowE2ETest.cpp ProgramTest.cpp
  LIBS patchbay_shell pb_test_workstation Qt6::Test)
add_dependencies(gui_tests patchbay patchbay-server)
