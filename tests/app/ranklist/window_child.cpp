#include "window_child.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/time.h"
#include "platform/screen_saver.h"
#include "platform/tick_count.h"
#include "toolkit/application.h"
#include "toolkit/qt/testing_qt.h"
#include "toolkit/testing.h"

using namespace Qt::StringLiterals;
using namespace toolkit::testing;

namespace {

constexpr int kWaitMs = 5000;
// More modal windows than any case shows: each is answered as it comes.
constexpr int kMaxModals = 24;

struct FakeTicks : platform::TickSource
{
    std::uint32_t now = 100000;
    std::uint32_t tickCount() override { return now; }
};

QString q(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

QString reading()
{
    return Form1 ? q(Form1->L1->Caption()) : QString();
}

class Child
{
public:
    Child(const QString& logins, const QString& actions)
        : m_logins(logins.split(u',', Qt::SkipEmptyParts))
        , m_actions(actions.split(u' ', Qt::SkipEmptyParts))
    {
        for (int i = 0; i < kMaxModals; ++i)
            m_answerer.then([this](Modal& modal) { answer(modal); });
    }

    void run()
    {
        platform::setTickSource(&m_ticks);
        platform::clearScreenSaverCalls();
        Application->CreateForm(Form1);
        m_report[u"visibleAfterCreate"_s] = shownOnScreen(*Form1);
        Form1->Show();
        if (!waitUntilShown(*Form1))
            fail(u"the window was not exposed"_s);
        for (const QString& action : m_actions)
            perform(action);
        finish();
        platform::setTickSource(nullptr);
        delete Form1;
        Form1 = nullptr;
    }

private:
    void fail(const QString& what) { m_failures.append(what); }

    void waitForReading(const QString& text, const QString& where)
    {
        if (!QTest::qWaitFor([&] { return reading() == text; }, kWaitMs))
            fail(QStringLiteral("%1: L1 never read \"%2\", last \"%3\"").arg(where, text, reading()));
    }

    void perform(const QString& action)
    {
        if (action == u"run")
            click(*Form1->B1);
        else if (action == u"pause")
            click(*Form1->B2);
        else if (action == u"end")
            click(*Form1->B3);
        else if (action == u"b6")
            clickB6();
        else if (action.startsWith(u"tick="))
            m_ticks.now += action.mid(5).toUInt();
        else if (action.startsWith(u"wait="))
            waitForReading(action.mid(5), action);
        else if (action == u"stop" || action == u"start")
            server(action);
        else
            fail(u"unknown action "_s + action);
    }

    void clickB6()
    {
        // Nothing runs between this read and the click, so this is the reading at the click.
        m_clicked.append(reading());
        // A running clock moves L1 on in a login dialog; that is the clock's change, not B6's.
        const bool clockRuns = Form1->Timer1->Enabled();
        const QJsonObject before = controlState(clockRuns);
        click(*Form1->B6);
        const QJsonObject after = controlState(clockRuns);
        if (after != before)
            fail(u"B6 changed a control: "_s + QString::fromUtf8(QJsonDocument(after).toJson(QJsonDocument::Compact)));
        m_gridAfterB6.append(shownRowCount(*Form1->DBGrid1));
    }

    void server(const QString& command)
    {
        const int rc = QProcess::execute(qEnvironmentVariable("STOPWATCH_TEST_MARIADB_CONTROL"), { command });
        if (rc != 0)
            fail(QStringLiteral("server %1 exited %2").arg(command).arg(rc));
    }

    static QJsonObject controlState(bool withoutReading)
    {
        QJsonObject state;
        for (TButton* b : { Form1->B1, Form1->B2, Form1->B3, Form1->BtnRun, Form1->B4, Form1->B5, Form1->B6 })
            state[q(b->Name())] = QStringLiteral("%1/%2").arg(q(shownText(*b))).arg(shownEnabled(*b));
        if (!withoutReading)
            state[u"L1"_s] = reading();
        state[u"Timer1"_s] = Form1->Timer1->Enabled();
        state[u"Timer2"_s] = Form1->Timer2->Enabled();
        state[u"title"_s] = q(shownTitle(*Form1));
        return state;
    }

    void answer(Modal& modal)
    {
        if (modal.kind() == ModalKind::box) {
            m_modals.append(QJsonObject { { u"kind"_s, u"box"_s }, { u"caption"_s, q(modal.caption()) },
                { u"text"_s, q(modal.text()) }, { u"error"_s, modal.icon() == BoxIcon::error },
                { u"buttons"_s, modal.buttonCount() } });
            modal.accept();
        } else if (modal.kind() == ModalKind::login) {
            answerLogin(modal);
        } else {
            m_modals.append(QJsonObject { { u"kind"_s, u"other"_s }, { u"caption"_s, q(modal.caption()) } });
            modal.close();
        }
    }

    void answerLogin(Modal& login)
    {
        // What only the Qt dialog can tell: its labels' buddies, the echo mode, the default flags.
        auto* dialog = static_cast<QDialog*>(qtModal(login));
        auto* password = dialog->findChild<QLineEdit*>(u"Password"_s);
        auto* ok = dialog->findChild<QPushButton*>(u"OKButton"_s);
        auto* cancel = dialog->findChild<QPushButton*>(u"CancelButton"_s);
        QJsonObject seen { { u"kind"_s, u"login"_s } };
        if (!password || !ok || !cancel || !dialog->findChild<QLineEdit*>(u"UserName"_s)
            || !dialog->findChild<QLabel*>(u"DatabaseName"_s)) {
            seen[u"incomplete"_s] = true;
            m_modals.append(seen);
            login.clickCancel();
            return;
        }
        seen[u"title"_s] = q(login.caption());
        seen[u"database"_s] = q(login.fieldText(LoginField::databaseName));
        seen[u"user"_s] = q(login.fieldText(LoginField::userName));
        seen[u"password"_s] = q(login.fieldText(LoginField::password));
        const LoginField focus = login.focusedField();
        seen[u"focus"_s] = focus == LoginField::userName ? u"UserName"_s
            : focus == LoginField::password              ? u"Password"_s
                                                         : QString();
        QJsonArray labels;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            labels.append(label->text() + (label->buddy() ? u" > "_s + label->buddy()->objectName() : QString()));
        seen[u"labels"_s] = labels;
        seen[u"ok"_s] = QStringLiteral("%1/%2").arg(ok->text()).arg(ok->isDefault() ? u"default"_s : QString());
        seen[u"cancel"_s]
            = QStringLiteral("%1/%2").arg(cancel->text()).arg(cancel->isDefault() ? u"default"_s : QString());
        seen[u"masked"_s] = password->echoMode() == QLineEdit::Password;
        seen[u"applicationModal"_s] = dialog->windowModality() == Qt::ApplicationModal;
        seen[u"parentless"_s] = dialog->parentWidget() == nullptr;
        seen[u"mainWindowVisible"_s] = Form1 && shownOnScreen(*Form1);
        const QPoint offset = dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center();
        seen[u"centreOffset"_s] = std::max(std::abs(offset.x()), std::abs(offset.y()));

        const QString answer = m_logins.isEmpty() ? u"cancel"_s : m_logins.takeFirst();
        const QString probe = answer.contains(u'+') ? answer.section(u'+', 0, 0) : QString();
        const QString key = answer.section(u'+', -1);
        if (probe == u"probe") {
            // Typed, as a user would: the limit holds against keys, not only against setText.
            login.setFieldText(LoginField::userName, u"");
            login.type(LoginField::userName, std::u16string(40, u'u'));
            login.type(LoginField::password, std::u16string(40, u'p'));
            seen[u"typedUser"_s] = q(login.fieldText(LoginField::userName));
            seen[u"typedPassword"_s] = q(login.fieldText(LoginField::password));
            seen[u"shownPassword"_s] = q(login.shownFieldText(LoginField::password));
        } else if (probe == u"blink") {
            const int before = Watch.BlinkCount;
            seen[u"blinked"_s] = waitFor([before] { return Watch.BlinkCount >= before + 2; }, kWaitMs);
        } else if (probe == u"tick") {
            m_ticks.now += 4000;
            const QString before = reading();
            seen[u"readingChanged"_s] = waitFor([&before] { return reading() != before; }, kWaitMs);
            seen[u"readingInDialog"_s] = reading();
        } else if (!probe.isEmpty()) {
            fail(u"unknown probe "_s + probe);
        }
        m_modals.append(seen);

        if (key == u"ok" || key == u"enter" || key == u"wrong") {
            if (qEnvironmentVariableIsSet("RANKLIST_USER"))
                login.setFieldText(LoginField::userName, qEnvironmentVariable("RANKLIST_USER").toStdU16String());
            else if (probe == u"probe")
                login.setFieldText(LoginField::userName, seen[u"user"_s].toString().toStdU16String());
            const QString typed
                = (key == u"wrong" ? u"wrong-"_s : QString()) + qEnvironmentVariable("RANKLIST_PASSWORD");
            login.setFieldText(LoginField::password, typed.toStdU16String());
            if (q(login.fieldText(LoginField::password)) != typed)
                fail(u"the password does not fit the password box"_s);
        }
        if (key == u"ok" || key == u"wrong")
            login.clickOk();
        else if (key == u"cancel")
            login.clickCancel();
        else if (key == u"enter" || key == u"esc") {
            // Pressed where the typing left the focus: in the password box.
            password->setFocus();
            key == u"enter" ? login.pressEnter() : login.pressEscape();
        } else
            fail(u"unknown answer "_s + key);
        if (login.open()) {
            fail(u"the login dialog stayed open after "_s + answer);
            login.close();
        }
    }

    void finish()
    {
        const TDBGrid& grid = *Form1->DBGrid1;
        QJsonArray rows;
        for (int r = 0; r < shownRowCount(grid); ++r)
            rows.append(QJsonArray { q(shownCell(grid, r, 0)), q(shownCell(grid, r, 1)) });
        m_report[u"grid"_s] = rows;
        m_report[u"headers"_s] = QJsonArray { q(shownColumnTitle(grid, 0)), q(shownColumnTitle(grid, 1)) };
        m_report[u"topmost"_s] = shownOnTop(*Form1);
        m_report[u"screenSaverCalls"_s] = int(platform::screenSaverCalls().size());
        m_report[u"title"_s] = q(Application->Title());
        m_report[u"modals"_s] = m_modals;
        m_report[u"clicked"_s] = QJsonArray::fromStringList(m_clicked);
        QJsonArray gridAfterB6;
        for (int count : m_gridAfterB6)
            gridAfterB6.append(count);
        m_report[u"gridAfterB6"_s] = gridAfterB6;
        m_report[u"unusedLogins"_s] = QJsonArray::fromStringList(m_logins);
        m_report[u"failures"_s] = QJsonArray::fromStringList(m_failures);
        std::printf("%s%s\n", kReportPrefix, QJsonDocument(m_report).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }

    QStringList m_logins;
    QStringList m_actions;
    ModalAnswerer m_answerer;
    FakeTicks m_ticks;
    QJsonObject m_report;
    QJsonArray m_modals;
    QStringList m_clicked;
    QList<int> m_gridAfterB6;
    QStringList m_failures;
};

} // namespace

int runWindowChild(const char* logins, const char* actions)
{
    TApplication application;
    Child child(QString::fromUtf8(logins), QString::fromUtf8(actions));
    child.run();
    return 0;
}
