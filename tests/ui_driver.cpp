// Drives another program's windows as a person would, for the installer's
// page tests: lists the shown windows and their controls, clicks a button,
// types into an edit box.
//
//     ui_driver windows
//     ui_driver click HWND
//     ui_driver type HWND TEXT
//     ui_driver items HWND
//
// `windows` prints a line for each shown top-level window, "window HWND
// CLASS TITLE", and under it one for each of its controls, "control HWND
// CLASS ID SHOWN ENABLED CHECKED TEXT", the fields split by tabs, in UTF-8.
// `click` posts a click to the button HWND, so that this program never waits
// on what the click starts; `type` replaces the text of the edit box HWND,
// as typing would; `items` prints the lines of the list view HWND, as the
// installer's details show them. Exits 0, 1 when the list cannot be read,
// or 2 on a wrong command line.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& text)
{
    if (text.empty()) {
        return "";
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                        nullptr, nullptr);
    return out;
}

// Tabs and line ends would split the fields and lines.
std::string field(const std::wstring& text)
{
    std::wstring flat = text;
    for (wchar_t& c : flat) {
        if (c == L'\t' || c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    return utf8(flat);
}

// Another process's window text, without hanging on one that is busy.
std::wstring text_of(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return L"";
    }
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]),
                        SMTO_ABORTIFHUNG, 5000, &got);
    text.resize(got);
    return text;
}

std::wstring class_of(HWND window)
{
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

std::string handle(HWND window)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
    return text;
}

BOOL CALLBACK print_control(HWND control, LPARAM)
{
    DWORD_PTR checked = 0;
    SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &checked);
    std::printf("control\t%s\t%s\t%d\t%d\t%d\t%d\t%s\n", handle(control).c_str(),
                field(class_of(control)).c_str(), GetDlgCtrlID(control),
                IsWindowVisible(control) ? 1 : 0, IsWindowEnabled(control) ? 1 : 0,
                class_of(control) == L"Button" && checked == BST_CHECKED ? 1 : 0,
                field(text_of(control)).c_str());
    return TRUE;
}

BOOL CALLBACK print_window(HWND window, LPARAM)
{
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    std::printf("window\t%s\t%s\t%s\n", handle(window).c_str(), field(class_of(window)).c_str(),
                field(text_of(window)).c_str());
    EnumChildWindows(window, print_control, 0);
    return TRUE;
}

// The list view's lines, read through memory in its own process, where the
// list view writes what it is asked for.
bool print_items(HWND list)
{
    DWORD id = 0;
    GetWindowThreadProcessId(list, &id);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    if (process == nullptr) {
        return false;
    }
    const std::size_t text_size = 1024;
    void* remote = VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + text_size * sizeof(wchar_t),
                                  MEM_COMMIT, PAGE_READWRITE);
    bool read = remote != nullptr;
    const auto count = read ? SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) : 0;
    for (LRESULT n = 0; read && n < count; ++n) {
        LVITEMW item = {};
        item.iSubItem = 0;
        item.cchTextMax = static_cast<int>(text_size);
        item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(LVITEMW));
        std::wstring text(text_size, L'\0');
        read = WriteProcessMemory(process, remote, &item, sizeof item, nullptr) != 0;
        const auto length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(n),
                                         reinterpret_cast<LPARAM>(remote));
        read = read && ReadProcessMemory(process, item.pszText, &text[0],
                                         text_size * sizeof(wchar_t), nullptr) != 0;
        text.resize(static_cast<std::size_t>(length));
        if (read) {
            std::printf("%s\n", field(text).c_str());
        }
    }
    if (remote != nullptr) {
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return read;
}

HWND window_named(const wchar_t* text)
{
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::wcstoull(text, nullptr, 16)));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (argc == 2 && command == L"windows") {
        EnumWindows(print_window, 0);
        return 0;
    }
    if (argc == 3 && command == L"click") {
        PostMessageW(window_named(argv[2]), BM_CLICK, 0, 0);
        return 0;
    }
    if (argc == 4 && command == L"type") {
        SendMessageW(window_named(argv[2]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
        return 0;
    }
    if (argc == 3 && command == L"items") {
        return print_items(window_named(argv[2])) ? 0 : 1;
    }
    return 2;
}
