/*
 * Runs programs on Windows for tests and gathers their output and exit status. Each way of
 * starting one prepares three standard streams, hands them to spawn, and then closes this
 * process's copies of the child's pipe ends, since a pipe reports its end only when no writer is
 * left. Single runs and sequences send output to files that are read once the program has ended;
 * pipelines and sessions keep pipes open across calls, with their handles stored as plain numbers
 * in program_chain and session. wait_process consumes a process handle, so each may be waited for
 * once. Failed system calls mostly become exceptions through fail. The rest are helpers for
 * scratch files, descriptors, links and the environment, plus stubs that report what this platform
 * does not offer.
 */
#include "process.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <windows.h>

namespace {

// Reads GetLastError itself, so callers must reach it before another system call replaces the
// code; spawn restores the code first for this reason.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": Windows error " + std::to_string(GetLastError()));
}

std::wstring widen(const std::string& utf8) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text has to return here.
    if (utf8.empty()) return {};
    const int n = static_cast<int>(utf8.size());
    // The first call only measures and the second fills the string. Because the length is passed
    // explicitly, no terminating null is counted or written.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length <= 0 ||
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, wide.data(), length) != length)
        fail("not UTF-8: " + utf8);
    return wide;
}

// One argument as the C runtime and CommandLineToArgvW split it again:
// quoted when it holds blanks or quotes or is empty; backslashes doubled
// where they stand before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // Backslashes alone need no quotes, as they are special only before a quote: a\b passes
    // unchanged.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each pending backslash is doubled and one more escapes the quote itself;
        // before other characters they stay as they are. The argument a\"b has one pending
        // backslash at the quote, so 1 * 2 + 1 = 3 are written and the result is "a\\\"b".
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Shares the file for reading, writing and deletion, so other handles to it can be open at the
// same time. The caller owns the handle, which is never INVALID_HANDLE_VALUE.
HANDLE open_file(const std::string& path, DWORD access, DWORD disposition) {
    const HANDLE h = CreateFileW(widen(path).c_str(),
                                 access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr,
                                 disposition,
                                 FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot open " + path);
    return h;
}

void set_inherited(HANDLE h, bool inherited) {
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, inherited ? HANDLE_FLAG_INHERIT : 0);
}

// Starts the program with the three handles as its standard streams. Only
// they are inheritable while it starts, so no child holds another's pipe end
// (which would keep that pipe from ever reporting its end).
HANDLE spawn(const std::string& path,
             const std::vector<std::string>& args,
             const std::string& cwd,
             HANDLE in,
             HANDLE out,
             HANDLE err) {
    std::wstring line;
    // The path serves twice: here as the first word of the command line, which the program sees as
    // its own name, and below as the application name, which settles the file to run without a
    // search.
    append_quoted(line, widen(path));
    for (const auto& a : args) append_quoted(line, widen(a));
    // An empty cwd becomes a null directory below, which makes the program start in this process's
    // current directory.
    const std::wstring dir = widen(cwd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // CreateProcessW passes on every inheritable handle, not just the three named in si, so the
    // flag is set as late as possible and cleared right after. For a closed stream the handle is
    // null and the ignored call changes nothing.
    for (HANDLE h : {in, out, err}) set_inherited(h, true);
    BOOL started = FALSE;
    DWORD error = 0;
    // wine now and then loses a new process before any of its code has run
    // (about one start in a few thousand under load) and says
    // ERROR_INTERNAL_ERROR. The program never ran, so starting it again tests
    // the same thing; any other failure stands at once.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // A fresh copy each time: CreateProcessW may write into the line.
        std::wstring attempt_line = line;
        started = CreateProcessW(widen(path).c_str(),
                                 attempt_line.data(),
                                 nullptr,
                                 nullptr,
                                 TRUE,
                                 0,
                                 nullptr,
                                 dir.empty() ? nullptr : dir.c_str(),
                                 &si,
                                 &pi);
        // Saved at once, because the message below and the set_inherited calls may overwrite it.
        // It means something only if the start failed.
        error = GetLastError();
        if (started || error != ERROR_INTERNAL_ERROR) break;
        std::fprintf(
            stderr, "test support: %s was lost while starting; starting it again\n", path.c_str());
    }
    for (HANDLE h : {in, out, err}) set_inherited(h, false);
    // Puts back the code from CreateProcessW so that fail reports that one.
    SetLastError(error);
    if (!started) fail("cannot start " + path);
    // Only the process handle is passed on. The caller owns it and normally gives it up through
    // wait_process.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Waits without limit, closes the handle and returns the exit code. Callers that need a time-out
// wait on the handle themselves first. Codes above the range of int come out negative: 0xC0000005
// is returned as -1073741819.
int wait_process(HANDLE process) {
    DWORD code = 0;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process, &code))
        fail("waiting for a program");
    CloseHandle(process);
    return static_cast<int>(code);
}

HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

std::intptr_t as_number(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

// The handle for one standard stream as `kind` asks, on the file `usual`
// (the text, or where output is collected); null for closed.
HANDLE open_stream(stream_kind kind, bool output, const std::string& usual) {
    if (kind == stream_kind::closed) return nullptr;
    // The wrong way flips the direction: an input (output false) is opened for writing, and an
    // output for reading. For other kinds the direction follows `output`.
    const bool write = output != (kind == stream_kind::wrong_way);
    return open_file(usual, write ? GENERIC_WRITE : GENERIC_READ, OPEN_EXISTING);
}

void close_all(std::initializer_list<HANDLE> handles) {
    for (HANDLE h : handles)
        if (h != nullptr) CloseHandle(h);
}

} // namespace

run_result run_program(const std::string& path,
                       const std::vector<std::string>& args,
                       const std::string& input,
                       const std::string& cwd,
                       const stream_setup& setup) {
    // Files rather than pipes: nothing can deadlock, whatever the program writes.
    const run_files files = make_run_files(input, setup);
    const std::string &in = files.in, &out = files.out, &err = files.err;
    HANDLE in_h = nullptr, feed = nullptr;
    if (setup.in == stream_kind::piped) {
        // Null attributes make both ends uninheritable. spawn then opens up only in_h, so the
        // child never holds the writing end of its own input and can see it end.
        if (!CreatePipe(&in_h, &feed, nullptr, 0)) fail("CreatePipe");
    } else {
        in_h = open_stream(setup.in, false, in);
        LARGE_INTEGER skip{};
        // The child inherits this handle together with its file position, so with in_skip at 10
        // its first read starts at byte 10.
        skip.QuadPart = static_cast<LONGLONG>(setup.in_skip);
        if (in_h != nullptr && !SetFilePointerEx(in_h, skip, nullptr, FILE_BEGIN))
            fail("cannot skip into the input");
    }
    HANDLE out_h = nullptr;
    if (!setup.out_path.empty() && setup.out == stream_kind::usual) {
        // OPEN_ALWAYS creates a missing file but does not empty an existing one. With append
        // access alone, each write lands at the current end of the file; with GENERIC_WRITE,
        // writing starts at the end found below and goes on from that position.
        out_h = open_file(setup.out_path,
                          setup.out_append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE,
                          OPEN_ALWAYS);
        if (!SetFilePointerEx(out_h, LARGE_INTEGER{}, nullptr, FILE_END))
            fail("cannot go to the end of " + setup.out_path);
    } else {
        out_h = open_stream(setup.out, true, out);
    }
    const HANDLE err_h = open_stream(setup.err, true, err);
    HANDLE process = nullptr;
    try {
        process = spawn(path, args, cwd, in_h, out_h, err_h);
    } catch (...) {
        // The feeder thread does not exist yet, so feed is still owned here; it is null unless the
        // input is piped, and close_all passes over nulls.
        close_all({in_h, feed, out_h, err_h});
        remove_tree(files.dir);
        throw;
    }
    // in_h must be closed before the feeder is joined: while this process held a reading end, a
    // write to a program that had gone would block instead of failing. feed stays open for the
    // thread, which closes it.
    close_all({in_h, out_h, err_h});
    // Fed from a thread of its own, so that a program which stops reading,
    // or never starts, cannot hold the test up beyond the time-out.
    std::thread feeder;
    if (feed != nullptr)
        feeder = std::thread([feed, &input] {
            std::string_view left = input;
            DWORD put = 0;
            // WriteFile fails once the last reading end is closed, so the loop also ends when the
            // program exits without taking all its input.
            while (!left.empty() &&
                   WriteFile(feed, left.data(), static_cast<DWORD>(left.size()), &put, nullptr))
                left.remove_prefix(put);
            // This close is what tells the program that its input has ended.
            CloseHandle(feed);
        });
    // Stays -1 if the time runs out; the code from the forced end is dropped.
    int status = -1;
    if (WaitForSingleObject(process, static_cast<DWORD>(setup.timeout_ms)) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        // TerminateProcess returns before the process is gone, so it is waited for here, which
        // also closes the handle.
        wait_process(process);
    } else {
        status = wait_process(process);
    }
    // The thread refers to the caller's `input`, so it must finish before this function returns.
    // It can, because the program has ended by now and its reading end went with it.
    if (feeder.joinable()) feeder.join();
    return collect_run(files, status);
}

program_chain start_pipeline(const std::vector<command>& stages, const std::string& cwd) {
    program_chain p;
    p.scratch = make_temp_dir();
    // Appending, so that several programs writing at once lose nothing.
    const HANDLE err = CreateFileW(widen(p.scratch + "/stderr").c_str(),
                                   FILE_APPEND_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr,
                                   CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    if (err == INVALID_HANDLE_VALUE) fail("cannot create the standard error file");
    // The first stage reads from NUL and so meets the end of its input at once.
    HANDLE in = open_file("NUL", GENERIC_READ, OPEN_EXISTING);
    for (const auto& stage : stages) {
        HANDLE read_end = nullptr, write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, nullptr, 1 << 16)) fail("CreatePipe");
        // read_end is not inheritable yet, so this stage does not hold the reading end of its own
        // output. If the next stage quits early, writing to it can then fail rather than block.
        const HANDLE process = spawn(stage.path, stage.args, cwd, in, write_end, err);
        p.processes.push_back(as_number(process));
        CloseHandle(in);
        // This copy must go, or the next reader would never see the end of its input. The reading
        // end is kept and becomes the next stage's input or, after the last stage, the output that
        // read_output reads.
        CloseHandle(write_end);
        in = read_end;
    }
    CloseHandle(err);
    p.from_last = as_number(in);
    return p;
}

std::size_t read_output(program_chain& p, char* buffer, std::size_t capacity) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a request is capped at 1 GiB; a caller with a larger
    // buffer gets its data over several calls.
    const DWORD want = capacity > (1u << 30) ? 1u << 30 : static_cast<DWORD>(capacity);
    if (ReadFile(as_handle(p.from_last), buffer, want, &got, nullptr)) return got;
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0; // every writer has gone
    fail("read from pipeline");
}

sequence_result run_in_sequence(const std::vector<command>& programs,
                                const std::string& in_path,
                                const std::string& cwd) {
    // One handle, inherited by each in turn: they share its file pointer.
    const HANDLE in = open_file(in_path, GENERIC_READ, OPEN_EXISTING);
    const std::string dir = make_temp_dir();
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    sequence_result r;
    for (const auto& program : programs) {
        // CREATE_ALWAYS empties the files for each program, so each result holds only that
        // program's output. This relies on the wait and the two reads below being done before the
        // next turn.
        const HANDLE out_h = open_file(out, GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE err_h = open_file(err, GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE process = spawn(program.path, program.args, cwd, in, out_h, err_h);
        close_all({out_h, err_h});
        run_result one;
        one.status = wait_process(process);
        one.out = read_file(out);
        one.err = read_file(err);
        r.runs.push_back(one);
    }
    char buf[4096];
    // Collects what the programs left unread, from the shared position on. If the input has 10
    // bytes and two programs read 4 and 3, rest gets the last 3.
    for (DWORD n = 0; ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0;) r.rest.append(buf, n);
    CloseHandle(in);
    remove_tree(dir);
    return r;
}

pipeline_result finish_pipeline(program_chain& p) {
    char buffer[1 << 16];
    // The output is drained before the waiting starts: a last stage blocked on a full pipe would
    // not exit, and the stages before it could be stuck behind it.
    while (read_output(p, buffer, sizeof buffer) > 0) {
    }
    CloseHandle(as_handle(p.from_last));
    pipeline_result r;
    // Statuses come out in the order of the stages. Each wait closes its process handle, so a
    // chain can be finished only once.
    for (const std::intptr_t process : p.processes)
        r.statuses.push_back(wait_process(as_handle(process)));
    // Read only after every stage has ended, so their messages are all there.
    r.err = read_file(p.scratch + "/stderr");
    remove_tree(p.scratch);
    return r;
}

session start_session(const std::string& path, const std::string& cwd, bool use_terminal) {
    if (use_terminal) throw std::logic_error("no pseudo-terminal here");
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, nullptr, 0) ||
        !CreatePipe(&out_read, &out_write, nullptr, 0))
        fail("CreatePipe");
    // Borrowed from this process, so it is not closed here, unlike the error file in start_piped.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    session s;
    s.process = as_number(spawn(path, {}, cwd, in_read, out_write, err));
    // The child's ends are closed here so that read_more can notice the end of output and
    // type_text can fail once the program has gone.
    CloseHandle(in_read);
    CloseHandle(out_write);
    s.to_child = as_number(in_write);
    s.from_child = as_number(out_read);
    return s;
}

// Reads what is there within `timeout_ms`; false at end of output or time-out.
// An anonymous pipe cannot be waited on, so it is looked at every few ms.
bool read_more(session& s, int timeout_ms) {
    const HANDLE from = as_handle(s.from_child);
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        DWORD available = 0;
        // Fails when the writers have gone and the pipe is empty. Output left behind by a program
        // that has already ended still counts as available and is read first.
        if (!PeekNamedPipe(from, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available > 0) break;
        // Checked after the look, so a time-out of 0 still finds output that is already waiting.
        if (GetTickCount64() >= until) return false;
        Sleep(5);
    }
    char buf[4096];
    DWORD got = 0;
    // Cannot block, since bytes are known to be there. It takes at most 4096 of them, so longer
    // output needs further calls.
    if (!ReadFile(from, buf, sizeof buf, &got, nullptr) || got == 0) return false;
    s.seen.append(buf, got);
    return true;
}

void type_text(session& s, std::string_view text) {
    while (!text.empty()) {
        DWORD put = 0;
        if (!WriteFile(
                as_handle(s.to_child), text.data(), static_cast<DWORD>(text.size()), &put, nullptr))
            fail("write to program");
        // Moves past what was accepted, so a partial write continues with the rest.
        text.remove_prefix(put);
    }
}

int finish(session& s, int timeout_ms) {
    // Comes first because it ends the program's input; one that reads until the end would
    // otherwise never exit. The session is spent after this function, as its closed handles keep
    // their numbers.
    CloseHandle(as_handle(s.to_child));
    // The time-out starts anew with each piece of output and again for the exit below, so the
    // whole call can take longer than timeout_ms.
    while (read_more(s, timeout_ms)) {
    }
    CloseHandle(as_handle(s.from_child));
    // A program that does not end by itself is stopped, and that is a failure.
    const HANDLE process = as_handle(s.process);
    if (WaitForSingleObject(process, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
        return -1;
    }
    return wait_process(process);
}

const char* full_device() {
    return nullptr;
}

bool have_pseudo_terminal() {
    return false;
}

// Gives the text as a C runtime stream in text mode writes it, with CR LF for each LF: "a\nb\n"
// grows from 4 to 6 characters. A CR already before an LF is kept, so CR LF turns into CR CR LF.
std::string as_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool set_append_only(const std::string&, bool) {
    // No such flag here.
    return false;
}

std::uint64_t allocated_bytes(const std::string& path) {
    // Access to the attributes is enough for this query, so the contents are never opened for
    // reading.
    const HANDLE h = open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    FILE_STANDARD_INFO info{};
    const BOOL known = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
    CloseHandle(h);
    if (!known) fail("cannot ask about " + path);
    return static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
}

int scratch_fd(std::string_view bytes, bool append) {
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW picks an unused name and creates the empty file,
    // which is why the open below needs no _O_CREAT. _O_TEMPORARY deletes the file when its
    // descriptor is closed.
    if (GetTempPathW(MAX_PATH + 1, dir) == 0 || GetTempFileNameW(dir, L"kt", 0, name) == 0)
        fail("temporary file name");
    // The C runtime sets append mode only when it opens a file.
    const int fd = _wopen(
        name, _O_RDWR | _O_BINARY | _O_TEMPORARY | (append ? _O_APPEND : 0), _S_IREAD | _S_IWRITE);
    if (fd < 0 ||
        (!bytes.empty() && _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) !=
                               static_cast<int>(bytes.size())))
        fail("temporary file");
    // The position is left after the written bytes, whereas scratch_file goes back to the start.
    return fd;
}

std::string contents_of(int fd) {
    // Remembers the position and restores it after reading, so a test can look at the file between
    // two writes without moving the writer.
    const long long at = _lseeki64(fd, 0, SEEK_CUR);
    if (at < 0 || _lseeki64(fd, 0, SEEK_SET) != 0) fail("cannot move in the file");
    std::string s;
    char buf[65536];
    for (int n; (n = _read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    _lseeki64(fd, at, SEEK_SET);
    return s;
}

// Space reserved beyond the end of the file: 65536 bytes allocated with the end at 1000 give
// 64536. The system handle still belongs to fd and must not be closed here.
std::int64_t spare_bytes(int fd) {
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(
            reinterpret_cast<HANDLE>(_get_osfhandle(fd)), FileStandardInfo, &info, sizeof info))
        fail("cannot ask about a file");
    return info.AllocationSize.QuadPart - info.EndOfFile.QuadPart;
}

void make_pipe(int (&fds)[2]) {
    // _O_NOINHERIT keeps both ends out of programs started by spawn, which pass on every
    // inheritable handle. Binary mode leaves line ends as they are.
    if (_pipe(fds, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) fail("_pipe");
}

bool make_symlink(const std::string& target, const std::string& link) {
    // wine 8 reports success and makes nothing, hence the look afterwards.
    return CreateSymbolicLinkW(widen(link).c_str(),
                               widen(target).c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
           file_exists(link);
}

std::FILE* scratch_file(std::string_view bytes) {
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, dir) == 0 || GetTempFileNameW(dir, L"kt", 0, name) == 0)
        fail("temporary file name");
    // "D": deleted when closed.
    std::FILE* f = _wfopen(name, L"w+bD");
    if (f == nullptr ||
        (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
        std::fflush(f) != 0)
        fail("temporary file");
    std::rewind(f);
    return f;
}

session start_piped(const std::string& path,
                    const std::string& cwd,
                    bool /*ignore_sigpipe: there is no such signal here*/,
                    const std::string& err_path,
                    const std::vector<std::string>& args) {
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, nullptr, 0) ||
        !CreatePipe(&out_read, &out_write, nullptr, 0))
        fail("CreatePipe");
    const HANDLE err = open_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    session s;
    s.process = as_number(spawn(path, args, cwd, in_read, out_write, err));
    close_all({in_read, out_write, err});
    s.to_child = as_number(in_write);
    s.from_child = as_number(out_read);
    return s;
}

void stop_reading(session& s) {
    // -1 marks an end as closed, so this can be called again, and wait_end can follow it. Once the
    // reading end is gone, the program's further writes fail.
    if (s.from_child != -1) CloseHandle(as_handle(s.from_child));
    s.from_child = -1;
}

ending wait_end(session& s) {
    // Both pipes are closed before the wait, which has no time-out: a program waiting for input or
    // blocked on a full output pipe would otherwise never end.
    if (s.to_child != -1) CloseHandle(as_handle(s.to_child));
    s.to_child = -1;
    stop_reading(s);
    ending e;
    // Always true, as an ending by signal does not exist here; a terminated process also just has
    // an exit code.
    e.exited = true;
    e.status = wait_process(as_handle(s.process));
    return e;
}

run_result run_on_socket(const std::string&,
                         const std::vector<std::string>&,
                         const std::string&,
                         const std::string&) {
    throw std::logic_error("no sockets as standard streams here");
}

bool have_broken_pipe_signal() {
    return false;
}

bool have_socket_streams() {
    return false;
}

std::vector<std::string> standard_input_names() {
    return {"/dev/stdin"};
}

std::vector<std::string> standard_output_names() {
    return {"/dev/stdout"};
}

// spawn passes no environment of its own, so programs started after this call inherit the change,
// while those already running keep what they had.
void set_environment(const char* name, const char* value) {
    // Both the C runtime's copy and the one CreateProcess hands on; an empty
    // value removes it from the first, a null one from the second (removing
    // one that is not there is no error).
    if (_putenv_s(name, value != nullptr ? value : "") != 0)
        throw std::runtime_error(std::string("cannot set ") + name);
    if (!SetEnvironmentVariableA(name, value) && value != nullptr)
        throw std::runtime_error(std::string("cannot set ") + name);
}
