#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <functional>

#include <sys/types.h>

// Thrown by a child's work when the machine lacks what the test needs (an account, the right to make
// a mount namespace): the test is skipped. Nothing else skips.
struct Unavailable
{
    QByteArray reason;
};

struct ChildRun
{
    enum class Outcome { Ran, Skipped, Failed };
    Outcome outcome = Outcome::Failed;
    QByteArray reason;     // why it was skipped or failed
    QByteArrayList fields; // what the work returned
};

// Runs work in a forked child, which is single-threaded (unshare needs that) and may drop its
// privileges without touching the test. A child that dies, exits on its own or throws anything but
// Unavailable has failed, and says how in reason.
ChildRun inChild(const std::function<QByteArrayList()>& work);

// In a child as root: becomes uid (and the group of the same number) for good, without other groups.
// Throws Unavailable when not root, so the test cannot act as another user.
void becomeUser(uid_t uid);

// Skips on Skipped, fails with the reason on Failed, and goes on with the fields on Ran.
#define VERIFY_CHILD_RAN(run)                                                                                          \
    do {                                                                                                               \
        if ((run).outcome == ChildRun::Outcome::Skipped)                                                               \
            QSKIP((run).reason.constData());                                                                           \
        QVERIFY2((run).outcome == ChildRun::Outcome::Ran, (run).reason.constData());                                   \
    } while (false)
