// The main of the doctest executables, for Linux and for Windows (wmain under -municode; doctest's
// own main is narrow).
//
// Besides doctest's options it takes
//   --forbid-skips       fail when a test case is skipped (a skip decorator or a filter) and when
//                        no test case runs at all
//   --allow-skip=NAME    except for the test case NAME (repeatable)
// so a skip decorator left on a case cannot pass unnoticed; stopwatch_add_doctest passes them.
// Built with STOPWATCH_DOCTEST_APPLICATION, the cases run inside one application object of the
// toolkit, as the program's handlers do.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef STOPWATCH_DOCTEST_APPLICATION
#include "toolkit/application.h"
#endif

namespace {

struct RunRecord
{
    std::vector<std::string> skipped;
    int started = 0;
};

RunRecord& runRecord()
{
    static RunRecord record;
    return record;
}

class SkipListener : public doctest::IReporter
{
public:
    explicit SkipListener(const doctest::ContextOptions&) { }

    void test_case_start(const doctest::TestCaseData&) override { ++runRecord().started; }
    void test_case_skipped(const doctest::TestCaseData& data) override
    {
        runRecord().skipped.emplace_back(data.m_name);
    }

    void report_query(const doctest::QueryData&) override { }
    void test_run_start() override { }
    void test_run_end(const doctest::TestRunStats&) override { }
    void test_case_reenter(const doctest::TestCaseData&) override { }
    void test_case_end(const doctest::CurrentTestCaseStats&) override { }
    void test_case_exception(const doctest::TestCaseException&) override { }
    void subcase_start(const doctest::SubcaseSignature&) override { }
    void subcase_end() override { }
    void log_assert(const doctest::AssertData&) override { }
    void log_message(const doctest::MessageData&) override { }
};

REGISTER_LISTENER("stopwatch_skips", 1, SkipListener);

int run(const std::vector<std::string>& args)
{
    const std::string allowPrefix = "--allow-skip=";
    bool forbidSkips = false;
    std::set<std::string> allowed;
    std::vector<const char*> doctestArgs;
    for (const std::string& arg : args) {
        if (arg == "--forbid-skips")
            forbidSkips = true;
        else if (arg.rfind(allowPrefix, 0) == 0)
            allowed.insert(arg.substr(allowPrefix.size()));
        else
            doctestArgs.push_back(arg.c_str());
    }

#ifdef STOPWATCH_DOCTEST_APPLICATION
    TApplication application;
#endif
    doctest::Context context(static_cast<int>(doctestArgs.size()), doctestArgs.data());
    const int result = context.run();
    if (context.shouldExit() || !forbidSkips)
        return result;

    int verdict = result;
    for (const std::string& name : runRecord().skipped) {
        if (allowed.count(name) == 0) {
            std::fprintf(stderr, "[doctest] test case skipped without leave: \"%s\"\n", name.c_str());
            verdict = verdict ? verdict : 1;
        }
    }
    if (runRecord().started == 0) {
        std::fprintf(stderr, "[doctest] no test case ran\n");
        verdict = verdict ? verdict : 1;
    }
    return verdict;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    // Test names and messages are UTF-8 through and through; a console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size > 0 ? size - 1 : 0, '\0');
        if (size > 1)
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    return run(args);
}
#else
int main(int argc, char** argv)
{
    return run(std::vector<std::string>(argv, argv + argc));
}
#endif
