// The setting file on Windows: where it lies, how it is read, and whether a secret in it is the user's.
#include <doctest.h>

#include <string>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "platform/settings.h"
#include "platform/win32/path_walk.h"
#include "platform/win32/security.h"
#include "support/doctest_text.h"

#include "win32_test_support.h"

namespace {

const std::string kSetting = "[database]\r\nConnectionString=\"Data Source=zuror8;Password=\\\"x\\\"\"\r\n";
const std::u16string kValue = u"Data Source=zuror8;Password=\"x\"";

class SecurityDescriptor
{
public:
    explicit SecurityDescriptor(const std::wstring& sddl)
    {
        REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &m_descriptor, nullptr));
    }
    ~SecurityDescriptor() { LocalFree(m_descriptor); }
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    PACL dacl() const
    {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        REQUIRE(GetSecurityDescriptorDacl(m_descriptor, &present, &dacl, &defaulted));
        return present ? dacl : nullptr;
    }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};

// The file's access list as sddl gives it ("D:P" drops the inherited entries, as icacls
// /inheritance:r does). Through SetKernelObjectSecurity: under wine 8 SetNamedSecurityInfoW reports
// success on a file and changes nothing, and SetSecurityInfo keeps Everyone's read.
void setAccessList(const std::wstring& path, const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    const HANDLE file = CreateFileW(path.c_str(), WRITE_DAC | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool set
        = file != INVALID_HANDLE_VALUE && SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    LocalFree(descriptor);
    REQUIRE(set);
}

std::wstring appData()
{
    std::wstring value(32768, L'\0');
    value.resize(GetEnvironmentVariableW(L"APPDATA", value.data(), static_cast<DWORD>(value.size())));
    return value;
}

} // namespace

TEST_CASE("the user's setting folder is the roaming application data")
{
    const std::wstring expected = appData();
    REQUIRE(!expected.empty());
    CHECK(platform::userConfigFolder() == u16(expected));
}

TEST_CASE("a setting reached through a link is judged by its real folder, and only the rule's links are followed")
{
    TempFolder folder;
    const std::wstring link = folder.file(L"stopwatch.ini");
    const std::wstring realFolder = folder.file(L"real");
    REQUIRE(CreateDirectoryW(realFolder.c_str(), nullptr));
    const std::wstring real = realFolder + L"\\stopwatch.ini";
    writeBytes(real, kSetting);
    writeBytes(link, "[database]\r\nConnectionString=\"Data Source=planted\"\r\n");
    const std::wstring stranger = L"S-1-5-21-1111-2222-3333-1001";
    fakewin::Scope scope;
    const auto read = [&] { return platform::readIniValue(u16(link), u"database", u"ConnectionString"); };
    SUBCASE("the user's link to a folder of the user's")
    {
        fakewin::behaviour.links[link] = { IO_REPARSE_TAG_SYMLINK, fakewin::userSid(), real };
        const platform::IniValue value = read();
        CHECK(value.problem == u"");
        CHECK(value.value == kValue);
        CHECK(value.exposure == u"");
        CHECK(value.ownerOnly);
    }
    SUBCASE("the user's link to a folder of another user's")
    {
        fakewin::behaviour.links[link] = { IO_REPARSE_TAG_SYMLINK, fakewin::userSid(), real };
        fakewin::behaviour.owners[realFolder] = stranger;
        const platform::IniValue value = read();
        CHECK(value.value == kValue);
        CHECK(value.exposure == u"its folder belongs to " + u16(stranger) + u", not to you");
        CHECK(!value.ownerOnly);
    }
    SUBCASE("another user's link in the user's folder")
    {
        fakewin::behaviour.links[link] = { IO_REPARSE_TAG_SYMLINK, stranger, real };
        const platform::IniValue value = read();
        CHECK(value.problem
            == u"The setting file " + u16(link) + u" cannot be read: it is reached through the link " + u16(link)
                + u" of " + u16(stranger) + u", which is neither yours nor its folder owner's");
        CHECK(!value.value);
        CHECK(!fakewin::wasOpened(real));
    }
    SUBCASE("a file the user made from an elevated prompt")
    {
        fakewin::behaviour.owners[link] = platform::win32::kAdministrators;
        fakewin::behaviour.administrator = true;
        CHECK(read().ownerOnly);
        fakewin::behaviour.administrator = false;
        const platform::IniValue value = read();
        CHECK(!value.ownerOnly);
        CHECK(value.exposure.find(u"it belongs to ") == 0);
    }
}

TEST_CASE("only an access list that lets no whole-system group read keeps a secret the user's")
{
    const std::wstring user = platform::win32::currentUser().sid;
    REQUIRE(!user.empty());
    struct Case
    {
        std::string name;
        std::wstring sddl;
        const char16_t* readers; // empty: owner-only
    };
    const Case cases[] = {
        { "the user alone, as icacls leaves it", L"D:P(A;;FA;;;" + user + L")", u"" },
        { "a profile's inherited list", L"D:(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;FA;;;" + user + L")", u"" },
        { "no entries at all", L"D:P", u"" },
        { "Everyone reads", L"D:(A;;FR;;;" + user + L")(A;;FR;;;WD)", u"Everyone" },
        { "Users read generically", L"D:(A;;GR;;;BU)", u"Users" },
        { "Authenticated Users have all", L"D:(A;;GA;;;AU)", u"Authenticated Users" },
        { "the read-data right alone", L"D:(A;;0x1;;;BU)", u"Users" },
        { "full control", L"D:(A;;FA;;;WD)", u"Everyone" },
        { "two groups", L"D:(A;;FR;;;WD)(A;;FR;;;AU)", u"Everyone, Authenticated Users" },
        { "writing is no reading", L"D:(A;;0x2;;;WD)", u"" },
        { "an entry only for new files", L"D:(A;OICIIO;FR;;;WD)", u"" },
        { "a read denied before it is granted", L"D:(D;;FR;;;BU)(A;;FR;;;BU)", u"" },
        { "a read denied to everyone keeps Users out", L"D:(D;;0x1;;;WD)(A;;FR;;;BU)", u"" },
        { "a read granted before it is denied", L"D:(A;;FR;;;WD)(D;;FR;;;WD)", u"Everyone" },
        { "another user's read is no group's", L"D:(A;;FR;;;S-1-5-21-1-2-3-1005)", u"" },
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        const SecurityDescriptor descriptor(c.sddl);
        const std::u16string exposure = platform::win32::daclExposure(descriptor.dacl());
        if (std::u16string(c.readers).empty())
            CHECK(exposure == u"");
        else
            CHECK(exposure
                == u"its access list lets " + std::u16string(c.readers)
                    + u" read it (icacls it to your account alone to trust it with a password)");
    }
    CHECK(platform::win32::daclExposure(nullptr) == u"it has no access control list, so everyone can read it");
}

TEST_CASE("a setting file in the profile is read, and its access list tells whether it is the user's alone")
{
    TempFolder folder;
    const std::wstring path = folder.file(L"stopwatch.ini");
    writeBytes(path, kSetting);
    const std::wstring user = platform::win32::currentUser().sid;

    SUBCASE("the user alone")
    {
        setAccessList(path, L"D:P(A;;FA;;;" + user + L")");
        const platform::IniValue value = platform::readIniValue(u16(path), u"database", u"ConnectionString");
        CHECK(value.fileExists);
        CHECK(value.problem == u"");
        CHECK(value.value == kValue);
        CHECK(value.ownerOnly);
        CHECK(value.exposure == u"");
    }
    SUBCASE("Everyone reads")
    {
        setAccessList(path, L"D:P(A;;FA;;;" + user + L")(A;;FR;;;WD)");
        const platform::IniValue value = platform::readIniValue(u16(path), u"database", u"ConnectionString");
        CHECK(value.value == kValue);
        CHECK(!value.ownerOnly);
        CHECK(value.exposure.find(u"Everyone") != std::u16string::npos);
    }
}

TEST_CASE("a setting file outside the user's profile is not the user's alone")
{
    // The build tree, not the temp folder of the profile.
    TempFolder folder(testProgramFolder());
    const std::wstring path = folder.file(L"stopwatch.ini");
    writeBytes(path, kSetting);
    setAccessList(path, L"D:P(A;;FA;;;" + platform::win32::currentUser().sid + L")");
    const platform::IniValue value = platform::readIniValue(u16(path), u"database", u"ConnectionString");
    CHECK(value.value == kValue);
    CHECK(!value.ownerOnly);
    CHECK(value.exposure.find(u"it lies outside your profile folder ") == 0);
}

// The rest of what a file that cannot serve says is every system's (tests/platform/test_settings.cpp).
TEST_CASE("a setting file held by a writer that shares nothing says why, naming the file")
{
    TempFolder folder;
    const std::wstring path = folder.file(L"stopwatch.ini");
    writeBytes(path, kSetting);
    const HANDLE holder = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    REQUIRE(holder != INVALID_HANDLE_VALUE);
    const platform::IniValue value = platform::readIniValue(u16(path), u"database", u"ConnectionString");
    CloseHandle(holder);
    CHECK(value.fileExists);
    CHECK(value.problem.find(u"The setting file " + u16(path) + u" cannot be read: ") == 0);
    CHECK(value.problem.size() > (u"The setting file " + u16(path) + u" cannot be read: ").size());
}
