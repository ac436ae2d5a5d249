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

// The places execvp would try, in its order, less the PATH elements that are empty or relative: execvp
// takes those against the current folder, which holds whatever files the user opens, so an xdg-open
// planted there would run.
std::vector<std::string> openerCandidates()
{
    constexpr std::string_view program = "xdg-open";
    const char* env = std::getenv("PATH");
    const std::string_view path = env != nullptr ? env : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string_view dir = path.substr(start, end - start);
        if (dir.starts_with('/'))
            candidates.push_back(std::string(dir) + "/" + std::string(program));
        if (end == path.size())
            break;
        start = end + 1;
    }
    return candidates;
}

// Runs in the grandchild, after a fork of a possibly multi-threaded process: async-signal-safe calls only.
[[noreturn]] void execOpener(const std::vector<const char*>& paths, char* const argv[])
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
        execve(path, argv, environ);
    _exit(127);
}

} // namespace

void shellOpen(const std::u16string* verb, const std::u16string& file)
{
    if (!isDefaultVerb(verb))
        return;

    const std::vector<std::string> candidates = openerCandidates();
    std::vector<const char*> paths;
    paths.reserve(candidates.size());
    for (const std::string& candidate : candidates)
        paths.push_back(candidate.c_str());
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
            execOpener(paths, argv);
        _exit(0);
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) { }
}

} // namespace platform
