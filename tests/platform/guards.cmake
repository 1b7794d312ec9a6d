# A helper process for the tests of locks, guards and process start, and the
# code that drives it; process.cmake and updateme.cmake use them too.
add_executable(lock_holder lock_holder.cpp)
target_link_libraries(lock_holder PRIVATE patchbay_core)

add_library(pb_lock_holder INTERFACE)
target_compile_definitions(pb_lock_holder INTERFACE PB_LOCK_HOLDER="$<TARGET_FILE:lock_holder>")
add_dependencies(pb_lock_holder lock_holder)

pb_add_test(guards_tests SOURCES GuardsTest.cpp LIBS pb_lock_holder)
