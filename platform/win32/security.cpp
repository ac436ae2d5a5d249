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

DWORD ownerFrom(DWORD rc, PSID owner, PSECURITY_DESCRIPTOR descriptor, std::wstring& sid)
{
    const LocalMemory release(descriptor);
    if (rc != ERROR_SUCCESS)
        return rc;
    sid = sidText(owner);
    return sid.empty() ? ERROR_INVALID_SID : ERROR_SUCCESS;
}

} // namespace

std::wstring sidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return {};
    const LocalMemory release(text);
    return text;
}

std::wstring currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::wstring sid;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        sid = sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    CloseHandle(token);
    return sid;
}

DWORD ownerOfHandle(HANDLE file, std::wstring& sid)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = GetSecurityInfo(
        file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor);
    return ownerFrom(rc, owner, descriptor, sid);
}

DWORD ownerOfPath(const wchar_t* path, std::wstring& sid)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = GetNamedSecurityInfoW(
        path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor);
    return ownerFrom(rc, owner, descriptor, sid);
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
