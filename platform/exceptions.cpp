#include "platform/exceptions.h"

#include "platform/utf.h"

// Not inlined, so the return address lies in the code that raised the failure.
[[gnu::noinline]] Exception::Exception(std::u16string message)
    : m_message(std::move(message))
    , m_what(platform::toUtf8(m_message))
    , m_origin(__builtin_return_address(0))
{
}
