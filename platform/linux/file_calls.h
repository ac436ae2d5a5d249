#pragma once

#include <cstddef>

#include <sys/types.h>

namespace platform::linux_ {

// The system calls through which a text file reaches the disk; tests put their own in place to give
// a full disk or a failing flush.
struct FileCalls
{
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fdatasync)(int fd);
    int (*close)(int fd);
};

const FileCalls& systemFileCalls();
// The calls text files made from now on use; nullptr puts the system's back.
void setFileCalls(const FileCalls* calls);

} // namespace platform::linux_
