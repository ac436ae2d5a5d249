#include "platform/shell_open.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// ShellExecuteW may hand the request to a shell extension through COM, so the calling thread needs
// an apartment. One the thread has already (the toolkit's, any model) is only counted once more; one
// made here ends with the call. Nothing is left for the thread's end, when the toolkit has left COM.
class CallApartment
{
public:
    CallApartment()
        : m_initialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    {
    }
    ~CallApartment()
    {
        if (m_initialized)
            CoUninitialize();
    }
    CallApartment(const CallApartment&) = delete;
    CallApartment& operator=(const CallApartment&) = delete;

private:
    bool m_initialized;
};

} // namespace

void shellOpen(const std::u16string* verb, const std::u16string& file)
{
    const CallApartment apartment;
    const std::wstring wideVerb = verb ? win32::toWide(*verb) : std::wstring();
    const std::wstring wideFile = win32::toWide(file);
    // An empty verb is the default one, as a null verb is.
    ShellExecuteW(nullptr, wideVerb.empty() ? nullptr : wideVerb.c_str(), wideFile.c_str(), nullptr, nullptr, SW_SHOW);
}

} // namespace platform
