// The client's decoder of the update service's answer (GetUpdate2).
#include "FuzzSupport.h"

#include "service/AnswerReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pb::UpdateAnswer response;
    pb::readAnswer(pb::fuzz::text(data, size), response);
    // Only an answer with code "00" brings server data and packages.
    if (response.esitorichiesta.codiceesito != "00" &&
        (!response.TabellaUpdate.empty() || !response.ftpserver.ftpserver.empty() ||
         !response.ftpserver.DIRECTORYFILE.empty()))
        pb::fuzz::fail("rows or server data read for code '" + response.esitorichiesta.codiceesito +
                       "'");
    return 0;
}
