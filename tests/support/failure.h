#pragma once

// What a call that should fail threw, as a text a test can compare.

#include <QString>

#include "platform/exceptions.h"

// The message of the failure of the given kind that f throws; a marker when it throws none or another.
template <typename Error, typename F> QString failure(F f)
{
    try {
        f();
    } catch (const Error& e) {
        return QString::fromStdU16String(e.message());
    } catch (const Exception& e) {
        return QString("wrong kind %1: %2").arg(e.className(), QString::fromStdU16String(e.message()));
    }
    return "no failure";
}
