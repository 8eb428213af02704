#pragma once
// One Ozvik at a time works on an installation's updates: the start's
// recovery of an engine update and clean-up of earlier program updates, and
// each download with its unpacking, swap or installer start. Two instances
// (a second start, or another user's Ozvik on the same machine) would
// otherwise remove or move each other's files in the middle of an update.
//
// The lock is a mutex in the global namespace, so the users of all sessions
// meet in it, named from the program folder, so two installations never share
// one:
//
//   Global\Ozvik.Update.<64-bit FNV-1a of the upper-cased program folder, in hex>
//
// It is made owned by the Administrators group and opened to administrators
// and the system alone: a standard user's process can neither take a lock an
// administrator made nor make one that an administrator would take for
// Ozvik's (its owner would be that user). A name taken by such a process
// (squatted) is reported, and the run makes no update; a process without
// administrator rights takes no lock at all, since the program folder's rights
// keep it from changing the installation.
#include "Handles.h"

#include <string>

class UpdateLock {
public:
    enum class State {
        Held, // this thread holds the lock until the object goes
        Unprivileged, // no administrator: no lock taken, none needed
        Elsewhere, // another instance holds it
        Squatted, // the name is another's: refused, or made by a process that is no administrator
        Failed, // the system refused the mutex for another reason
    };

    // Takes the lock of the installation in the program folder if it is
    // free (never waits).
    static UpdateLock Take(const std::string& programFolder);

    UpdateLock(UpdateLock&&) noexcept = default;
    UpdateLock& operator=(UpdateLock&&) = delete;

    // This process may go on with update work: it holds the lock, or it
    // cannot change the installation anyway.
    bool Granted() const { return m_state == State::Held || m_state == State::Unprivileged; }
    State Status() const { return m_state; }
    // Of a lock not granted, why and what follows, for the log.
    const std::string& Why() const { return m_why; }

private:
    UpdateLock(State state, std::string why)
        : m_state(state)
        , m_why(std::move(why))
    { }

    State m_state;
    std::string m_why;
    KernelHandle m_mutex; // released (below) before it closes
    MutexOwnership m_ownership;
};

// The lock's name for the program folder.
std::string UpdateLockName(const std::string& programFolder);
