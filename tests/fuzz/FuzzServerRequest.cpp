// patchbay-server's reader of a GetUpdate2 request, and the answer it builds.
#include "FuzzSupport.h"

#include "Catalog.h"
#include "Soap.h"

#include "service/AnswerReader.h"

using namespace pbserver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::map<std::string, std::string> params;
    try {
        params = parseGetUpdate2(pb::fuzz::text(data, size));
    } catch (const BadRequest& e) {
        (void)faultEnvelope("SOAP-ENV:Client", e.what());
        return 0;
    }
    // Asked of an empty catalogue, any module has no update.
    const Offer offer = decide(Catalog{}, pb::fuzz::scratch(), params["TIPOPROG"],
                               params["VERSIONE"], params["RELEASE"], params["BUILD"]);
    const std::string document = answerDocument(offer);
    (void)responseEnvelope("GetUpdate2", document);
    pb::UpdateAnswer decoded;
    pb::readAnswer(document, decoded);
    if (decoded.esitorichiesta.codiceesito != "01")
        pb::fuzz::fail("an empty catalogue answered '" + decoded.esitorichiesta.codiceesito + "'");
    return 0;
}
