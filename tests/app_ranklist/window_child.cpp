#include "window_child.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/time.h"
#include "platform/screen_saver.h"
#include "platform/tick_count.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

using namespace Qt::StringLiterals;
using toolkit::testing::widget;

namespace {

constexpr int kWaitMs = 5000;

struct FakeTicks : platform::TickSource
{
    std::uint32_t now = 100000;
    std::uint32_t tickCount() override { return now; }
};

QString q(const std::u16string& s) { return QString::fromStdU16String(s); }

QPushButton* button(TButton* b) { return static_cast<QPushButton*>(widget(*b)); }

QString reading() { return Form1 ? q(Form1->L1->Caption()) : QString(); }

class Child
{
public:
    Child(const QString& logins, const QString& actions)
        : m_logins(logins.split(u',', Qt::SkipEmptyParts))
        , m_actions(actions.split(u' ', Qt::SkipEmptyParts))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
    }

    void run()
    {
        platform::setTickSource(&m_ticks);
        platform::clearScreenSaverCalls();
        m_poll.start();
        Application->CreateForm(Form1);
        QWidget* window = toolkit::testing::window(*Form1);
        m_report[u"visibleAfterCreate"_s] = window->isVisible();
        Form1->Show();
        if (!QTest::qWaitForWindowExposed(window))
            fail(u"the window was not exposed"_s);
        for (const QString& action : m_actions)
            perform(action);
        finish(window);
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
            QTest::mouseClick(button(Form1->B1), Qt::LeftButton);
        else if (action == u"pause")
            QTest::mouseClick(button(Form1->B2), Qt::LeftButton);
        else if (action == u"end")
            QTest::mouseClick(button(Form1->B3), Qt::LeftButton);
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
        QTest::mouseClick(button(Form1->B6), Qt::LeftButton);
        const QJsonObject after = controlState(clockRuns);
        if (after != before)
            fail(u"B6 changed a control: "_s + QString::fromUtf8(QJsonDocument(after).toJson(QJsonDocument::Compact)));
        m_gridAfterB6.append(gridModel()->rowCount());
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
            state[q(b->Name())] = QStringLiteral("%1/%2").arg(button(b)->text()).arg(button(b)->isEnabled());
        if (!withoutReading)
            state[u"L1"_s] = reading();
        state[u"Timer1"_s] = Form1->Timer1->Enabled();
        state[u"Timer2"_s] = Form1->Timer2->Enabled();
        state[u"title"_s] = toolkit::testing::window(*Form1)->windowTitle();
        return state;
    }

    static QAbstractItemModel* gridModel() { return static_cast<QTableView*>(widget(*Form1->DBGrid1))->model(); }

    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A property, not the address: the next box may be built where the last one was.
        if (!modal || !modal->isVisible() || modal->property("answered").toBool())
            return;
        modal->setProperty("answered", true);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_modals.append(
                QJsonObject { { u"kind"_s, u"box"_s }, { u"caption"_s, box->windowTitle() }, { u"text"_s, box->text() },
                    { u"icon"_s, int(box->icon()) }, { u"buttons"_s, int(box->buttons().size()) } });
            box->accept();
        } else if (modal->objectName() == u"LoginDialog") {
            answerLogin(static_cast<QDialog*>(modal));
        } else {
            m_modals.append(
                QJsonObject { { u"kind"_s, u"other"_s }, { u"class"_s, modal->metaObject()->className() } });
            modal->close();
        }
    }

    void answerLogin(QDialog* dialog)
    {
        auto* user = dialog->findChild<QLineEdit*>(u"UserName"_s);
        auto* password = dialog->findChild<QLineEdit*>(u"Password"_s);
        auto* ok = dialog->findChild<QPushButton*>(u"OKButton"_s);
        auto* cancel = dialog->findChild<QPushButton*>(u"CancelButton"_s);
        auto* database = dialog->findChild<QLabel*>(u"DatabaseName"_s);
        QJsonObject seen { { u"kind"_s, u"login"_s } };
        if (!user || !password || !ok || !cancel || !database) {
            seen[u"incomplete"_s] = true;
            m_modals.append(seen);
            dialog->reject();
            return;
        }
        seen[u"title"_s] = dialog->windowTitle();
        seen[u"database"_s] = database->text();
        seen[u"user"_s] = user->text();
        seen[u"password"_s] = password->text();
        seen[u"focus"_s] = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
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
        seen[u"mainWindowVisible"_s] = Form1 && toolkit::testing::window(*Form1)->isVisible();
        const QPoint offset = dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center();
        seen[u"centreOffset"_s] = std::max(std::abs(offset.x()), std::abs(offset.y()));

        const QString answer = m_logins.isEmpty() ? u"cancel"_s : m_logins.takeFirst();
        const QString probe = answer.contains(u'+') ? answer.section(u'+', 0, 0) : QString();
        const QString key = answer.section(u'+', -1);
        if (probe == u"probe") {
            // Typed, as a user would: the limit holds against keys, not only against setText.
            user->clear();
            QTest::keyClicks(user, QString(40, u'u'));
            QTest::keyClicks(password, QString(40, u'p'));
            seen[u"typedUser"_s] = user->text();
            seen[u"typedPassword"_s] = password->text();
            seen[u"shownPassword"_s] = password->displayText();
        } else if (probe == u"blink") {
            const int before = Watch.BlinkCount;
            seen[u"blinked"_s] = QTest::qWaitFor([before] { return Watch.BlinkCount >= before + 2; }, kWaitMs);
        } else if (probe == u"tick") {
            m_ticks.now += 4000;
            const QString before = reading();
            seen[u"readingChanged"_s] = QTest::qWaitFor([&before] { return reading() != before; }, kWaitMs);
            seen[u"readingInDialog"_s] = reading();
        } else if (!probe.isEmpty()) {
            fail(u"unknown probe "_s + probe);
        }
        m_modals.append(seen);

        if (key == u"ok" || key == u"enter" || key == u"wrong") {
            if (qEnvironmentVariableIsSet("RANKLIST_USER"))
                user->setText(qEnvironmentVariable("RANKLIST_USER"));
            else if (probe == u"probe")
                user->setText(seen[u"user"_s].toString());
            const QString typed
                = (key == u"wrong" ? u"wrong-"_s : QString()) + qEnvironmentVariable("RANKLIST_PASSWORD");
            password->setText(typed);
            if (password->text() != typed)
                fail(u"the password does not fit the password box"_s);
        }
        if (key == u"ok" || key == u"wrong")
            QTest::mouseClick(ok, Qt::LeftButton);
        else if (key == u"cancel")
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (key == u"enter")
            QTest::keyClick(password, Qt::Key_Return);
        else if (key == u"esc")
            QTest::keyClick(password, Qt::Key_Escape);
        else
            fail(u"unknown answer "_s + key);
        if (dialog->isVisible()) {
            fail(u"the login dialog stayed open after "_s + answer);
            dialog->reject();
        }
    }

    void finish(QWidget* window)
    {
        QAbstractItemModel* model = gridModel();
        QJsonArray rows;
        for (int r = 0; r < model->rowCount(); ++r)
            rows.append(QJsonArray { model->index(r, 0).data().toString(), model->index(r, 1).data().toString() });
        m_report[u"grid"_s] = rows;
        m_report[u"headers"_s] = QJsonArray { model->headerData(0, Qt::Horizontal).toString(),
            model->headerData(1, Qt::Horizontal).toString() };
        m_report[u"topmost"_s] = bool(window->windowFlags() & Qt::WindowStaysOnTopHint);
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
    QTimer m_poll;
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
