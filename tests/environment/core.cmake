pb_add_test(environment_tests SOURCES SettingsTest.cpp PresenterTest.cpp)
