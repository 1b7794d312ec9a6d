pb_add_test(process_tests SOURCES ProcessTest.cpp CommandLineTest.cpp LIBS pb_lock_holder)
