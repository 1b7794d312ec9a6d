pb_add_test(tables_tests
  SOURCES TableTest.cpp AggTableTest.cpp ModuleDataTest.cpp ModuleInfoTest.cpp
  LIBS pb_fixture PkgConfig::SQLCIPHER)
# Tables made by hand with SQL, and a second process that writes and reads AggTable.
target_compile_definitions(tables_tests PRIVATE SQLITE_HAS_CODEC
                           PB_FIXTURE_EXE="$<TARGET_FILE:patchbay-fixture>")
add_dependencies(tables_tests patchbay-fixture)
