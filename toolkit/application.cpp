#include "toolkit/application.h"

#include <QApplication>

#include <cstdio>
#include <cxxabi.h>
#include <typeinfo>
#include <vector>

#include "platform/code_address.h"
#include "platform/program_path.h"
#include "platform/utf.h"
#include "toolkit/dialogs.h"
#include "toolkit/internal.h"

TApplication* Application = nullptr;

namespace toolkit::detail {

struct ApplicationHandle
{
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    int argc = 0;
    std::unique_ptr<QApplication> qt;
};

} // namespace toolkit::detail

namespace {

struct Failure
{
    std::u16string message;
    std::u16string className;
    const void* origin = nullptr;
    bool silent = false;
};

std::u16string demangledName(const std::type_info* type)
{
    if (!type)
        return u"Exception";
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::u16string result = platform::toUtf16(status == 0 && name ? name : type->name());
    std::free(name);
    return result;
}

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
        return { platform::toUtf16(e.what()), demangledName(abi::__cxa_current_exception_type()), nullptr, false };
    } catch (...) {
        return { u"Unknown failure", demangledName(abi::__cxa_current_exception_type()), nullptr, false };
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

std::u16string TitleFromProgramPath(std::u16string_view programPath)
{
    const auto slash = programPath.find_last_of(u'/');
    std::u16string_view name = slash == std::u16string_view::npos ? programPath : programPath.substr(slash + 1);
    name = name.substr(0, name.find(u'.'));
    if (name.empty())
        return {};
    const QString rest = QString::fromUtf16(name.data() + 1, static_cast<qsizetype>(name.size() - 1)).toLower();
    return std::u16string(1, name.front()) + toolkit::detail::fromQString(rest);
}

std::u16string MessageWithPeriod(std::u16string message)
{
    if (!message.empty() && message.back() > u'.')
        message.push_back(u'.');
    return message;
}

std::u16string ApplicationErrorText(std::u16string_view className, std::u16string_view module,
    std::uintptr_t offset, const std::u16string& message)
{
    std::u16string text = u"Exception " + std::u16string(className) + u" in module " + std::u16string(module) + u" at "
        + hex8(offset) + u".\r\n" + message;
    if (!message.empty() && message.back() != u'.')
        text.push_back(u'.');
    return text + u"\r\n";
}

TApplication::TApplication()
    : TComponent(nullptr)
    , m_handle(std::make_unique<toolkit::detail::ApplicationHandle>())
    , m_title(TitleFromProgramPath(platform::programPath()))
{
    Application = this;
    if (!QCoreApplication::instance()) {
        // The program reads no command line; Qt gets one of our own so that both parts of the
        // window's class hint are the Title, whatever name the program was started under.
        const std::string title = platform::toUtf8(m_title);
        m_handle->arguments = { platform::programPathBytes(), "-name", title };
        for (auto& argument : m_handle->arguments)
            m_handle->argv.push_back(argument.data());
        m_handle->argv.push_back(nullptr);
        m_handle->argc = static_cast<int>(m_handle->arguments.size());
        m_handle->qt = std::make_unique<QApplication>(m_handle->argc, m_handle->argv.data());
    }
    QCoreApplication::setApplicationName(toolkit::detail::toQString(m_title));
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    destroyComponents(); // the main window and its components, while Qt is still there
    m_handle->qt.reset();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    // No start-up hooks are installed on this platform.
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
    QApplication::exec();
}

void TApplication::Terminate()
{
    m_terminated = true;
    QCoreApplication::quit();
}

void TApplication::ShowException(const std::u16string& message)
{
    ShowErrorBox(m_title, MessageWithPeriod(message));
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

void TApplication::dispatch(const TNotifyEvent& handler, TObject* Sender) noexcept
{
    try {
        handler(Sender);
    } catch (...) {
        HandleException(Sender);
    }
}

int RunProgram(void (*body)())
{
    std::unique_ptr<TApplication> application;
    try {
        application = std::make_unique<TApplication>();
        body();
    } catch (...) {
        const Failure failure = describe(std::current_exception());
        const platform::CodePlace place = platform::describeCodeAddress(failure.origin);
        const std::u16string text = ApplicationErrorText(failure.className, place.moduleFileName, place.offset,
            failure.message);
        if (QCoreApplication::instance())
            ShowErrorBox(u"Application Error", text);
        else
            std::fputs(platform::toUtf8(u"Application Error: " + text).c_str(), stderr);
        return 1;
    }
    application.reset();
    return 0;
}
