#include "platform/exceptions.h"

#include "platform/utf.h"

Exception::Exception(std::u16string message, const void* origin)
    : m_message(std::move(message))
    , m_what(platform::toUtf8(m_message))
    , m_origin(origin)
{
}
