#include "platform/win32/security.h"

#include <array>
#include <vector>

#include <aclapi.h>
#include <sddl.h>

namespace platform::win32 {
namespace {

struct BroadGroup
{
    const wchar_t* sid;
    const char16_t* name;
};

// Groups that take in every account of the machine or the domain.
constexpr std::array<BroadGroup, 3> kBroadGroups { {
    { L"S-1-1-0", u"Everyone" },
    { L"S-1-5-32-545", u"Users" },
    { L"S-1-5-11", u"Authenticated Users" },
} };

constexpr ACCESS_MASK kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
// FILE_ADD_FILE is FILE_WRITE_DATA's bit on a folder.
constexpr ACCESS_MASK kAddFileRights = FILE_ADD_FILE | GENERIC_WRITE | GENERIC_ALL;

// SYSTEM, Administrators, TrustedInstaller: the system's own, who could do anything.
bool isSystemAccount(const std::wstring& sid)
{
    return sid == L"S-1-5-18" || sid == kAdministrators
        || sid == L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}

class LocalMemory
{
public:
    explicit LocalMemory(void* memory)
        : m_memory(memory)
    {
    }
    ~LocalMemory() { LocalFree(m_memory); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;

private:
    void* m_memory;
};

} // namespace

std::wstring sidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return {};
    const LocalMemory release(text);
    return text;
}

void SecurityDescriptor::reset(PSECURITY_DESCRIPTOR descriptor)
{
    if (m_descriptor != nullptr)
        LocalFree(m_descriptor);
    m_descriptor = descriptor;
}

std::wstring SecurityDescriptor::owner() const
{
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (m_descriptor == nullptr || !GetSecurityDescriptorOwner(m_descriptor, &owner, &defaulted))
        return {};
    return sidText(owner);
}

const ACL* SecurityDescriptor::dacl() const
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (m_descriptor == nullptr || !GetSecurityDescriptorDacl(m_descriptor, &present, &dacl, &defaulted))
        return nullptr;
    return present ? dacl : nullptr;
}

User currentUser()
{
    User user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return user;
    const auto information = [token](TOKEN_INFORMATION_CLASS kind) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size))
            buffer.clear();
        return buffer;
    };
    if (const std::vector<BYTE> owner = information(TokenUser); !owner.empty())
        user.sid = sidText(reinterpret_cast<const TOKEN_USER*>(owner.data())->User.Sid);
    if (const std::vector<BYTE> groups = information(TokenGroups); !groups.empty()) {
        const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
        for (DWORD i = 0; i < list->GroupCount && !user.administrator; ++i)
            user.administrator = sidText(list->Groups[i].Sid) == kAdministrators;
    }
    CloseHandle(token);
    return user;
}

bool ownedByUser(const std::wstring& owner, const User& user)
{
    return !owner.empty() && (owner == user.sid || (user.administrator && owner == kAdministrators));
}

bool othersMayAddFiles(const SecurityDescriptor& folder, const User& user)
{
    const ACL* dacl = folder.dacl();
    if (dacl == nullptr)
        return true;
    const std::wstring owner = folder.owner();
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, &entry))
            return true;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An entry only for what the folder's new files inherit says nothing of the folder.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((ace->Mask & kAddFileRights) == 0)
            continue;
        const std::wstring sid = sidText(const_cast<DWORD*>(&ace->SidStart));
        if (sid != user.sid && sid != owner && !isSystemAccount(sid))
            return true;
    }
    return false;
}

std::u16string daclExposure(const ACL* dacl)
{
    if (dacl == nullptr)
        return u"it has no access control list, so everyone can read it";
    // The first entry that speaks of a group's read decides it: a read denied to the group, or to
    // everyone, before one is granted keeps the group out.
    std::array<bool, kBroadGroups.size()> denied {};
    std::array<bool, kBroadGroups.size()> granted {};
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, &entry))
            break;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An entry only for what a folder's new files inherit says nothing of this file.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const bool allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
        if (!allow && header->AceType != ACCESS_DENIED_ACE_TYPE)
            continue;
        // Allowed and denied entries share this layout.
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((ace->Mask & kReadRights) == 0)
            continue;
        const std::wstring sid = sidText(const_cast<DWORD*>(&ace->SidStart));
        for (std::size_t g = 0; g < kBroadGroups.size(); ++g) {
            if (allow && sid == kBroadGroups[g].sid && !denied[g])
                granted[g] = true;
            else if (!allow && (sid == kBroadGroups[g].sid || sid == kBroadGroups[0].sid) && !granted[g])
                denied[g] = true;
        }
    }
    std::u16string readers;
    for (std::size_t g = 0; g < kBroadGroups.size(); ++g) {
        if (!granted[g])
            continue;
        if (!readers.empty())
            readers += u", ";
        readers += kBroadGroups[g].name;
    }
    if (readers.empty())
        return {};
    return u"its access list lets " + readers
        + u" read it (icacls it to your account alone to trust it with a password)";
}

} // namespace platform::win32
