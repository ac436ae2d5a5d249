#include "com_spy.h"

#include <windows.h>
#include <objbase.h>

namespace {

std::wstring moduleName(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        return {};
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring name(path, length);
    const std::size_t slash = name.find_last_of(L"\\/");
    name = slash == std::wstring::npos ? name : name.substr(slash + 1);
    CharLowerW(name.data());
    return name;
}

// Whether COM was left from inside OleUninitialize: between this program's frames (the spy's, and
// the caller's) the stack passes through ole32.dll, not only through combase.dll's CoUninitialize.
bool calledFromOle()
{
    void* frames[32];
    const USHORT count = RtlCaptureStackBackTrace(0, 32, frames, nullptr);
    const std::wstring self = moduleName(reinterpret_cast<const void*>(&calledFromOle));
    USHORT i = 0;
    while (i < count && moduleName(frames[i]) == self)
        ++i;
    for (; i < count; ++i) {
        const std::wstring module = moduleName(frames[i]);
        if (module == self)
            return false;
        if (module == L"ole32.dll")
            return true;
    }
    return false;
}

} // namespace

class ComSpy::Spy final : public IInitializeSpy
{
public:
    std::string phase = "start";
    std::string log;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_IInitializeSpy) {
            *object = static_cast<IInitializeSpy*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Owned by ComSpy, which outlives its registration.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD, DWORD count) override
    {
        if (SUCCEEDED(result))
            log += phase + " enter " + std::to_string(count) + "\n";
        return result;
    }
    HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override
    {
        m_fromOle = calledFromOle();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD count) override
    {
        log += phase + " leave " + std::to_string(count) + (m_fromOle ? " ole" : "") + "\n";
        return S_OK;
    }

private:
    bool m_fromOle = false;
};

ComSpy::ComSpy()
    : m_spy(std::make_unique<Spy>())
{
    ULARGE_INTEGER cookie {};
    if (SUCCEEDED(CoRegisterInitializeSpy(m_spy.get(), &cookie)))
        m_cookie = cookie.QuadPart;
    else
        m_spy->log = "no spy\n";
}

ComSpy::~ComSpy()
{
    if (m_cookie) {
        ULARGE_INTEGER cookie {};
        cookie.QuadPart = m_cookie;
        CoRevokeInitializeSpy(cookie);
    }
}

void ComSpy::setPhase(const std::string& phase)
{
    m_spy->phase = phase;
}

const std::string& ComSpy::log() const
{
    return m_spy->log;
}

bool ComSpy::threadInCom()
{
    APTTYPE type {};
    APTTYPEQUALIFIER qualifier {};
    return CoGetApartmentType(&type, &qualifier) != CO_E_NOTINITIALIZED;
}
