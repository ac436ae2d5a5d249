#include "platform/shell_open.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/text.h"
#include "platform/utf.h"

extern char** environ;

namespace platform {

namespace {

bool isDefaultVerb(const std::u16string* verb)
{
    return verb == nullptr || verb->empty() || equalsIgnoringAsciiCase(*verb, u"open");
}

// The folders of PATH, in its order, less the elements that are empty or relative: execvp and the
// opener's own scripts take those against the current folder, which holds whatever files the user
// opens, so an xdg-open (or a gio, grep or run-mailcap that xdg-open runs) planted there would run.
std::vector<std::string_view> absoluteFolders(std::string_view path)
{
    std::vector<std::string_view> folders;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string_view folder = path.substr(start, end - start);
        if (folder.starts_with('/'))
            folders.push_back(folder);
        if (end == path.size())
            return folders;
        start = end + 1;
    }
}

// What the opener is started with: where to look for it, and our environment with its PATH made of
// the same absolute folders (a PATH left unset stays unset: the shells' default names no relative one).
struct Launch
{
    std::vector<std::string> candidates;
    std::vector<std::string> environment;
};

Launch openerLaunch()
{
    const char* env = std::getenv("PATH");
    const std::vector<std::string_view> folders = absoluteFolders(env != nullptr ? env : "/bin:/usr/bin");
    Launch launch;
    std::string path;
    for (const std::string_view folder : folders) {
        launch.candidates.push_back(std::string(folder) + "/xdg-open");
        path += (path.empty() ? "" : ":") + std::string(folder);
    }
    bool pathSeen = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("PATH=")) {
            launch.environment.emplace_back(*entry);
        } else if (!pathSeen) {
            // The first is the one getenv read; a second one would be the opener's to choose.
            launch.environment.push_back("PATH=" + path);
            pathSeen = true;
        }
    }
    return launch;
}

// Runs in the grandchild, after a fork of a possibly multi-threaded process: async-signal-safe calls only.
[[noreturn]] void execOpener(const std::vector<const char*>& paths, char* const argv[], char* const envp[])
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &dfl, nullptr);
    // Descriptors the program left inheritable (a database socket, a locked log file) must not live on
    // in the opener and whatever it starts.
    close_range(3, ~0U, 0);
    for (const char* path : paths)
        execve(path, argv, envp);
    _exit(127);
}

} // namespace

void shellOpen(const std::u16string* verb, const std::u16string& file)
{
    if (!isDefaultVerb(verb))
        return;

    // Everything the grandchild needs is made here: it may not allocate.
    Launch launch = openerLaunch();
    std::vector<const char*> paths;
    for (const std::string& candidate : launch.candidates)
        paths.push_back(candidate.c_str());
    std::vector<char*> envp;
    for (std::string& entry : launch.environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "xdg-open";
    std::string argument = toUtf8(file);
    char* const argv[] = { program.data(), argument.data(), nullptr };

    const pid_t middle = fork();
    if (middle < 0)
        return;
    if (middle == 0) {
        // The middle child starts a session and leaves at once, so the opener is adopted by init
        // (or the nearest subreaper) and never becomes our zombie.
        setsid();
        const pid_t opener = fork();
        if (opener == 0)
            execOpener(paths, argv, envp.data());
        _exit(0);
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) { }
}

} // namespace platform
