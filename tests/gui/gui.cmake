# The window, tray icon, alert window and timer, driven through the real
# TMainForm on the offscreen platform (GuiMain.cpp makes the QApplication).
find_package(Qt6 REQUIRED COMPONENTS Test)
pb_add_test(gui_tests
  SOURCES GuiMain.cpp WindowTest.cpp ../discovery/Workstation.cpp
  LIBS patchbay_shell pb_fixture Qt6::Test)
