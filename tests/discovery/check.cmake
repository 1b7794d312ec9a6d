pb_add_test(check_tests
  SOURCES CheckTest.cpp ListActionsTest.cpp Workstation.cpp
  LIBS pb_fixture)
