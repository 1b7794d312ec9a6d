pb_add_test(updateme_tests SOURCES UpdatemeTest.cpp LIBS pb_child_process)
add_dependencies(updateme_tests updateme)
