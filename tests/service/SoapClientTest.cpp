/*
 * Drives SoapServiceClient over real HTTP against a local FixtureServer and checks both
 * directions: the exact request bytes it sends for an operation, how it unwraps the return element
 * of an answer, and how each kind of broken service becomes a ServiceError within a time bound.
 * Helpers build canned answers and make one GetUpdate2 call through a fresh CurlHttpClient with a
 * short receive time-out, so stalled fixtures fail fast. Two parameterised suites list answer
 * shapes and failure shapes as data. The last two tests call the static resultOf directly on
 * envelopes built by the soap helpers, with no server at all.
 */
#include "service/SoapServiceClient.h"

#include "service/SoapEnvelope.h"

#include "FixtureServer.h"
#include "transport/CurlHttpClient.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace pb {
namespace {

using Clock = std::chrono::steady_clock;
// Short so that the stall cases end quickly; the failure test uses it as the lower bound for those
// cases and adds 10 s for the upper bound.
constexpr long kReceiveTimeoutMs = 1500;
// The path the client must post to, whatever base URL it gets; the fixture routes on it, so a
// request to any other path gets 404.
constexpr const char* kEndpoint = "/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate";

// Only the receive time-out changes; every other option keeps the client's default.
CurlHttpClient::Options testOptions() {
    CurlHttpClient::Options o;
    o.receiveTimeoutMs = kReceiveTimeoutMs;
    return o;
}

// Wraps a return element in a successful GetUpdate2 answer; the element is spliced in raw, so
// callers pass it already escaped or inside CDATA.
std::string answerWith(const std::string& returnElement) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<soap:Body><m:GetUpdate2Response xmlns:m=\"urn:ServiceUpdateIntf-IServiceUpdate\">" +
           returnElement + "</m:GetUpdate2Response></soap:Body></soap:Envelope>";
}

// Builds a fault envelope with a Server faultcode; text is inserted without escaping, so it must
// hold no markup.
std::string fault(const std::string& text) {
    return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
           "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>" +
           text + "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Each call builds its own transport and client, so no connection state carries over between
// tests. Only informazione varies; the other six arguments are fixed and appear verbatim in the
// expected body of the first test.
std::string callGetUpdate2(const std::string& serviceUrl, const std::string& informazione = "") {
    CurlHttpClient http(testOptions());
    SoapServiceClient client(http, serviceUrl);
    return client.GetUpdate2(informazione, "01234567890", "", "KORDAX", "5.1", "0", "0");
}

TEST(SoapServiceClient, SendsTheRequestExactlyAsTheServiceExpectsIt) {
    test::FixtureServer server;
    server.answer(kEndpoint, 200, answerWith("<return xsi:type=\"xsd:string\">x</return>"));
    // Holds each kind of character the encoder treats specially: ampersand and angle brackets, CR
    // LF line ends, double quotes and a non-ASCII letter.
    const std::string informazione = "Riga 1: A & B <C>\r\nRiga 2: \"già\"\r\n";

    // The base URL ends in a slash, yet the path checked below must still be the endpoint with no
    // doubled slash.
    EXPECT_EQ(callGetUpdate2(server.url() + "/", informazione), "x");

    const auto requests = server.requests();
    // Exactly one request: the client must not retry or send anything before the real call.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kEndpoint);
    // The action value is quoted inside the header and joins the interface namespace and the
    // operation with #.
    EXPECT_EQ(r.header("SOAPAction"), "\"urn:ServiceUpdateIntf-IServiceUpdate#GetUpdate2\"");
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=\"utf-8\"");
    // In the expected body & < > become entities, CR becomes &#13; while LF stays raw, double
    // quotes stay as they are, and the empty CODICEIMPRESA is self-closed.
    EXPECT_EQ(r.body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<SOAP-ENV:Body "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<NS1:GetUpdate2 xmlns:NS1=\"urn:ServiceUpdateIntf-IServiceUpdate\">"
              "<INFORMAZIONE xsi:type=\"xsd:string\">Riga 1: A &amp; B &lt;C&gt;&#13;\n"
              "Riga 2: \"già\"&#13;\n</INFORMAZIONE>"
              "<PARTIVA xsi:type=\"xsd:string\">01234567890</PARTIVA>"
              "<CODICEIMPRESA xsi:type=\"xsd:string\"/>"
              "<TIPOPROG xsi:type=\"xsd:string\">KORDAX</TIPOPROG>"
              "<VERSIONE xsi:type=\"xsd:string\">5.1</VERSIONE>"
              "<RELEASE xsi:type=\"xsd:string\">0</RELEASE>"
              "<BUILD xsi:type=\"xsd:string\">0</BUILD>"
              "</NS1:GetUpdate2></SOAP-ENV:Body></SOAP-ENV:Envelope>");

    // A conforming parser on the other side gets the CR LF line ends back.
    pugi::xml_document doc;
    // The walk goes by position: Envelope, then Body, then the operation element, and finally
    // INFORMAZIONE by name.
    ASSERT_TRUE(doc.load_string(r.body.c_str()));
    // A literal CR LF would be folded to LF by XML line-end normalisation; sending CR as a
    // character reference lets the decoded text equal the original byte for byte.
    EXPECT_EQ(
        std::string(
            doc.document_element().first_child().first_child().child("INFORMAZIONE").child_value()),
        informazione);
}

// This answer uses another envelope prefix and a response element with no namespace, so the client
// has to accept both.
TEST(SoapServiceClient, OtherOperationsCarryTheirOwnActionAndTypes) {
    test::FixtureServer server;
    server.answer(kEndpoint, 200,
                  "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
                  "<SetAggtableResponse><return>ok</return></SetAggtableResponse></e:Body>"
                  "</e:Envelope>");
    CurlHttpClient http(testOptions());
    // No trailing slash here, unlike the first test.
    SoapServiceClient client(http, server.url());
    EXPECT_EQ(client.SetAggtable("D", "5.1", "A.UPD", "KORDAX", 5.1, 2048, -3), "ok");
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.header("SOAPAction"), "\"urn:ServiceUpdateIntf-IServiceUpdate#SetAggtable\"");
    // Numeric arguments are typed from their C++ type: the double as xsd:double, printed as 5.1
    // with no extra digits, and both ints as xsd:int, with -3 keeping its sign.
    EXPECT_NE(r.body.find("<VER xsi:type=\"xsd:double\">5.1</VER>"
                          "<DIMENSIONE xsi:type=\"xsd:int\">2048</DIMENSIONE>"
                          "<BUILD xsi:type=\"xsd:int\">-3</BUILD>"),
              std::string::npos)
        << r.body;
}

// One row of the answer table: title names the case, returnElement goes inside the response,
// expected is what GetUpdate2 must return.
struct Answer {
    const char* title;
    std::string returnElement;
    std::string expected;
};

// Lets gtest print a failing row by its title instead of dumping the struct's bytes.
void PrintTo(const Answer& a, std::ostream* os) {
    *os << a.title;
}

class SoapResult : public testing::TestWithParam<Answer> {};

TEST_P(SoapResult, IsTheUnescapedTextOfReturn) {
    test::FixtureServer server;
    server.answer(kEndpoint, 200, answerWith(GetParam().returnElement));
    EXPECT_EQ(callGetUpdate2(server.url()), GetParam().expected);
}

// escaped_document decodes one level only, so &amp;amp; on the wire comes back as &amp;. CDATA is
// returned as its text, both empty forms give an empty string, and whitespace is not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Answers, SoapResult,
    testing::Values(
        Answer{"escaped_document",
               "<return xsi:type=\"xsd:string\">&lt;?xml version=\"1.0\"?&gt;&lt;r&gt;&lt;"
               "codiceesito&gt;00&lt;/codiceesito&gt;&lt;d&gt;A &amp;amp; B è&lt;/d&gt;&lt;/"
               "r&gt;</return>",
               "<?xml version=\"1.0\"?><r><codiceesito>00</codiceesito><d>A &amp; B è</d></r>"},
        Answer{"cdata", "<return><![CDATA[<r>1</r>]]></return>", "<r>1</r>"},
        Answer{"empty_element", "<return xsi:type=\"xsd:string\"></return>", ""},
        Answer{"self_closed", "<return xsi:type=\"xsd:string\"/>", ""},
        Answer{"blank_kept", "<return>  </return>", "  "}),
    [](const auto& info) { return std::string(info.param.title); });

// How a failing service behaves at the fixture.
struct Failure {
    const char* title;
    std::function<void(test::FixtureServer&)> arrange;
    // Connect to a port where nothing listens instead of to the fixture.
    bool refused = false;
    // Also require the call to take at least the receive time-out.
    bool waitsForTimeout = false;
    // Substring the error message must contain; the empty default matches any message, since
    // finding an empty string returns 0.
    const char* inMessage = "";
};

void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.title;
}

class SoapFailure : public testing::TestWithParam<Failure> {};

TEST_P(SoapFailure, FailsTheCallWithinItsBound) {
    test::FixtureServer server;
    GetParam().arrange(server);
    // Refused rows still build the fixture, but the call goes to refusedPort, so the fixture sees
    // nothing.
    const std::string url = GetParam().refused
                                ? "http://127.0.0.1:" + std::to_string(server.refusedPort())
                                : server.url();
    const auto start = Clock::now();
    try {
        callGetUpdate2(url);
        // Reached only when the call returns; any exception other than ServiceError escapes, and
        // gtest reports it as a failure.
        FAIL() << "the call succeeded";
    } catch (const ServiceError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().inMessage), std::string::npos) << e.what();
    }
    const auto elapsed = Clock::now() - start;
    if (GetParam().waitsForTimeout) {
        EXPECT_GE(elapsed, std::chrono::milliseconds(kReceiveTimeoutMs));
    }
    // Bounded: the connect time-out or the receive time-out, with room for a slow machine.
    EXPECT_LT(elapsed, std::chrono::milliseconds(kReceiveTimeoutMs + 10000));
}

// status_404 routes a different path, so the fixture does not know the endpoint and answers 404
// with an empty body. The fault rows show that a fault wins over both status 500 and status 200.
// The stall rows hold the answer until the fixture ends, and truncated_body announces 4000 bytes
// but closes after the head.
INSTANTIATE_TEST_SUITE_P(
    Failures, SoapFailure,
    testing::Values(
        Failure{"status_404", [](auto& s) { s.answer("/other", 200, ""); }, false, false,
                "HTTP status 404"},
        Failure{"status_500_without_envelope",
                [](auto& s) { s.answer(kEndpoint, 500, "Internal error", "text/plain"); }, false,
                false, "HTTP status 500"},
        Failure{"soap_fault",
                [](auto& s) { s.answer(kEndpoint, 500, fault("Modulo sconosciuto")); }, false,
                false, "Modulo sconosciuto"},
        Failure{"soap_fault_with_status_200",
                [](auto& s) { s.answer(kEndpoint, 200, fault("Errore interno")); }, false, false,
                "Errore interno"},
        Failure{"not_xml",
                [](auto& s) { s.answer(kEndpoint, 200, "Servizio non disponibile", "text/plain"); },
                false, false, "no SOAP envelope"},
        Failure{"xml_but_no_envelope",
                [](auto& s) { s.answer(kEndpoint, 200, "<r><codiceesito>00</codiceesito></r>"); },
                false, false, "no SOAP envelope"},
        Failure{"envelope_without_response",
                [](auto& s) {
                    s.answer(kEndpoint, 200,
                             "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                             "<e:Body><Other/></e:Body></e:Envelope>");
                },
                false, false, "GetUpdate2Response"},
        Failure{"stall_before_answer", [](auto& s) { s.stallBeforeAnswer(kEndpoint); }, false, true,
                "receive time-out"},
        Failure{"stall_mid_body",
                [](auto& s) { s.stallMidBody(kEndpoint, "<?xml version=\"1.0\"?><soap:", 4000); },
                false, true, "receive time-out"},
        Failure{"truncated_body",
                [](auto& s) { s.truncate(kEndpoint, "<?xml version=\"1.0\"?><soap:", 4000); },
                false, false, "shorter"},
        Failure{"connection_refused", [](auto&) {}, true, false, ""}),
    [](const auto& info) { return std::string(info.param.title); });

} // namespace
// The answers the reference server and the test fixtures write come back
// whole through the client's reading: line ends, markup characters, control
// characters and non-ASCII text alike.
TEST(SoapEnvelope, AnswerTextSurvivesTheRoundTrip) {
    // Covers the empty string, characters that need entities, CR LF line ends, control characters
    // and UTF-8 bytes above ASCII.
    const std::string texts[] = {"", "<AGGIORNAMENTI><a>1 & 2</a></AGGIORNAMENTI>",
                                 "line one\r\nline two\r\n", "tab\there, bell\a, escape\x1b",
                                 "caff\xC3\xA8 \"quoted\" 'single'"};
    for (const auto& text : texts) {
        const std::string answer =
            soap::responseEnvelope("GetUpdate2", IServiceUpdate::kNamespace, text);
        // resultOf parses the text without any network round trip; streaming the envelope into the
        // failure message shows what was sent when the text does not come back.
        EXPECT_EQ(SoapServiceClient::resultOf("GetUpdate2", 200, answer), text) << answer;
    }
}

TEST(SoapEnvelope, FaultIsReportedWithItsCodeAndText) {
    const std::string answer = soap::faultEnvelope("SOAP-ENV:Client", "bad <request> & more");
    try {
        SoapServiceClient::resultOf("GetUpdate2", 500, answer);
        FAIL() << "a fault must fail the call";
    } catch (const ServiceError& e) {
        // The message joins faultcode and faultstring with ": " after a fixed prefix, and the
        // faultstring arrives unescaped.
        EXPECT_STREQ(e.what(), "SOAP Fault: SOAP-ENV:Client: bad <request> & more");
    }
}

} // namespace pb
