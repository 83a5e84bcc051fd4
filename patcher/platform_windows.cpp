#include "platform.hpp"

#include <cerrno>
#include <cstring>
#include <io.h>
#include <string>
#include <windows.h>

namespace {

// The bytes of a name as they were typed: at the console in its input code
// page; from a file or pipe in UTF-8 when they are valid UTF-8 (which is how
// a name outside the ANSI code page can arrive at all), else in the ANSI
// code page.
UINT code_page_of_typed(const char* name) {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return GetConsoleCP();
    const int n = static_cast<int>(std::strlen(name));
    const bool utf8 =
        n == 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, n, nullptr, 0) > 0;
    return utf8 ? CP_UTF8 : CP_ACP;
}

} // namespace

const char* const system_help[] = {nullptr};

bool cover_closed_standard_descriptors() {
    // The C runtime keeps descriptors 0, 1 and 2 open from the start even
    // when the process was given no handle for them (every read or write
    // then fails), so no file can take their numbers.
    return true;
}

std::FILE* open_for_update(const char* name) {
    const UINT code_page = code_page_of_typed(name);
    const int n = static_cast<int>(std::strlen(name));
    const int wide_length = MultiByteToWideChar(code_page, 0, name, n, nullptr, 0);
    if (n > 0 && wide_length <= 0) {
        errno = EILSEQ; // not a name in that code page
        return nullptr;
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(code_page, 0, name, n, wide.data(), wide_length);
    return _wfopen(wide.c_str(), L"r+b");
}

bool sync_to_disk(std::FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    // Only a file on a disk can be synced; a device such as NUL has nothing to wait for.
    if (GetFileType(handle) != FILE_TYPE_DISK) return true;
    if (FlushFileBuffers(handle)) return true;
    const DWORD error = GetLastError();
    errno = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
    return false;
}

bool is_terminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}
