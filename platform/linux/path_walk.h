#pragma once

#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform::linux_ {

// A descriptor, closed with its holder.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// The call through which every name of a path is opened, by the walk and by the opens after it;
// tests put their own in place to act between the walk and the open.
struct PathCalls
{
    int (*openat)(int folder, const char* name, int flags, mode_t mode);
};
const PathCalls& systemPathCalls();
// The calls walks made from now on use; nullptr puts the system's back.
void setPathCalls(const PathCalls* calls);
int openAt(int folder, const char* name, int flags, mode_t mode = 0);

// Whether the walk follows a link in the path's last name, or stops at the link itself.
enum class LastName { follow, keep };

struct Walked
{
    int error = 0; // an errno; 0 when the entry was reached
    // A link the owner rule does not follow stopped the walk (error is EACCES then).
    bool refused = false;
    std::string refusedLink; // its path
    uid_t refusedOwner = 0;
    // The last name names nothing in the folder reached (error is ENOENT), and it was not reached
    // through a link of its own: a file of that name may be made there.
    bool absent = false;
    // The last name was reached through a link.
    bool throughLink = false;
    Descriptor folder; // O_PATH, the folder that holds the entry (also when it is absent)
    std::string name;  // the entry's name in that folder
    struct stat entry
    {
    }; // the entry itself: a link's own status when the walk kept it
    struct stat folderStatus
    {
    };
};

// Walks path one name at a time, as the kernel does (".." is the parent of the folder reached, a
// relative link is read from its own folder, 40 links at most), but follows a link only under the
// kernel's protected-symlinks rule applied to every folder, not only to sticky world-writable ones:
// the link belongs to the user the program runs as or to the owner of the folder that holds it.
// Anyone else who may write a folder on the way could aim the path at any file the user may write.
Walked walkPath(const std::string& path, LastName last);

// The path the kernel gives an open folder or file (for messages).
std::string pathOf(int fd);

bool sameFile(const struct stat& a, const struct stat& b);

} // namespace platform::linux_
