/*
 * Decides whether this process may do update work, by means of a named kernel mutex. Take tests
 * for administrator rights, derives the name from the program folder, creates or opens the mutex
 * under a restricted descriptor, and then tries to acquire it without waiting. The owner of a
 * mutex that already existed is checked before that attempt, so one with a foreign owner is never
 * held. A refusal comes back as a state with a sentence for the log.
 */
#include "UpdateLock.h"

#include "OzError.h"
#include "Text.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr char kNamePrefix[] = "Global\\Ozvik.Update.";

// A well-known SID in a buffer of its own.
struct Sid {
    explicit Sid(WELL_KNOWN_SID_TYPE type)
    {
        DWORD size = sizeof bytes;
        CreateWellKnownSid(type, nullptr, bytes, &size);
    }
    PSID Get() { return bytes; }
    BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
};

// With a null token the check uses the calling thread's own rights and counts enabled groups
// alone, so an administrator's process that is not elevated gets false.
bool IsAdministrator()
{
    Sid administrators(WinBuiltinAdministratorsSid);
    BOOL member = FALSE;
    return CheckTokenMembership(nullptr, administrators.Get(), &member) && member;
}

// "S-1-5-21-...", for the log.
std::string SidText(PSID sid)
{
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    uint64_t value = 0;
    // The authority is six bytes, highest first: 0, 0, 0, 0, 0, 5 becomes 5, and the text begins
    // "S-1-5".
    for (const BYTE part : authority->Value)
        value = value << 8 | part;
    std::string text = "S-1-" + std::to_string(value);
    for (UCHAR i = 0; i < *GetSidSubAuthorityCount(sid); ++i)
        text += "-" + std::to_string(*GetSidSubAuthority(sid, i));
    return text;
}

// The mutex's owner when it is an administrator's or the system's; else
// the owner, for the log.
bool OwnedByAdministrators(HANDLE mutex, std::string& owner)
{
    DWORD needed = 0;
    // Called without a buffer to learn the size; its failure is expected, and needed staying 0 is
    // what tells a real error.
    GetKernelObjectSecurity(mutex, OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<BYTE> descriptor(needed);
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    if (needed == 0 || !GetKernelObjectSecurity(mutex, OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed)
        || !GetSecurityDescriptorOwner(descriptor.data(), &sid, &defaulted) || sid == nullptr) {
        owner = "an unknown owner";
        return false;
    }
    Sid administrators(WinBuiltinAdministratorsSid);
    Sid system(WinLocalSystemSid);
    if (EqualSid(sid, administrators.Get()) || EqualSid(sid, system.Get()))
        return true;
    // The SID points into the descriptor's buffer, so its text is made before that buffer goes.
    owner = SidText(sid);
    return false;
}

} // namespace

std::string UpdateLockName(const std::string& programFolder)
{
    // Upper-cased without regard to the user's language, so every user of the
    // installation comes to the same name.
    const std::wstring folder = Widen(programFolder);
    std::wstring upper(folder.size(), L'\0');
    // LCMapStringEx refuses a length of zero, so an empty folder skips it and hashes to the start
    // value. This upper-casing maps unit for unit, which is why the buffer has the same length.
    if (!folder.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, folder.data(), static_cast<int>(folder.size()),
            upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    uint64_t hash = 0xcbf29ce484222325u;
    for (const wchar_t unit : upper) {
        // Low byte first: L'A' (0x0041) feeds 0x41, then 0x00. Changing this order, or the casing
        // above, changes the name, and two builds would no longer meet in one mutex.
        for (const unsigned octet : {static_cast<unsigned>(unit & 0xFF), static_cast<unsigned>(unit >> 8)}) {
            hash ^= octet;
            hash *= 0x100000001b3u;
        }
    }
    // Sixteen digits, padded with zeros, and the terminator.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return kNamePrefix + std::string(digits);
}

UpdateLock UpdateLock::Take(const std::string& programFolder)
{
    if (!IsAdministrator())
        return {State::Unprivileged, "not an administrator: no update lock is taken"};
    const std::string name = UpdateLockName(programFolder);
    // Owned by the Administrators group, and open to administrators and the system alone.
    Sid administrators(WinBuiltinAdministratorsSid);
    Sid system(WinLocalSystemSid);
    // ACCESS_ALLOWED_ACE already counts the first four bytes of its SID, so two entries with SIDs
    // of the greatest size fit with room to spare.
    std::vector<BYTE> acl(sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE));
    auto* list = reinterpret_cast<PACL>(acl.data());
    // The descriptor holds pointers to the list and the SID, not copies, so all of them must live
    // until CreateMutexW returns.
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION)
        || !AddAccessAllowedAce(list, ACL_REVISION, MUTEX_ALL_ACCESS, administrators.Get())
        || !AddAccessAllowedAce(list, ACL_REVISION, MUTEX_ALL_ACCESS, system.Get())
        || !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)
        || !SetSecurityDescriptorOwner(&descriptor, administrators.Get(), FALSE)
        || !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE))
        return {State::Failed, "the update lock " + name + ": " + SystemErrorText(GetLastError()) + ": no update runs"};

    UpdateLock lock(State::Failed, {});
    // Not asked to be owned at creation: a new and an existing mutex are both acquired by the wait
    // below. For an existing one the descriptor given here has no effect.
    lock.m_mutex = KernelHandle(CreateMutexW(&attributes, FALSE, Widen(name).c_str()));
    const DWORD error = GetLastError();
    if (!lock.m_mutex) {
        if (error == ERROR_ACCESS_DENIED)
            return {State::Squatted,
                "the update lock " + name + " is another's, which refuses this program: no update runs"};
        return {State::Failed, "the update lock " + name + ": " + SystemErrorText(error) + ": no update runs"};
    }
    // Made before this start: by an administrator's Ozvik, or by a process
    // that took the name so that no update would run.
    std::string owner;
    if (error == ERROR_ALREADY_EXISTS && !OwnedByAdministrators(lock.m_mutex.Get(), owner))
        return {State::Squatted,
            "the update lock " + name + " was made by " + owner + ", no administrator: no update runs"};
    switch (WaitForSingleObject(lock.m_mutex.Get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: // its holder ended in the middle: what it left is recovered
        // Set after the wait succeeded, because a mutex can be released by the owning thread
        // alone.
        lock.m_ownership = MutexOwnership(lock.m_mutex.Get());
        lock.m_state = State::Held;
        return lock;
    case WAIT_TIMEOUT:
        return {State::Elsewhere, "another Ozvik is updating this installation: the updates are left to it"};
    default:
        return {State::Failed, "the update lock " + name + ": " + SystemErrorText(GetLastError()) + ": no update runs"};
    }
}
