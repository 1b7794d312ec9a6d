/*
 * Turns one non-waiting attempt at the program-wide named lock into a ProgramCheck. Acquired
 * admits the process and moves the lock into the check's guard, so the lock is held as long as the
 * guard lives. Busy is reported as Running, and Unusable passes the lock's reason through.
 */
#include "platform/InstanceGuard.h"

namespace pb::platform {

ProgramCheck acquireProgramGuard(const std::filesystem::path& lockDir) {
    ProgramCheck check;
    NamedLock::Attempt attempt = NamedLock::tryAcquire(lockDir, ProgramGuard::kName);
    switch (attempt.status) {
    case NamedLock::Status::Acquired:
        check.status = GuardStatus::Admitted;
        check.guard.emplace(std::move(*attempt.lock));
        break;
    case NamedLock::Status::Busy:
        check.status = GuardStatus::Running;
        break;
    case NamedLock::Status::Unusable:
        check.status = GuardStatus::Unusable;
        check.reason = std::move(attempt.reason);
        break;
    }
    return check;
}

} // namespace pb::platform
