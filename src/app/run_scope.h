#pragma once

// Whose run this is, chosen once at the program's start and handed down the road: a user's own
// (copies of theirs, their own open apps, folders opened as theirs), or the superuser's for the
// whole Mac (the system's copies, every user's open apps, named when one is in the way, install
// folders opened only when nobody else can change them).
namespace morvane {

struct RunScope {
    enum class Whose { User, System } whose = Whose::User;
    // The superuser's run, done by its worker: an account without privileges, started by the
    // privileged part, which reads the system's folders as ever but keeps a cache of its own and
    // asks the privileged part for everything it may not write itself.
    bool by_worker = false;

    static RunScope user() { return {}; }
    static RunScope system() { return {Whose::System}; }
    static RunScope system_by_worker() { return {Whose::System, true}; }
    bool for_the_system() const { return whose == Whose::System; }
    bool operator==(const RunScope&) const = default;
};

} // namespace morvane
