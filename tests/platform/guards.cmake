# A helper process for the tests of locks, guards and process start, and the
# code that drives it; process.cmake and updateme.cmake use them too.
add_executable(lock_holder lock_holder.cpp)
target_link_libraries(lock_holder PRIVATE patchbay_core)

add_library(pb_child_process STATIC ChildProcess.cpp)
target_include_directories(pb_child_process PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pb_child_process PUBLIC pb_compile_settings)
target_compile_definitions(pb_child_process PUBLIC PB_LOCK_HOLDER="$<TARGET_FILE:lock_holder>")
add_dependencies(pb_child_process lock_holder)

pb_add_test(guards_tests SOURCES GuardsTest.cpp LIBS pb_child_process)
