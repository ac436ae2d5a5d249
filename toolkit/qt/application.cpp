#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/program_path.h"
#include "platform/utf.h"
#include "toolkit/backend.h"
#include "toolkit/qt/support.h"
#include "toolkit/resources.h"

namespace toolkit::backend {
namespace {

using toolkit::ProgramIcon;

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool waylandPluginInstalled()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({ QStringLiteral("libqwayland*") }, QDir::Files).isEmpty();
}

[[noreturn]] void cannotOpenWindow(const std::u16string& title, const char* why)
{
    std::fprintf(stderr, "%s: cannot open the window: %s\n", platform::toUtf8(title).c_str(), why);
    std::exit(1);
}

// The window system to ask Qt for, unless the user chose one (QT_QPA_PLATFORM). X11 (XWayland too)
// first: only there a compositor's window manager keeps a window on top; Wayland has no stay-on-top
// for an ordinary window.
std::string platformFor(const std::u16string& title)
{
    if (isSet("QT_QPA_PLATFORM"))
        return {};
    if (isSet("DISPLAY"))
        return "xcb";
    if (isSet("WAYLAND_DISPLAY")) {
        if (!waylandPluginInstalled())
            cannotOpenWindow(title,
                "this Wayland session needs Qt's Wayland plugin (package qt6-wayland), or an X "
                "server in DISPLAY");
        return "wayland";
    }
    cannotOpenWindow(title, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

class QtApplication final : public Application
{
public:
    explicit QtApplication(const std::u16string& title)
    {
        if (!QCoreApplication::instance()) {
            // The program reads no command line; Qt gets one of our own so that both parts of the
            // window's class hint are the Title, whatever name the program was started under.
            m_arguments = { platform::toUtf8(platform::programPath().path), "-name", platform::toUtf8(title) };
            if (const std::string windowSystem = platformFor(title); !windowSystem.empty())
                m_arguments.insert(m_arguments.end(), { "-platform", windowSystem });
            for (auto& argument : m_arguments)
                m_argv.push_back(argument.data());
            m_argv.push_back(nullptr);
            m_argc = static_cast<int>(m_arguments.size());
            m_qt = std::make_unique<QApplication>(m_argc, m_argv.data());
        }
        QCoreApplication::setApplicationName(qt::toQString(title));
        QGuiApplication::setQuitOnLastWindowClosed(false);
        const ProgramIcon icon = programIcon();
        QPixmap pixmap;
        if (icon.size > 0 && pixmap.loadFromData(icon.data, static_cast<uint>(icon.size)))
            QApplication::setWindowIcon(pixmap);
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
