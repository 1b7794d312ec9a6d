# The check and the downloads through a real proxy program (tinyproxy) on
# 127.0.0.1, for http and https (certificates made by the openssl command).
pb_add_test(proxy_tests
  SOURCES ProxyTest.cpp Tools.cpp ../discovery/Workstation.cpp
  LIBS pb_fixture)
add_dependencies(proxy_tests patchbay-server)
