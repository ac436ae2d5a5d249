#pragma once

#include <exception>
#include <string>

#include "platform/abi.h"

// The failure kinds of the program. Handlers throw them; the toolkit's dispatch catches them at the
// handler's edge and shows message() to the user as it stands, so it must be the user's text.
class Exception : public std::exception
{
public:
    // origin: a code address at the throw; the default argument is evaluated there.
    explicit Exception(std::u16string message, const void* origin = platform::callerAddress());

    const std::u16string& message() const noexcept { return m_message; }
    // The class name the last-resort report names.
    virtual const char* className() const noexcept { return "Exception"; }
    const char* what() const noexcept override { return m_what.c_str(); }
    const void* origin() const noexcept { return m_origin; }

private:
    std::u16string m_message;
    std::string m_what;
    const void* m_origin;
};

// The silent kind: the default reporting shows nothing for it.
class EAbort : public Exception
{
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EAbort"; }
};

// A text-file step failed; errorCode() is the code the user is told (see platform/io_error.h).
class EInOutError : public Exception
{
public:
    EInOutError(std::u16string message, int errorCode, const void* origin = platform::callerAddress())
        : Exception(std::move(message), origin)
        , m_errorCode(errorCode)
    {
    }
    const char* className() const noexcept override { return "EInOutError"; }
    int errorCode() const noexcept { return m_errorCode; }

private:
    int m_errorCode;
};

// The connection or its login failed; the message is the data access layer's text.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EDatabaseError"; }
};

// A statement was rejected; the message is the data access layer's text.
class EOleException : public Exception
{
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EOleException"; }
};
