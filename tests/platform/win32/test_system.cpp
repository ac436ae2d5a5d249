// The system's answers through the Windows implementation of platform/: tick count, program path,
// paths, case, the screen-saver call, failure places, the process list and the shell's open.
#include <doctest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "platform/code_address.h"
#include "platform/paths.h"
#include "platform/process_snapshot.h"
#include "platform/program_path.h"
#include "platform/screen_saver.h"
#include "platform/shell_open.h"
#include "platform/text.h"
#include "platform/tick_count.h"
#include "platform/utf.h"
#include "platform/win32/module_path.h"
#include "platform/win32/process_snapshot.h"
#include "support/doctest_text.h"
#include "support/wait.h"

#include "win32_test_support.h"

namespace {

std::u16string leaf(const std::wstring& path)
{
    return u16(path.substr(path.find_last_of(L'\\') + 1));
}

bool listed(const std::u16string& name)
{
    const std::vector<std::u16string> names = platform::processEntryNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether the condition comes to hold. The handlers and helpers are whole processes that wine starts,
// which take seconds of their own when other suites load the machine.
template <typename Condition> bool eventually(Condition condition)
{
    return waitUntil(condition, std::chrono::seconds(30));
}

// A text given and what a function makes of it.
struct TextCase
{
    std::u16string given;
    std::u16string expected;
};

[[gnu::noinline]] int codeOfTheTest(int x)
{
    return x * 3 + 1;
}

} // namespace

TEST_CASE("the tick count is the system's, climbing and near GetTickCount64's low 32 bits")
{
    platform::setTickSource(nullptr);
    const std::uint32_t first = platform::tickCount();
    const ULONGLONG start = GetTickCount64();
    CHECK(static_cast<std::uint32_t>(start) - first <= 20u);
    std::uint32_t previous = first;
    while (GetTickCount64() - start < 1000) {
        const std::uint32_t now = platform::tickCount();
        // Unsigned differences, so a wrap of the count in the middle is no fault.
        CHECK(now - previous < 1000u);
        previous = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Read once more after the second has passed: the loop's last reading may
    // be a whole sleep short of it on a loaded machine.
    const std::uint32_t last = platform::tickCount();
    CHECK(last - previous < 1000u);
    CHECK(last - first >= 990u);
    CHECK(last - first < 1500u);
}

TEST_CASE("the program path is the full path of the running program")
{
    const platform::ProgramPath program = platform::programPath();
    CHECK(program.folderExact);
    CHECK(program.path == u16(testProgramPath()));
    CHECK(leaf(testProgramPath()) == STOPWATCH_TEST_PROGRAM);
    CHECK(GetFileAttributesW(wide(program.path).c_str()) != INVALID_FILE_ATTRIBUTES);
    // The buffer grows until the path fits.
    for (const std::size_t capacity : { 1, 4, 16 })
        CHECK(platform::win32::moduleFileName(nullptr, capacity) == program.path);
}

TEST_CASE("a path's folder part ends at its last backslash or colon; joins add a backslash")
{
    CHECK(platform::folderSeparators() == u"\\:");
    const TextCase cases[] = {
        { u"C:\\Users\\a\\AppData\\Roaming", u"C:\\Users\\a\\AppData\\Roaming\\stopwatch" },
        { u"C:\\", u"C:\\stopwatch" },
        { u"C:", u"C:stopwatch" },
        { u"\\\\server\\share\\", u"\\\\server\\share\\stopwatch" },
        { u"D:/data/", u"D:/data/stopwatch" },
        { u"", u"stopwatch" },
    };
    for (const TextCase& c : cases) {
        CAPTURE(c.given);
        CHECK(platform::joinPath(c.given, u"stopwatch") == c.expected);
    }
}

TEST_CASE("lower case follows Unicode, the same on every machine")
{
    const TextCase cases[] = {
        { u"STOPWATCH.EXE", u"stopwatch.exe" },
        { u"\u00C0\u00C9\u00CE\u00D6", u"\u00E0\u00E9\u00EE\u00F6" },
        { u"\u03A3\u03A4\u0391", u"\u03C3\u03C4\u03B1" },
        { u"\u0410\u0411\u0412", u"\u0430\u0431\u0432" },
        { u"\u9AD8\u7CBE\u5EA6.EXE", u"\u9AD8\u7CBE\u5EA6.exe" },
        // A character beyond the basic plane, as the surrogate pair it is written in.
        { u"\U00010400", u"\U00010428" },
        // Unpaired surrogates are kept; the letters around them still fold.
        { std::u16string { 0xD800, u'A', 0xDC00, u'B' }, std::u16string { 0xD800, u'a', 0xDC00, u'b' } },
        { u"", u"" },
    };
    for (const TextCase& c : cases) {
        CAPTURE(c.given);
        CHECK(platform::lowerCase(c.given) == c.expected);
    }
}

TEST_CASE("the screen-saver call passes the caller's arguments and the system's answer")
{
    platform::clearScreenSaverCalls();
    std::uint32_t previous = 7;
    CHECK(platform::setScreenSaverRunning(platform::kSetScreenSaverRunning, 1, &previous, 0) != 0);
    // An action the system does not know is refused by the system itself.
    CHECK(platform::setScreenSaverRunning(0xFFFF, 0, nullptr, 0) == 0);
    CHECK(platform::setScreenSaverRunning(platform::kSetScreenSaverRunning, 0, &previous, 0) != 0);
    const std::vector<platform::ScreenSaverCall>& calls = platform::screenSaverCalls();
    REQUIRE(calls.size() == 3);
    CHECK(calls[0].action == platform::kSetScreenSaverRunning);
    CHECK(calls[0].param == 1);
    CHECK(calls[0].previousState == &previous);
    CHECK(calls[0].winIni == 0);
    CHECK(calls[1].action == 0xFFFF);
    CHECK(calls[2].param == 0);
}

TEST_CASE("a code address is named by its module's file and its offset from the module's base")
{
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* headers
        = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const void* code = reinterpret_cast<const void*>(&codeOfTheTest);
    const platform::CodePlace own = platform::describeCodeAddress(code);
    CHECK(own.moduleFileName == leaf(testProgramPath()));
    CHECK(own.offset == static_cast<std::uintptr_t>(static_cast<const unsigned char*>(code) - base));
    CHECK(own.offset < headers->OptionalHeader.SizeOfImage);

    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    REQUIRE(kernel != nullptr);
    const void* systemCode = reinterpret_cast<const void*>(GetProcAddress(kernel, "GetTickCount"));
    const platform::CodePlace system = platform::describeCodeAddress(systemCode);
    CHECK(platform::lowerCase(system.moduleFileName) == u"kernel32.dll");
    CHECK(system.offset
        == static_cast<std::uintptr_t>(
            static_cast<const unsigned char*>(systemCode) - reinterpret_cast<const unsigned char*>(kernel)));

    int onTheStack = codeOfTheTest(1);
    for (const void* unknown : { static_cast<const void*>(nullptr), static_cast<const void*>(&onTheStack) }) {
        const platform::CodePlace place = platform::describeCodeAddress(unknown);
        CHECK(place.moduleFileName == leaf(testProgramPath()));
        CHECK(place.offset == 0);
    }
}

TEST_CASE("the process list names the running programs by their bare file names")
{
    const std::vector<std::u16string> names = platform::processEntryNames();
    CHECK(std::find(names.begin(), names.end(), leaf(testProgramPath())) != names.end());
    for (const std::u16string& name : names) {
        CHECK(name.find(u'\\') == std::u16string::npos);
        CHECK(name.size() <= platform::kProcessNameLimit);
    }

    SUBCASE("a companion appears while it runs and is gone once it has ended")
    {
        TempFolder folder;
        const std::wstring companion = folder.file(L"bs5_.exe");
        REQUIRE(CopyFileW(helperProgram(L"companion.exe").c_str(), companion.c_str(), TRUE));
        CHECK(!listed(u"bs5_.exe"));
        std::wstring commandLine = L"\"" + companion + L"\"";
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process {};
        REQUIRE(CreateProcessW(companion.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
            folder.path().c_str(), &startup, &process));
        CloseHandle(process.hThread);
        CHECK(eventually([] { return listed(u"bs5_.exe"); }));
        TerminateProcess(process.hProcess, 0);
        CHECK(WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0);
        CloseHandle(process.hProcess);
        CHECK(eventually([] { return !listed(u"bs5_.exe"); }));
    }
}

namespace {

// Toolhelp as a test plays it: a snapshot handle of its own, the entries' names written into the
// record as Windows writes them (at most the whole field, a NUL after it when there is room), and
// what the walk asked for.
struct FakeToolhelp
{
    std::vector<std::wstring> entries;
    bool snapshotFails = false;
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x5150));
    std::vector<DWORD> sizesSeen;
    std::vector<const PROCESSENTRY32W*> recordsSeen;
    std::vector<HANDLE> closed;
    std::size_t delivered = 0;

    BOOL deliver(HANDLE snapshot, PROCESSENTRY32W* entry)
    {
        CHECK(snapshot == handle);
        sizesSeen.push_back(entry->dwSize);
        recordsSeen.push_back(entry);
        if (delivered == entries.size())
            return FALSE;
        const std::wstring& name = entries[delivered++];
        std::fill(std::begin(entry->szExeFile), std::end(entry->szExeFile), L'#');
        std::copy(name.begin(), name.begin() + std::min<std::size_t>(name.size(), MAX_PATH), entry->szExeFile);
        if (name.size() < MAX_PATH)
            entry->szExeFile[name.size()] = L'\0';
        return TRUE;
    }

    platform::win32::Toolhelp calls()
    {
        platform::win32::Toolhelp toolhelp;
        toolhelp.createSnapshot = [this](DWORD flags, DWORD) {
            CHECK(flags == TH32CS_SNAPPROCESS);
            return snapshotFails ? INVALID_HANDLE_VALUE : handle;
        };
        toolhelp.first = [this](HANDLE snapshot, PROCESSENTRY32W* entry) {
            delivered = 0;
            return deliver(snapshot, entry);
        };
        toolhelp.next = [this](HANDLE snapshot, PROCESSENTRY32W* entry) { return deliver(snapshot, entry); };
        toolhelp.close = [this](HANDLE snapshot) {
            closed.push_back(snapshot);
            return TRUE;
        };
        return toolhelp;
    }
};

} // namespace

TEST_CASE("a walk of the snapshot takes each entry's name up to its NUL, or the whole field without one")
{
    FakeToolhelp toolhelp;
    toolhelp.entries = {
        L"bs5_.exe",
        std::wstring(258, L'a'),
        // The longest name with its NUL, and one that fills the field and has none.
        std::wstring(259, L'b'),
        std::wstring(MAX_PATH, L'c'),
        L"short.exe",
        std::wstring(L"cut.exe\0after", 13),
        L"",
    };
    const std::vector<std::u16string> names = platform::win32::processEntryNames(toolhelp.calls());
    const std::vector<std::u16string> expected { u"bs5_.exe", std::u16string(258, u'a'), std::u16string(259, u'b'),
        std::u16string(260, u'c'), u"short.exe", u"cut.exe", u"" };
    CHECK(names == expected);

    // One record for the whole walk, sized for this program's layout before the first query; the
    // snapshot is closed once, after the last query.
    REQUIRE(toolhelp.sizesSeen.size() == toolhelp.entries.size() + 1);
    CHECK(toolhelp.sizesSeen.front() == sizeof(PROCESSENTRY32W));
    CHECK(std::all_of(toolhelp.recordsSeen.begin(), toolhelp.recordsSeen.end(),
        [&](const PROCESSENTRY32W* record) { return record == toolhelp.recordsSeen.front(); }));
    CHECK(toolhelp.closed == std::vector<HANDLE> { toolhelp.handle });
}

TEST_CASE("no snapshot or no first entry gives the empty list")
{
    FakeToolhelp none;
    none.snapshotFails = true;
    none.entries = { L"bs5_.exe" };
    CHECK(platform::win32::processEntryNames(none.calls()).empty());
    CHECK(none.sizesSeen.empty());
    CHECK(none.closed.empty());

    FakeToolhelp empty;
    CHECK(platform::win32::processEntryNames(empty.calls()).empty());
    CHECK(empty.sizesSeen.size() == 1);
    CHECK(empty.closed == std::vector<HANDLE> { empty.handle });
}

namespace {

// A helper program of tests/support/wine as the open handler of a file type of the test's own,
// registered as scripts/lib/wine.sh registers the recorder for ".lnk" and ".txt": in HKCR, which wine 8
// reads (it does not merge HKCU's classes into it), and in HKCU's classes, which Windows reads without
// administrator rights.
class HandlerRegistration
{
public:
    HandlerRegistration(std::wstring extension, std::wstring_view helper)
        : m_extension(std::move(extension))
        , m_progId(m_extension.substr(1) + L".file")
    {
        const std::wstring command = L"\"" + helperProgram(helper) + L"\" \"%1\"";
        for (const auto& [root, classes] : kRoots) {
            const std::wstring base = std::wstring(classes);
            set(root, base + m_extension, m_progId);
            set(root, base + m_progId + L"\\shell\\open\\command", command);
        }
    }
    ~HandlerRegistration()
    {
        for (const auto& [root, classes] : kRoots) {
            RegDeleteTreeW(root, (std::wstring(classes) + m_extension).c_str());
            RegDeleteTreeW(root, (std::wstring(classes) + m_progId).c_str());
        }
    }
    HandlerRegistration(const HandlerRegistration&) = delete;
    HandlerRegistration& operator=(const HandlerRegistration&) = delete;

    const std::wstring& extension() const { return m_extension; }

private:
    inline static const std::pair<HKEY, const wchar_t*> kRoots[] = {
        { HKEY_CLASSES_ROOT, L"" },
        { HKEY_CURRENT_USER, L"Software\\Classes\\" },
    };

    static void set(HKEY root, const std::wstring& key, const std::wstring& value)
    {
        RegSetKeyValueW(root, key.c_str(), nullptr, REG_SZ, value.c_str(),
            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    std::wstring m_extension;
    std::wstring m_progId;
};

// The recorder appends each start to the file STOPWATCH_RECORDER_LOG names, an environment variable it
// inherits from us.
class RecorderLog
{
public:
    explicit RecorderLog(const std::wstring& file) { SetEnvironmentVariableW(L"STOPWATCH_RECORDER_LOG", file.c_str()); }
    ~RecorderLog() { SetEnvironmentVariableW(L"STOPWATCH_RECORDER_LOG", nullptr); }
    RecorderLog(const RecorderLog&) = delete;
    RecorderLog& operator=(const RecorderLog&) = delete;
};

// The recorder's records: current folder, argument count, arguments, tab-separated, one a line.
std::vector<std::vector<std::u16string>> records(const std::wstring& recordFile)
{
    std::vector<std::vector<std::u16string>> result;
    const std::string bytes = readBytes(recordFile).value_or("");
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::u16string> fields;
        const std::u16string line = platform::toUtf16(bytes.substr(start, end - start));
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find(u'\t', from)) != std::u16string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        result.push_back(std::move(fields));
    }
    return result;
}

} // namespace

TEST_CASE("the shell opens a file with its default verb, or with the verb named")
{
    TempFolder folder;
    const std::wstring recordFile = folder.file(L"records.txt");
    const HandlerRegistration registration(L".stopwatchplatformtest", L"recorder.exe");
    const RecorderLog log(recordFile);
    const std::wstring document = folder.file(std::wstring(L"\u8BB0\u5F55") + registration.extension());
    writeBytes(document, "x");
    const auto recordCount = [&] { return records(recordFile).size(); };

    platform::shellOpen(nullptr, u16(document));
    REQUIRE(eventually([&] { return recordCount() == 1; }));
    const std::u16string open = u"open";
    platform::shellOpen(&open, u16(document));
    REQUIRE(eventually([&] { return recordCount() == 2; }));
    // No handler for this verb: nothing starts, and nothing is reported.
    const std::u16string print = u"print";
    platform::shellOpen(&print, u16(document));
    // A bare name is looked up by the shell; the handler gets the full path.
    const std::wstring previousFolder = testProgramFolder();
    REQUIRE(SetCurrentDirectoryW(folder.path().c_str()));
    platform::shellOpen(&open, u16(document.substr(document.find_last_of(L'\\') + 1)));
    SetCurrentDirectoryW(previousFolder.c_str());
    REQUIRE(eventually([&] { return recordCount() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const std::vector<std::vector<std::u16string>> got = records(recordFile);
    REQUIRE(got.size() == 3);
    for (const std::vector<std::u16string>& record : got) {
        REQUIRE(record.size() == 3);
        CHECK(record[1] == u"1");
        CHECK(platform::lowerCase(record[2]) == platform::lowerCase(u16(document)));
    }
}

TEST_CASE("the shell starts the file's handler with the show command SW_SHOW")
{
    TempFolder folder;
    const HandlerRegistration registration(L".stopwatchshowtest", L"show_command.exe");
    const std::wstring document = folder.file(std::wstring(L"\u6CE1\u6CE1") + registration.extension());
    const std::wstring shown = document + L".shown";
    writeBytes(document, "x");
    const std::u16string open = u"open";
    for (const std::u16string* verb : { static_cast<const std::u16string*>(nullptr), &open }) {
        CAPTURE((verb ? *verb : u"(null)"));
        DeleteFileW(shown.c_str());
        platform::shellOpen(verb, u16(document));
        REQUIRE(eventually([&] { return entryExists(shown); }));
        // The handler's startup information: a show command given, and it is SW_SHOW (5).
        CHECK(readBytes(shown) == "1 " + std::to_string(SW_SHOW));
    }
}
