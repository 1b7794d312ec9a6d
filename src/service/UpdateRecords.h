#pragma once

#include <string>
#include <vector>

namespace pb {

// Outcome of a request to the update service.
struct RequestOutcome {
    std::string codiceesito;      // "00", "01", "10", anything else is an error
    std::string descrizioneesito; // not shown
};

struct Tftpserver {
    std::string ftpserver, username, password, DIRECTORYFILE;
};

// One update file offered by the service; numbers are held as text.
struct UpdateFile {
    std::string directoryfile;   // folder below /DOWNLOAD/
    std::string descrizionefile; // shown while it downloads
    std::string nomefile;        // package file name
    std::string dimensionefile;
    std::string versionefile; // e.g. "5.1"
    std::string Release;      // may be empty
    std::string build;
    std::string programma; // never filled
};

using UpdateFiles = std::vector<UpdateFile>;

// The decoded answer of GetUpdate2.
struct UpdateAnswer {
    RequestOutcome esitorichiesta;
    Tftpserver ftpserver;
    UpdateFiles TabellaUpdate;
};

} // namespace pb
