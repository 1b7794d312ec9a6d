#pragma once

#include <string>

namespace pb {

namespace platform {
class Registry;
}

// The report on the workstation sent with each question about a module: INI
// form, sections [InformazioneModulo], [InformazioneCentroRevisione] (from the
// module's table CONFIGURAZIONE) and one section per instrument kind (from
// APPARECCHIATURE), every line ended by CR LF. Tables are read as they stand:
// a date stored as text (yyyy-mm-dd) comes out unchanged. Throws (pb::Error)
// when a table exists but cannot be opened or lacks a field.
std::string moduleReport(platform::Registry& registry, const std::string& MODULO);

} // namespace pb
