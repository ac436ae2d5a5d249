#pragma once

// What a call that should fail threw, as a text a test can compare.

#include <string>

#include "platform/exceptions.h"
#include "platform/utf.h"

// The message of the failure of the given kind that f throws; a marker when it throws none or another.
template <typename Error, typename F> std::u16string failure(F f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    } catch (const Exception& e) {
        return u"wrong kind " + platform::toUtf16(e.className()) + u": " + e.message();
    }
    return u"no failure";
}
