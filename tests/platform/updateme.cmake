pb_add_test(updateme_tests SOURCES UpdatemeTest.cpp LIBS pb_lock_holder)
add_dependencies(updateme_tests updateme)
