#include "toolkit/application.h"

#include <vector>

#include "platform/abi.h"
#include "platform/code_address.h"
#include "platform/paths.h"
#include "platform/program_path.h"
#include "platform/text.h"
#include "platform/utf.h"
#include "toolkit/backend.h"
#include "toolkit/dialogs.h"

TApplication* Application = nullptr;

namespace {

struct Failure
{
    std::u16string message;
    std::u16string className;
    const void* origin = nullptr;
    bool silent = false;
};

// The failure in flight, or for one that wraps others the innermost one that has a message.
Failure describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e); nested && nested->nested_ptr()) {
            Failure inner = describe(nested->nested_ptr());
            if (!inner.message.empty() || inner.silent)
                return inner;
        }
        if (const auto* own = dynamic_cast<const Exception*>(&e))
            return { own->message(), platform::toUtf16(own->className()), own->origin(),
                dynamic_cast<const EAbort*>(&e) != nullptr };
        return { platform::toUtf16(e.what()), platform::currentExceptionClassName(), nullptr, false };
    } catch (...) {
        return { u"Unknown failure", platform::currentExceptionClassName(), nullptr, false };
    }
}

std::u16string hex8(std::uintptr_t value)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out(8, u'0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        out[static_cast<size_t>(i)] = digits[value & 0xF];
    return out;
}

} // namespace

std::u16string titleFromProgramPath(std::u16string_view programPath)
{
    std::u16string_view name = platform::leafAfterLast(programPath, platform::folderSeparators());
    name = name.substr(0, name.find(u'.'));
    if (name.empty())
        return {};
    return std::u16string(1, name.front()) + platform::lowerCase(name.substr(1));
}

std::u16string messageWithPeriod(std::u16string message)
{
    if (!message.empty() && message.back() > u'.')
        message.push_back(u'.');
    return message;
}

std::u16string applicationErrorText(
    std::u16string_view className, std::u16string_view module, std::uintptr_t offset, const std::u16string& message)
{
    std::u16string text = u"Exception " + std::u16string(className) + u" in module " + std::u16string(module) + u" at "
        + hex8(offset) + u".\r\n" + message;
    if (!message.empty() && message.back() != u'.')
        text.push_back(u'.');
    return text + u"\r\n";
}

TApplication::TApplication()
    : TComponent(nullptr)
    , m_title(titleFromProgramPath(platform::programPath().path))
{
    Application = this;
    m_native = toolkit::backend::createApplication(m_title);
}

TApplication::~TApplication()
{
    destroyComponents(); // the main window and its components, while the native side is still there
    m_native.reset();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    m_native->initialize();
}

void TApplication::adoptForm(TForm* form)
{
    form->createHandle();
    if (!m_mainForm)
        m_mainForm = form;
}

void TApplication::Run()
{
    if (m_terminated)
        return;
    if (m_mainForm)
        m_mainForm->Show();
    m_native->run();
}

void TApplication::Terminate()
{
    m_terminated = true;
    m_native->quit();
}

void TApplication::ShowException(const std::u16string& message)
{
    showErrorBox(m_title, messageWithPeriod(message));
}

void TApplication::HandleException(TObject*) noexcept
{
    try {
        const std::exception_ptr failure = std::current_exception();
        if (!failure)
            return;
        const Failure described = describe(failure);
        if (!described.silent)
            ShowException(described.message);
    } catch (...) {
        // Reporting must never throw into the event loop.
    }
}

void TApplication::userWaits() noexcept
{
    if (!m_formInCreation)
        return;
    try {
        m_formInCreation->createHandle();
    } catch (...) {
        // Made again in its place after OnCreate, where a failure ends the start as it should.
    }
}

void TApplication::dispatch(const TNotifyEvent& handler, TObject* Sender) noexcept
{
    try {
        handler(Sender);
    } catch (...) {
        HandleException(Sender);
    }
}

int runProgram(void (*body)())
{
    std::unique_ptr<TApplication> application;
    try {
        application = std::make_unique<TApplication>();
        body();
    } catch (...) {
        const Failure failure = describe(std::current_exception());
        const platform::CodePlace place = platform::describeCodeAddress(failure.origin);
        toolkit::backend::showFatalBox(u"Application Error",
            applicationErrorText(failure.className, place.moduleFileName, place.offset, failure.message));
        return 1;
    }
    application.reset();
    return 0;
}
