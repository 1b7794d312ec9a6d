pb_add_test(html_text_tests SOURCES HtmlTextTest.cpp)
