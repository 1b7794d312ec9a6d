// patchbay-server's catalogue (catalog.ini) and the answers built from it.
#include "FuzzSupport.h"

#include "Catalog.h"

#include "service/AnswerReader.h"

#include <set>
#include <sstream>
#include <stdexcept>

using namespace pbserver;

namespace {

// True when every character is an ASCII letter or digit, and also for an empty code. Only such
// codes must come back unchanged from the answer document.
bool plainCode(const std::string& code) {
    for (const char c : code)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(pb::fuzz::text(data, size));
    Catalog catalog;
    try {
        catalog = Catalog::parse(in);
    } catch (const std::runtime_error&) {
        return 0; // a malformed catalogue is refused as a whole
    }
    // The set keeps each module name once, however many packages list it.
    std::set<std::string> modules;
    for (const auto& p : catalog.packages())
        modules.insert(p.module);
    int asked = 0;
    for (const auto& module : modules) {
        // At most eight modules are decided per input; the ninth increment ends the loop.
        if (++asked > 8)
            break;
        // The download tree is missing: sizes not given read as 0.
        const Offer offer = decide(catalog, pb::fuzz::scratch() / "none", module, "0.0", "0", "0");
        const std::string document = answerDocument(offer);
        pb::UpdateAnswer decoded;
        pb::readAnswer(document, decoded);
        // The offer is written as an answer document and read back with the client's decoder,
        // which must see the same code.
        if (plainCode(offer.code) && decoded.esitorichiesta.codiceesito != offer.code)
            pb::fuzz::fail("code '" + offer.code + "' decoded as '" +
                           decoded.esitorichiesta.codiceesito + "'");
        // Only an answer with code "00" carries packages, so the counts are compared only then.
        if (offer.code == "00" && decoded.TabellaUpdate.size() != offer.packages.size())
            pb::fuzz::fail(std::to_string(offer.packages.size()) + " packages decoded as " +
                           std::to_string(decoded.TabellaUpdate.size()));
    }
    return 0;
}
