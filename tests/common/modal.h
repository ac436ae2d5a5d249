#pragma once

// Answers the program's modal boxes and dialogs from inside their own loops, as a user would.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget* modal)>;

    ModalAnswerer() { m_poll.setInterval(5); QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); }); }

    // Each answer takes the next modal window that comes, in order.
    void then(Answer answer)
    {
        m_answers.push_back(std::move(answer));
        m_poll.start();
    }
    bool done() const { return m_answers.empty(); }

    // Closes a message box with OK after recording its caption, text and icon.
    struct Box
    {
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    void thenAcceptBox(QList<Box>* seen)
    {
        then([seen](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            seen->append({ box->windowTitle(), box->text(), box->icon() });
            box->accept();
        });
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || !modal->isVisible() || m_answers.empty())
            return;
        m_last = modal;
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        if (m_answers.empty())
            m_poll.stop();
        answer(modal);
    }

    QTimer m_poll;
    std::deque<Answer> m_answers;
    // Guarded: the next box is often made at the address of the last one, which is gone by then.
    QPointer<QWidget> m_last;
};
