#include <QApplication>

#include <string>
#include <vector>

#include "platform/program_path.h"
#include "platform/utf.h"
#include "toolkit/backend.h"
#include "toolkit/qt/support.h"

namespace toolkit::backend {
namespace {

class QtApplication final : public Application
{
public:
    explicit QtApplication(const std::u16string& title)
    {
        if (!QCoreApplication::instance()) {
            // The program reads no command line; Qt gets one of our own so that both parts of the
            // window's class hint are the Title, whatever name the program was started under.
            m_arguments = { platform::toUtf8(platform::programPath().path), "-name", platform::toUtf8(title) };
            for (auto& argument : m_arguments)
                m_argv.push_back(argument.data());
            m_argv.push_back(nullptr);
            m_argc = static_cast<int>(m_arguments.size());
            m_qt = std::make_unique<QApplication>(m_argc, m_argv.data());
        }
        QCoreApplication::setApplicationName(qt::toQString(title));
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void run() override { QApplication::exec(); }
    void quit() override { QCoreApplication::quit(); }

private:
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    int m_argc = 0;
    std::unique_ptr<QApplication> m_qt;
};

} // namespace

std::unique_ptr<Application> createApplication(const std::u16string& title)
{
    return std::make_unique<QtApplication>(title);
}

} // namespace toolkit::backend
