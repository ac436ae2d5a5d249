// Stands in for the installed program behind the launcher: says which file runs (its path and its
// owner), in which folder and under which name, then ends, so that a test can start it many times
// at once and as other users without a display.
#include <climits>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

int main(int, char** argv)
{
    char exe[PATH_MAX] = {};
    char cwd[PATH_MAX] = {};
    struct stat file = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) < 0 || ::getcwd(cwd, sizeof cwd) == nullptr
        || ::stat("/proc/self/exe", &file) != 0) {
        std::perror("launcher_probe");
        return 1;
    }
    std::printf("ran %s\nowner %u\nin %s\nas %s\n", exe, static_cast<unsigned>(file.st_uid), cwd, argv[0]);
    return 0;
}
