// One start of the whole window, in a process of its own, driven by a small script:
//   app_ranklist_window LOGINS ACTIONS
// LOGINS answers the login dialogs in order, comma-separated (once used up, Cancel):
//   ok | enter | cancel | esc | wrong, each optionally after one probe: probe+ok, blink+ok, tick+ok
//   ok and enter type $RANKLIST_PASSWORD, and $RANKLIST_USER when that is set
// ACTIONS run once the window is shown, space-separated:
//   run | pause | end (B1, B2, B3) | b6 | tick=MS (the fake tick count moves on) | wait=READING
//   stop | start (the MariaDB test server, through $STOPWATCH_TEST_MARIADB_CONTROL)
// Every modal window is recorded and answered; the records go to standard output (report.h).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "app/time.h"
#include "platform/screen_saver.h"
#include "platform/tick_count.h"
#include "platform/utf.h"
#include "report.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

extern char** environ;

using namespace toolkit::testing;
using ranklist::Record;

namespace {

constexpr int kWaitMs = 5000;
// More modal windows than any case shows: each is answered as it comes.
constexpr int kMaxModals = 24;

struct FakeTicks : platform::TickSource
{
    std::uint32_t now = 100000;
    std::uint32_t tickCount() override { return now; }
};

std::string u8(const std::u16string& text)
{
    return platform::toUtf8(text);
}

std::string reading()
{
    return Form1 ? u8(Form1->L1->Caption()) : std::string();
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

class Child
{
public:
    Child(const std::string& logins, const std::string& actions)
        : m_logins(split(logins, ','))
        , m_actions(split(actions, ' '))
    {
        for (int i = 0; i < kMaxModals; ++i)
            m_answerer.then([this](Modal& modal) { answer(modal); });
    }

    void run()
    {
        platform::setTickSource(&m_ticks);
        platform::clearScreenSaverCalls();
        Application->CreateForm(Form1);
        m_report.add("visibleAfterCreate", shownOnScreen(*Form1) ? "1" : "0");
        Form1->Show();
        if (!waitUntilShown(*Form1))
            fail("the window was not exposed");
        for (const std::string& action : m_actions)
            perform(action);
        finish();
        platform::setTickSource(nullptr);
        delete Form1;
        Form1 = nullptr;
    }

private:
    void fail(const std::string& what) { m_report.add("failure", what); }

    void waitForReading(const std::string& text, const std::string& where)
    {
        if (!waitFor([&] { return reading() == text; }, kWaitMs))
            fail(where + ": L1 never read \"" + text + "\", last \"" + reading() + "\"");
    }

    void perform(const std::string& action)
    {
        if (action == "run")
            click(*Form1->B1);
        else if (action == "pause")
            click(*Form1->B2);
        else if (action == "end")
            click(*Form1->B3);
        else if (action == "b6")
            clickB6();
        else if (action.rfind("tick=", 0) == 0)
            m_ticks.now += static_cast<std::uint32_t>(std::stoul(action.substr(5)));
        else if (action.rfind("wait=", 0) == 0)
            waitForReading(action.substr(5), action);
        else if (action == "stop" || action == "start")
            server(action);
        else
            fail("unknown action " + action);
    }

    void clickB6()
    {
        // Nothing runs between this read and the click, so this is the reading at the click.
        m_report.add("clicked", reading());
        // A running clock moves L1 on in a login dialog; that is the clock's change, not B6's.
        const bool clockRuns = Form1->Timer1->Enabled();
        const std::string before = controlState(clockRuns);
        click(*Form1->B6);
        const std::string after = controlState(clockRuns);
        if (after != before)
            fail("B6 changed a control: " + before + " -> " + after);
        m_report.add("gridAfterB6", std::to_string(shownRowCount(*Form1->DBGrid1)));
    }

    void server(const std::string& command)
    {
        std::string script = variable("STOPWATCH_TEST_MARIADB_CONTROL");
        std::string word = command;
        char* argv[] = { script.data(), word.data(), nullptr };
        pid_t pid = -1;
        int status = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0)
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (status != 0)
            fail("server " + command + " ended with " + std::to_string(status));
    }

    static std::string controlState(bool withoutReading)
    {
        std::string state;
        for (TButton* b : { Form1->B1, Form1->B2, Form1->B3, Form1->BtnRun, Form1->B4, Form1->B5, Form1->B6 })
            state += u8(b->Name()) + "=" + u8(shownText(*b)) + "/" + (shownEnabled(*b) ? "1" : "0") + " ";
        if (!withoutReading)
            state += "L1=" + reading() + " ";
        state += std::string("Timer1=") + (Form1->Timer1->Enabled() ? "1" : "0");
        state += std::string(" Timer2=") + (Form1->Timer2->Enabled() ? "1" : "0");
        return state + " title=" + u8(shownTitle(*Form1));
    }

    void answer(Modal& modal)
    {
        Record seen { "MODAL", {} };
        if (modal.kind() == ModalKind::box) {
            seen.add("kind", "box");
            seen.add("caption", u8(modal.caption()));
            seen.add("text", u8(modal.text()));
            seen.add("error", modal.icon() == BoxIcon::error ? "1" : "0");
            seen.add("buttons", std::to_string(modal.buttonCount()));
            m_modals.push_back(seen);
            modal.accept();
        } else if (modal.kind() == ModalKind::login) {
            answerLogin(modal, seen);
        } else {
            seen.add("kind", "other");
            seen.add("caption", u8(modal.caption()));
            m_modals.push_back(seen);
            modal.close();
        }
    }

    void answerLogin(Modal& login, Record& seen)
    {
        seen.add("kind", "login");
        seen.add("title", u8(login.caption()));
        seen.add("database", u8(login.fieldText(LoginField::databaseName)));
        seen.add("user", u8(login.fieldText(LoginField::userName)));
        seen.add("password", u8(login.fieldText(LoginField::password)));
        const LoginField focus = login.focusedField();
        seen.add("focus", focus == LoginField::userName ? "UserName" : focus == LoginField::password ? "Password" : "");
        seen.add("mainWindowVisible", Form1 && shownOnScreen(*Form1) ? "1" : "0");

        const std::string answer = m_logins.empty() ? "cancel" : m_logins.front();
        if (!m_logins.empty())
            m_logins.erase(m_logins.begin());
        const std::size_t plus = answer.find('+');
        const std::string probe = plus == std::string::npos ? std::string() : answer.substr(0, plus);
        const std::string key = plus == std::string::npos ? answer : answer.substr(plus + 1);
        if (probe == "probe") {
            // Typed, as a user would: the limit holds against keys, not only against setText.
            login.setFieldText(LoginField::userName, u"");
            login.type(LoginField::userName, std::u16string(40, u'u'));
            login.type(LoginField::password, std::u16string(40, u'p'));
            seen.add("typedUser", u8(login.fieldText(LoginField::userName)));
            seen.add("typedPassword", u8(login.fieldText(LoginField::password)));
            seen.add("shownPassword", u8(login.shownFieldText(LoginField::password)));
        } else if (probe == "blink") {
            const int before = Watch.BlinkCount;
            seen.add("blinked", waitFor([before] { return Watch.BlinkCount >= before + 2; }, kWaitMs) ? "1" : "0");
        } else if (probe == "tick") {
            m_ticks.now += 4000;
            const std::string before = reading();
            seen.add("readingChanged", waitFor([&before] { return reading() != before; }, kWaitMs) ? "1" : "0");
            seen.add("readingInDialog", reading());
        } else if (!probe.empty()) {
            fail("unknown probe " + probe);
        }
        m_modals.push_back(seen);

        if (key == "ok" || key == "enter" || key == "wrong") {
            if (std::getenv("RANKLIST_USER"))
                login.setFieldText(LoginField::userName, platform::toUtf16(variable("RANKLIST_USER")));
            else if (probe == "probe")
                login.setFieldText(LoginField::userName, platform::toUtf16(seen.value("user")));
            const std::string typed = (key == "wrong" ? "wrong-" : "") + variable("RANKLIST_PASSWORD");
            login.setFieldText(LoginField::password, platform::toUtf16(typed));
            if (u8(login.fieldText(LoginField::password)) != typed)
                fail("the password does not fit the password box");
        }
        if (key == "ok" || key == "wrong") {
            login.clickOk();
        } else if (key == "cancel") {
            login.clickCancel();
        } else if (key == "enter" || key == "esc") {
            // Pressed where the focus is: in the password box, where the dialog put it.
            key == "enter" ? login.pressEnter() : login.pressEscape();
        } else {
            fail("unknown answer " + key);
        }
        if (login.open()) {
            fail("the login dialog stayed open after " + answer);
            login.close();
        }
    }

    void finish()
    {
        const TDBGrid& grid = *Form1->DBGrid1;
        for (int r = 0; r < shownRowCount(grid); ++r)
            m_report.add("grid", u8(shownCell(grid, r, 0)) + "|" + u8(shownCell(grid, r, 1)));
        m_report.add("header", u8(shownColumnTitle(grid, 0)));
        m_report.add("header", u8(shownColumnTitle(grid, 1)));
        m_report.add("topmost", shownOnTop(*Form1) ? "1" : "0");
        m_report.add("screenSaverCalls", std::to_string(platform::screenSaverCalls().size()));
        m_report.add("title", u8(Application->Title()));
        for (const std::string& login : m_logins)
            m_report.add("unusedLogin", login);
        for (const Record& modal : m_modals)
            std::printf("%s\n", ranklist::encode(modal).c_str());
        std::printf("%s\n", ranklist::encode(m_report).c_str());
        std::fflush(stdout);
    }

    std::vector<std::string> m_logins;
    std::vector<std::string> m_actions;
    ModalAnswerer m_answerer;
    FakeTicks m_ticks;
    Record m_report { "REPORT", {} };
    std::vector<Record> m_modals;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LOGINS ACTIONS\n", argv[0]);
        return 2;
    }
    TApplication application;
    Child child(argv[1], argv[2]);
    child.run();
    return 0;
}
