#pragma once

// Named points between the steps of a change of files, where the fault tests
// stop the process as a power cut or a kill would. Only builds configured with
// PATCHBAY_FAULT_POINTS (test builds) contain them; in every other build a
// point is an empty inline function.
//
// PATCHBAY_FAULT_POINT=name ends the process at once (the system's kill: no
// destructors, no flushing) the first time the point name is passed;
// name:N at its N-th passage. Any other value, or none, changes nothing.

#ifdef PATCHBAY_FAULT_POINTS
namespace pb::platform {
void faultPoint(const char* name);
} // namespace pb::platform
#else
namespace pb::platform {
inline void faultPoint(const char*) {}
} // namespace pb::platform
#endif
