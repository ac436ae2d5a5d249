#pragma once

// Notes each time the thread enters or leaves COM, as the system tells an initialize spy
// (CoRegisterInitializeSpy), for a test of the order in which the toolkit enters and leaves it.

#include <memory>
#include <string>

class ComSpy
{
public:
    ComSpy();
    ~ComSpy();
    ComSpy(const ComSpy&) = delete;
    ComSpy& operator=(const ComSpy&) = delete;

    // Names the part of the program that the lines from now on come from.
    void setPhase(const std::string& phase);
    // One line each: "PHASE enter COUNT" or "PHASE leave COUNT", the thread's count afterwards, and
    // " ole" after a leave that OleUninitialize made.
    const std::string& log() const;

    // Whether the thread is in an apartment now.
    static bool threadInCom();

private:
    class Spy;
    std::unique_ptr<Spy> m_spy;
    unsigned long long m_cookie = 0;
};
