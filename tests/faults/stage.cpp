// faults_stage PROGRAM [ARG...]: root passes every file-mode check, so a fault of a read-only folder
// or file cannot show as root. This copies PROGRAM into a program folder of its own ("program 程序")
// under a fresh temp folder and runs the copy there, through setpriv as "nobody" when started as root,
// with a home, runtime and temp folder of its own; then it removes the temp folder and passes the
// copy's exit status on.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/reachable_temp.h"

namespace faults {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "faults: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

void copyFile(const char* from, const std::string& to)
{
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (in < 0 || out < 0)
        fail("cannot copy the test to " + to);
    char buffer[1 << 16];
    ssize_t got;
    while ((got = ::read(in, buffer, sizeof buffer)) > 0) {
        for (ssize_t done = 0; done < got;) {
            const ssize_t n = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (n < 0)
                fail("cannot copy the test to " + to);
            done += n;
        }
    }
    if (got < 0 || ::close(out) != 0)
        fail("cannot copy the test to " + to);
    ::close(in);
}

uid_t g_uid = 0;
gid_t g_gid = 0;

int handOver(const char* path, const struct stat*, int, FTW*)
{
    // Modes are the copy's business; the owner must be the account that runs it.
    return ::lchown(path, g_uid, g_gid) == 0 ? 0 : -1;
}

int removeEntry(const char* path, const struct stat*, int type, FTW*)
{
    // A test may leave a folder read-only; as root that does not stop the removal, as a user it may.
    if (type == FTW_DP)
        return ::rmdir(path) == 0 ? 0 : -1;
    return ::unlink(path) == 0 ? 0 : -1;
}

void makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        fail("cannot make " + path);
}

} // namespace

int runStaged(int argc, char** argv)
{
    // A checkout in a folder of mktemp -d keeps nobody out of a TMPDIR inside it.
    std::string pattern = (testsupport::reachableTempFolder() / "stopwatch-faults.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        fail("cannot make a temp folder");
    const std::string root = pattern;
    // Folders other accounts may pass through: a temp folder of root's is 0700.
    if (::chmod(root.c_str(), 0755) != 0)
        fail("cannot open " + root);
    const std::string folder = root + "/program \xe7\xa8\x8b\xe5\xba\x8f"; // "program 程序"
    const std::string home = root + "/home";
    if (::mkdir(folder.c_str(), 0755) != 0)
        fail("cannot make " + folder);
    makeFolder(home);
    makeFolder(home + "/runtime");
    makeFolder(home + "/tmp");
    const std::string program = argv[1];
    const std::string copy = folder + "/" + program.substr(program.rfind('/') + 1);
    copyFile(argv[1], copy);

    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            fail("no account nobody");
        g_uid = nobody->pw_uid;
        g_gid = nobody->pw_gid;
        if (::nftw(root.c_str(), handOver, 16, FTW_PHYS) != 0)
            fail("cannot hand " + root + " over to nobody");
    }

    const pid_t child = ::fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
        ::setenv("TMPDIR", (home + "/tmp").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        std::vector<std::string> arguments;
        if (asRoot) {
            const std::string uid = std::to_string(g_uid);
            const std::string gid = std::to_string(g_gid);
            arguments = { "setpriv", "--reuid=" + uid, "--regid=" + gid, "--clear-groups", "--" };
        }
        arguments.push_back(copy);
        for (int i = 2; i < argc; ++i)
            arguments.emplace_back(argv[i]);
        std::vector<char*> pointers;
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        ::execvp(pointers[0], pointers.data());
        std::fprintf(stderr, "faults: cannot run %s: %s\n", pointers[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (::nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        std::fprintf(stderr, "faults: could not remove all of %s\n", root.c_str());
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "faults: the staged test died of signal %d\n", WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

} // namespace faults

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    return faults::runStaged(argc, argv);
}
