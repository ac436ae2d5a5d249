// What an installation left, read back through the system's own calls for test_installer.sh:
//
//   read_install OUT folder ID      the known folder ID (LocalAppData, Programs, Desktop)
//   read_install OUT link PATH      a shell link's target, arguments, start folder, icon and show
//                                      command, read through IShellLinkW
//   read_install OUT key ROOT PATH  every value of a registry key (ROOT HKCU or HKLM, the 64-bit
//                                      view), or "absent"
//   read_install OUT open PATH      opens PATH as Explorer does (ShellExecuteExW, verb open) and
//                                      notes the started process's id
//   read_install OUT file PATH      a program's version record (the fixed versions and the texts
//                                      of its first language) and how many icons it has
//
// OUT receives "name<TAB>value" lines in UTF-8; the exit code is 0 unless the question could not be
// asked (1) or the thing asked about is not there (2).

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace {

std::string utf8(const std::wstring& text)
{
    const int size
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

class Output
{
public:
    explicit Output(const std::wstring& path)
        : m_file(_wfopen(path.c_str(), L"wb"))
    {
    }
    ~Output()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool open() const { return m_file != nullptr; }
    void line(const std::wstring& name, const std::wstring& value)
    {
        std::fprintf(m_file, "%s\t%s\n", utf8(name).c_str(), utf8(value).c_str());
    }

private:
    FILE* m_file;
};

int folder(Output& out, const std::wstring& id)
{
    const KNOWNFOLDERID* known = id == L"LocalAppData" ? &FOLDERID_LocalAppData
        : id == L"Programs"                            ? &FOLDERID_Programs
        : id == L"Desktop"                             ? &FOLDERID_Desktop
                                                       : nullptr;
    if (known == nullptr)
        return 1;
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(*known, 0, nullptr, &path)))
        return 1;
    out.line(id, path);
    CoTaskMemFree(path);
    return 0;
}

int link(Output& out, const std::wstring& path)
{
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 2;
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(
            CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&shellLink))))
        return 1;
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            wchar_t text[MAX_PATH * 2] {};
            int iconIndex = 0, show = 0;
            shellLink->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
            out.line(L"target", text);
            shellLink->GetArguments(text, MAX_PATH * 2);
            out.line(L"arguments", text);
            shellLink->GetWorkingDirectory(text, MAX_PATH * 2);
            out.line(L"start in", text);
            shellLink->GetIconLocation(text, MAX_PATH * 2, &iconIndex);
            out.line(L"icon", std::wstring(text) + L"," + std::to_wstring(iconIndex));
            shellLink->GetShowCmd(&show);
            out.line(L"show", std::to_wstring(show));
            status = 0;
        }
        file->Release();
    }
    shellLink->Release();
    return status;
}

int key(Output& out, const std::wstring& root, const std::wstring& path)
{
    const HKEY rootKey = root == L"HKCU" ? HKEY_CURRENT_USER : root == L"HKLM" ? HKEY_LOCAL_MACHINE : nullptr;
    if (rootKey == nullptr)
        return 1;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(rootKey, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) {
        out.line(L"", L"absent");
        return 2;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] {};
        DWORD nameSize = 256, type = 0;
        BYTE data[4096] {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        if (RegEnumValueW(opened, index, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        if (type == REG_DWORD)
            out.line(name, L"dword:" + std::to_wstring(*reinterpret_cast<DWORD*>(data)));
        else if (type == REG_SZ)
            out.line(name, reinterpret_cast<wchar_t*>(data));
        else
            out.line(name, L"type:" + std::to_wstring(type));
    }
    RegCloseKey(opened);
    return 0;
}

int open(Output& out, const std::wstring& path)
{
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return 2;
    if (info.hProcess != nullptr) {
        out.line(L"pid", std::to_wstring(GetProcessId(info.hProcess)));
        CloseHandle(info.hProcess);
    }
    return 0;
}

std::wstring dotted(DWORD high, DWORD low)
{
    return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." + std::to_wstring(HIWORD(low))
        + L"." + std::to_wstring(LOWORD(low));
}

int file(Output& out, const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return 2;
    std::vector<BYTE> record(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, record.data()))
        return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr) {
        out.line(L"FILEVERSION", dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
        out.line(L"PRODUCTVERSION", dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    }
    struct Translation
    {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    if (VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length)
        && length >= sizeof(Translation)) {
        wchar_t block[32] {};
        swprintf(block, 32, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);
        for (const wchar_t* name : { L"ProductName", L"FileDescription", L"CompanyName", L"FileVersion" }) {
            wchar_t* value = nullptr;
            if (VerQueryValueW(
                    record.data(), (block + std::wstring(name)).c_str(), reinterpret_cast<void**>(&value), &length)
                && value != nullptr)
                out.line(name, value);
        }
    }
    out.line(L"icons", std::to_wstring(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0)));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4 && argc != 5)
        return 1;
    Output out(argv[1]);
    if (!out.open())
        return 1;
    const std::wstring command = argv[2];
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    int status = 1;
    if (command == L"folder" && argc == 4)
        status = folder(out, argv[3]);
    else if (command == L"link" && argc == 4)
        status = link(out, argv[3]);
    else if (command == L"key" && argc == 5)
        status = key(out, argv[3], argv[4]);
    else if (command == L"open" && argc == 4)
        status = open(out, argv[3]);
    else if (command == L"file" && argc == 4)
        status = file(out, argv[3]);
    CoUninitialize();
    return status;
}
