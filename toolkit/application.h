#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/component.h"
#include "toolkit/design.h"
#include "toolkit/form.h"
#include "platform/exceptions.h"

namespace toolkit::backend {
class Application;
}

// The one application object: owns the main window, runs the message loop, and reports every
// failure that leaves a handler.
class TApplication : public TComponent
{
public:
    TApplication();
    ~TApplication() override;

    void Initialize();
    // Makes the form, points `reference` at it at once, then reads its design (F::Design(), with
    // F::PublishedMethods() and F::PublishedFields()). A design that names a method or a field the
    // class does not publish, or that leaves one unused, fails before any finishing step. On a
    // failure `reference` is empty again.
    template <class F> void CreateForm(F*& reference);
    void Run();
    void Terminate();

    const std::u16string& Title() const { return m_title; }
    TForm* MainForm() const { return m_mainForm; }

    // Reports the exception in flight (call it inside a catch block); the silent kind shows nothing.
    void HandleException(TObject* Sender) noexcept;
    void ShowException(const std::u16string& message);
    // Calls a handler at the dispatch edge: nothing it throws gets past this call.
    void dispatch(const TNotifyEvent& handler, TObject* Sender) noexcept;
    // A dialog of the start waits for the user (the login): the form being created makes its window
    // and controls meanwhile, hidden, so that only the show is left once its creation is complete.
    void userWaits() noexcept;

private:
    void adoptForm(TForm* form);

    std::unique_ptr<toolkit::backend::Application> m_native;
    std::u16string m_title;
    TForm* m_mainForm = nullptr;
    TForm* m_formInCreation = nullptr;
    bool m_terminated = false;
};

extern TApplication* Application;

// The Title for a program file: its name without folder, cut before the first ".", every character
// after the first in lower case (MYWATCH.EXE gives "Mywatch").
std::u16string titleFromProgramPath(std::u16string_view programPath);
// The error box text: a "." is added when the last character comes after "." in code order.
std::u16string messageWithPeriod(std::u16string message);
// The last-resort report's text.
std::u16string applicationErrorText(
    std::u16string_view className, std::u16string_view module, std::uintptr_t offset, const std::u16string& message);

// Makes the application object, runs `body`, and turns a failure that escapes it into the
// "Application Error" box and exit code 1. Returns the program's exit code.
int runProgram(void (*body)());

template <class F> void TApplication::CreateForm(F*& reference)
{
    auto form = std::make_unique<F>(this);
    reference = form.get();
    m_formInCreation = form.get();
    struct CreationEnds
    {
        TForm*& form;
        ~CreationEnds() { form = nullptr; }
    } creationEnds { m_formInCreation };
    try {
        const auto& methods = F::PublishedMethods();
        const auto& fields = F::PublishedFields();
        std::vector<bool> methodBound(methods.size());
        std::vector<bool> fieldBound(fields.size());
        F& target = *form;
        readFormDesign(
            target, F::Design(),
            [&](std::u16string_view name) -> TNotifyEvent {
                for (std::size_t i = 0; i < methods.size(); ++i)
                    if (methods[i].name == name) {
                        methodBound[i] = true;
                        return [&target, m = methods[i].method](TObject* Sender) { (target.*m)(Sender); };
                    }
                return nullptr;
            },
            [&](std::u16string_view name, TComponent* component) {
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    if (fields[i].name != name)
                        continue;
                    if (!fields[i].assign(target, component))
                        throw Exception(u"Field " + std::u16string(name) + u" has another class than its component");
                    fieldBound[i] = true;
                    return;
                }
                throw Exception(u"Field " + std::u16string(name) + u" not found");
            },
            [&] {
                for (std::size_t i = 0; i < fields.size(); ++i)
                    if (!fieldBound[i])
                        throw Exception(u"Field " + std::u16string(fields[i].name) + u" has no component");
                for (std::size_t i = 0; i < methods.size(); ++i)
                    if (!methodBound[i])
                        throw Exception(u"Method " + std::u16string(methods[i].name) + u" is bound to no event");
            });
    } catch (...) {
        reference = nullptr;
        throw;
    }
    adoptForm(form.release());
}
