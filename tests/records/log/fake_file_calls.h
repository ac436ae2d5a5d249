#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <functional>

// File calls for the log tests, put in place by a Scope: each open is recorded, and one call can be
// made to fail or to do something first (as another process would meanwhile).
namespace fake {

enum class Call { None, Write, Fdatasync, Close };

struct Open
{
    QByteArray path;
    int flags = 0;
};

extern Call failing;
extern int failError;
extern std::size_t writtenBeforeFailing; // bytes a failing write still puts down first
extern QList<Open> opens;
extern std::function<void(const char* path, int flags)> beforeOpen;
extern std::function<void(const char* path, int flags, int fd)> afterOpen; // after one that succeeded
extern std::function<void()> beforeFailing;                                // in the failing call, before it fails

struct Scope
{
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace fake
