pb_add_test(ini_tests SOURCES IniTest.cpp)
