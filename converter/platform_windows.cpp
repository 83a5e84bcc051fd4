#include "platform.hpp"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <windows.h>

// These need what windows.h declares.
#include <shellapi.h>
#include <winternl.h>

namespace {

// Names reach tepsal in UTF-8, so that every name Windows can hold has a
// spelling; the system calls take them in UTF-16.
bool widen(const char* name, std::wstring& wide) {
    const int n = static_cast<int>(std::strlen(name));
    if (n == 0) {
        wide.clear();
        return true;
    }
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, n, nullptr, 0);
    if (length <= 0) return false;
    wide.assign(static_cast<std::size_t>(length), L'\0');
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, n, wide.data(), length) ==
           length;
}

std::string narrow(const wchar_t* wide) {
    const int n = static_cast<int>(std::wcslen(wide));
    if (n == 0) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, n, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// What Windows knows a file by: the volume's serial number and the file's
// index on it. A hard link, a name in another letter case and a path through
// `.\` all give the same pair.
struct identity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    bool directory;
};

bool identify(HANDLE h, identity& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(h, &info))
        return false;
    id = {info.dwVolumeSerialNumber,
          info.nFileIndexHigh,
          info.nFileIndexLow,
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
    return true;
}

// A handle that only asks about `path` (folders included), without reading,
// writing or keeping anyone else out.
HANDLE open_for_query(const std::wstring& path) {
    return CreateFileW(path.c_str(),
                       0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr,
                       OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

} // namespace

const char* system_help() {
    return "";
}

char** utf8_arguments(int& argc, char** argv) {
    // main() gets its arguments in the ANSI code page, in which a name
    // outside it has no spelling; the wide command line has them all.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return argv;
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    for (int i = 0; i < count; ++i) words.push_back(narrow(wide[i]));
    LocalFree(wide);
    for (auto& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    argc = count;
    return pointers.data();
}

int open_input(const char* name) {
    std::wstring wide;
    if (!widen(name, wide)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd >= 0) return fd;
    // The C runtime cannot open a folder at all. A descriptor for it lets the
    // caller say what it is, as it does where folders can be opened.
    const int saved = errno;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        const HANDLE h = open_for_query(wide);
        if (h != INVALID_HANDLE_VALUE) {
            const int dir_fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
            if (dir_fd >= 0) return dir_fd;
            CloseHandle(h);
        }
    }
    errno = saved;
    return -1;
}

int create_output(const char* name) {
    std::wstring wide;
    if (!widen(name, wide)) {
        errno = EINVAL;
        return -1;
    }
    return _wopen(wide.c_str(),
                  _O_WRONLY | _O_CREAT | _O_TRUNC | _O_NOINHERIT | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

// The codec writes the CR LF itself, in whole blocks: the C runtime's text
// mode would cut every write into small ones.
bool text_lines_end_in_crlf() {
    return true;
}

bool is_same_file(int fd, const char* path) {
    identity a{};
    return identify(handle_of(fd), a) && !a.directory && names_file_of(path, fd);
}

bool regular_file_length(int fd, std::uint64_t& length) {
    identity id{};
    LARGE_INTEGER size{};
    if (!identify(handle_of(fd), id) || id.directory || !GetFileSizeEx(handle_of(fd), &size))
        return false;
    length = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool is_directory(int fd) {
    identity id{};
    return identify(handle_of(fd), id) && id.directory;
}

// The space is not reserved here: writing allocates as it goes.
bool reserve_space(int, std::uint64_t, std::uint64_t) {
    return false;
}

bool release_space(int) {
    return true;
}

// ---- The standard streams ----------------------------------------------

namespace {

// A descriptor of the C runtime with no handle behind it: the process was
// started without that stream.
bool has_no_handle(int fd) {
    const HANDLE h = handle_of(fd);
    return h == INVALID_HANDLE_VALUE || h == nullptr || h == reinterpret_cast<HANDLE>(-2);
}

// Whether the handle was opened for reading or for writing. A handle whose
// rights cannot be asked about is given the benefit of the doubt: a read or
// write that fails is still reported.
bool allows(HANDLE h, bool for_writing) {
    IO_STATUS_BLOCK status{};
    ULONG access = 0; // FILE_ACCESS_INFORMATION
    constexpr auto file_access_information = static_cast<FILE_INFORMATION_CLASS>(8);
    if (NtQueryInformationFile(h, &status, &access, sizeof access, file_access_information) != 0)
        return true;
    return (access & (for_writing ? FILE_WRITE_DATA | FILE_APPEND_DATA : FILE_READ_DATA)) != 0;
}

bool same_identity(const identity& a, const identity& b) {
    return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

} // namespace

bool fill_closed_streams(closed_streams& found) {
    // The C runtime keeps descriptors 0 to 2 taken even when the process has
    // no handle for them, so no file opened later can get their numbers:
    // there is nothing to put in their place, only to note.
    for (int fd = 0; fd < 3; ++fd) found.closed[fd] = has_no_handle(fd);
    return true;
}

const char* null_device_name() {
    return "NUL";
}

int descriptor_named(const char* name) {
    // Not names of files here: they stand for the streams, as on Linux. A
    // process here gets only these three from its caller, so /dev/fd/N stays
    // the name of a file.
    static const char* const stream_names[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (std::strcmp(name, stream_names[fd]) == 0) return fd;
    return -1;
}

bool descriptor_is_open(int fd) {
    return !has_no_handle(fd);
}

int share_stream(int fd, bool for_writing) {
    if (has_no_handle(fd) || !allows(handle_of(fd), for_writing)) {
        errno = EBADF;
        return -1;
    }
    const int copy = _dup(fd);
    if (copy < 0) return -1;
    // Standard input and output start in text mode; the data must not: it
    // is read and written as it is (a six-bit text has its CR LF already).
    if (_setmode(copy, _O_BINARY) == -1) {
        const int saved = errno;
        _close(copy);
        errno = saved;
        return -1;
    }
    return copy;
}

bool is_same_open_file(int a, int b) {
    identity x{}, y{};
    return identify(handle_of(a), x) && identify(handle_of(b), y) && !x.directory && !y.directory &&
           same_identity(x, y);
}

bool shares_file(int fd, int other) {
    if (fd == other) return true;
    identity x{}, y{};
    // Only files on a disk have an identity to compare; two pipes or
    // consoles cannot be told apart here.
    return identify(handle_of(fd), x) && identify(handle_of(other), y) && same_identity(x, y);
}

bool names_file_of(const char* path, int fd) {
    identity x{}, y{};
    std::wstring wide;
    if (!identify(handle_of(fd), x) || !widen(path, wide)) return false;
    const HANDLE h = open_for_query(wide);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = identify(h, y);
    CloseHandle(h);
    return known && same_identity(x, y);
}

bool regular_output_end(int fd, std::uint64_t& end) {
    std::uint64_t length = 0;
    if (!regular_file_length(fd, length)) return false;
    const long long offset = _lseeki64(fd, 0, SEEK_CUR);
    if (offset < 0) return false;
    end = static_cast<std::uint64_t>(offset) > length ? static_cast<std::uint64_t>(offset) : length;
    return true;
}

// Nothing is reserved here (reserve_space() above), so there is nothing to
// give back when Ctrl-C ends the run, and its usual action is right.
void hold_stop_signals() {}
void take_stop_signals(int) {}
void restore_stop_signals() {}

// Measured under wine, where each wake-up is a round trip to its server:
// 256 MiB, -s 0.39 s against 0.52 s with a reader thread, -b 0.42 s against
// 0.60 s (a binary copy of the text 0.30 s, of the data 0.27 s).
bool reader_thread_pays() {
    return false;
}

unsigned available_cpus() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

// An anonymous pipe keeps the buffer it was made with.
void raise_pipe_buffer(int, std::size_t) {}

bool input_offset(int fd, std::uint64_t& offset) {
    // Only a file on a disk has an offset; the C runtime would give 0 for a pipe.
    if (GetFileType(handle_of(fd)) != FILE_TYPE_DISK) return false;
    const long long at = _lseeki64(fd, 0, SEEK_CUR);
    if (at < 0) return false;
    offset = static_cast<std::uint64_t>(at);
    return true;
}

bool set_input_offset(int fd, std::uint64_t offset) {
    return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
}

// The waker is a pipe, as elsewhere; what differs is the waiting. Neither an
// anonymous pipe nor a console can be waited on together with it, so
// wait_for_input() looks at both in turn, sleeping a little in between.
bool open_waker(waker& w) {
    return _pipe(w.fds, 64, _O_BINARY | _O_NOINHERIT) == 0;
}

void close_waker(waker& w) {
    for (int& fd : w.fds) {
        if (fd >= 0) _close(fd);
        fd = -1;
    }
}

void wake(waker& w) {
    const char byte = 1;
    // Never opened: nobody waits on it, and the C runtime treats a write to
    // descriptor -1 as an invalid parameter.
    if (w.fds[1] >= 0) (void)!_write(w.fds[1], &byte, 1);
}

namespace {

bool woken(waker& w) {
    DWORD available = 0;
    return PeekNamedPipe(handle_of(w.fds[0]), nullptr, 0, nullptr, &available, nullptr) &&
           available > 0;
}

} // namespace

bool wait_for_input(int fd, waker& w) {
    const HANDLE h = handle_of(fd);
    const DWORD type = GetFileType(h);
    DWORD mode = 0;
    const bool console = type == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
    // A file on a disk, or a device such as NUL, always has something to tell.
    if (type != FILE_TYPE_PIPE && !console) return !woken(w);
    for (DWORD pause = 0;; pause = pause < 8 ? pause + 1 : pause) {
        if (woken(w)) return false;
        if (console) {
            if (WaitForSingleObject(h, pause) == WAIT_OBJECT_0) return true;
            continue;
        }
        DWORD available = 0;
        // A pipe whose writers have gone, or any other trouble: the read tells.
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return true;
        Sleep(pause);
    }
}
