#pragma once

// The program's start as the grid benchmarks time it: Form1 created through the login dialog,
// answered with OK, and the moment of OK kept. An error box after it means the start fetched no
// rows: it is counted and closed, so the start goes on and the benchmark can refuse the figure.

#include <chrono>

#include "app/time.h"
#include "toolkit/application.h"
#include "toolkit/testing.h"

namespace bench {

class LoginStart
{
public:
    using Clock = std::chrono::steady_clock;

    // fail is called, and must not return, when the start did not go through the login dialog.
    explicit LoginStart(void (*fail)(const char*))
        : m_fail(fail)
    {
        m_answerer.then([this](toolkit::testing::Modal& dialog) {
            if (dialog.kind() != toolkit::testing::ModalKind::login)
                m_fail("the first modal window is not the login dialog");
            m_ok = Clock::now();
            dialog.clickOk();
        });
        for (int i = 0; i < 4; ++i)
            m_answerer.then([this](toolkit::testing::Modal& modal) {
                ++m_unexpectedModals;
                modal.close();
            });
    }

    void createForm()
    {
        Application->CreateForm(Form1);
        if (!Form1 || m_ok == Clock::time_point())
            m_fail("the window was not created through the login dialog");
    }

    Clock::time_point ok() const { return m_ok; }
    bool showedErrorBox() const { return m_unexpectedModals > 0; }

private:
    void (*m_fail)(const char*);
    toolkit::testing::ModalAnswerer m_answerer;
    Clock::time_point m_ok;
    int m_unexpectedModals = 0;
};

} // namespace bench
