#pragma once

#include <string>

#include <windows.h>

namespace platform::win32 {

// A security descriptor the system allocated (GetSecurityInfo, ConvertStringSecurityDescriptor...),
// freed with its holder.
class SecurityDescriptor
{
public:
    SecurityDescriptor() = default;
    explicit SecurityDescriptor(PSECURITY_DESCRIPTOR descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~SecurityDescriptor() { reset(); }
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    void reset(PSECURITY_DESCRIPTOR descriptor = nullptr);
    PSECURITY_DESCRIPTOR get() const { return m_descriptor; }
    // The owner as a SID string; empty when the descriptor names none.
    std::wstring owner() const;
    // The access list; nullptr when it has none (which lets everyone in).
    const ACL* dacl() const;

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};

// A SID in its string form ("S-1-5-21-..."); empty when it has none.
std::wstring sidText(PSID sid);

// The user the program runs as, for the owner rules.
struct User
{
    std::wstring sid;
    // A member of BUILTIN\Administrators, whether the token has the group enabled (elevated) or for
    // denying only (the filtered token of an administrator's ordinary prompt).
    bool administrator = false;
};
User currentUser();

inline constexpr const wchar_t* kAdministrators = L"S-1-5-32-544";

// An owner the user answers for: the user, or the Administrators, which own what a member makes from
// an elevated prompt. Another administrator could make such a file too, but an administrator can act
// as any user anyway.
bool ownedByUser(const std::wstring& owner, const User& user);

// True when the access list lets someone add files to the folder besides the user, its owner and the
// accounts of the system itself (SYSTEM, Administrators, TrustedInstaller), who could do anything.
bool othersMayAddFiles(const SecurityDescriptor& folder, const User& user);

// Empty when the access list lets none of the whole-system groups read the file (Everyone, Users,
// Authenticated Users); otherwise a phrase saying who can. A null list (nullptr) lets everyone in.
std::u16string daclExposure(const ACL* dacl);

} // namespace platform::win32
