#pragma once

#include <exception>
#include <string>

// The failure kinds of the program. Handlers throw them; the toolkit's dispatch catches them at the
// handler's edge and shows message() to the user as it stands, so it must be the user's text.
class Exception : public std::exception
{
public:
    explicit Exception(std::u16string message);

    const std::u16string& message() const noexcept { return m_message; }
    // The class name the last-resort report names.
    virtual const char* className() const noexcept { return "Exception"; }
    const char* what() const noexcept override { return m_what.c_str(); }
    // A code address near the throw, for the last-resort report's "at" place.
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

// A text-file step failed; errorCode() is the code of the user-facing table, not an errno.
class EInOutError : public Exception
{
public:
    EInOutError(std::u16string message, int errorCode)
        : Exception(std::move(message))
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
