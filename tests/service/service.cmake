pb_add_test(service_tests SOURCES LeggiRispostaTest.cpp SoapClientTest.cpp ReferenceServerTest.cpp
            LIBS pugixml::pugixml)
# The reference server runs as a real process in these tests.
add_dependencies(service_tests patchbay-server)
