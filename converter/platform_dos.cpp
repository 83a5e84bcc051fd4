// tepsal on DOS: files through INT 21h handles (dos/). There are no stream
// names, pipes, threads or signals to speak of; what the command line asks
// of those is answered for what DOS has.
#include "platform.hpp"

#include "messages.hpp"

#include "dos.hpp"
#include "status.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

// For the start-up code: its messages on a CPU or a memory too small, and
// Ctrl-C is only noted, so that the conversion stops and closes its files.
extern "C" const char* const dos_cpu_message = msg_needs_386;
extern "C" const char* const dos_memory_message = msg_needs_memory;
extern "C" const bool dos_break_ends_program = false;

namespace {

// The input as a full name (drive, path from the root, upper case, 8.3), so
// that another spelling of the same file is known. Room for any name the
// command tail (126 characters) can hold, put after a current directory of
// 64 and before its ".." are taken back.
constexpr std::size_t full_name_size = 2 + 1 + 64 + 1 + 128;
int input_handle = -1;
char input_name[full_name_size];

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Appends one component of a name to `out` as DOS stores it: upper case, the
// name cut to 8 characters and the extension to 3.
bool append_component(char* out, std::size_t& n, const char* c, std::size_t len) {
    std::size_t kept = 0, ext = 0;
    bool in_ext = false;
    if (n + 1 >= full_name_size) return false;
    out[n++] = '\\';
    for (std::size_t i = 0; i < len; ++i) {
        if (c[i] == '.' && !in_ext) {
            in_ext = true;
        } else if (in_ext ? ext++ >= 3 : kept++ >= 8) {
            continue;
        }
        if (n + 1 >= full_name_size) return false;
        out[n++] = upper(c[i]);
    }
    // "NAME." is NAME.
    if (n > 0 && out[n - 1] == '.') --n;
    return true;
}

// Adds the components of `path` to the full name in `out`, with "." and ".."
// taken as DOS takes them.
bool add_path(char* out, std::size_t& n, const char* path) {
    while (*path != '\0') {
        while (is_separator(*path)) ++path;
        std::size_t len = 0;
        while (path[len] != '\0' && !is_separator(path[len])) ++len;
        if (len == 1 && path[0] == '.') {
        } else if (len == 2 && path[0] == '.' && path[1] == '.') {
            while (n > 2 && out[n - 1] != '\\') --n;
            if (n > 2) --n;
        } else if (len > 0 && !append_component(out, n, path, len)) {
            return false;
        }
        path += len;
    }
    return true;
}

bool full_name(const char* name, char* out) {
    int drive = 0;
    if (name[0] != '\0' && name[1] == ':') {
        drive = upper(name[0]) - 'A';
        name += 2;
    } else {
        drive = dos::current_drive();
    }
    if (drive < 0 || drive >= 26) return false;
    out[0] = static_cast<char>('A' + drive);
    out[1] = ':';
    std::size_t n = 2;
    if (!is_separator(name[0])) {
        char current[64];
        if (!dos::current_directory(drive + 1, current) || !add_path(out, n, current)) return false;
    }
    if (!add_path(out, n, name)) return false;
    out[n] = '\0';
    return true;
}

bool same_text(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// What DOS tells of a handle's file from version 2 on without moving it:
// its drive and time. False for a device or a handle that cannot be asked.
struct file_facts {
    int drive = 0;
    std::uint32_t stamp = 0;
};
bool facts_of(int handle, file_facts& facts) {
    const int info = dos::device_info(handle);
    if (info < 0 || (info & 0x80) != 0) return false;
    facts.drive = info & 0x3F;
    return dos::file_time(handle, facts.stamp);
}

// One byte at `offset` of `handle`, its offset put back after. False if it
// could not be had.
bool byte_at(int handle, std::uint32_t offset, unsigned char& byte) {
    std::uint32_t here = 0, at = 0;
    if (!dos::seek(handle, 0, dos::from_here, here)) return false;
    const bool got = dos::seek(handle, static_cast<std::int32_t>(offset), dos::from_start, at) &&
                     dos::read(handle, &byte, 1) == 1;
    return dos::seek(handle, static_cast<std::int32_t>(here), dos::from_start, at) && got;
}

// Writes `byte` at `offset` of `handle` and onto the disk, where another
// handle of the file reads it; its offset put back after.
bool put_byte_at(int handle, std::uint32_t offset, unsigned char byte) {
    std::uint32_t here = 0, at = 0;
    if (!dos::seek(handle, 0, dos::from_here, here)) return false;
    bool put = dos::seek(handle, static_cast<std::int32_t>(offset), dos::from_start, at);
    if (put) {
        const long written = dos::write(handle, &byte, 1);
        // Nothing written without a reason is how DOS tells a full disk.
        if (written == 0) errno = dos::disk_full;
        put = written == 1 && dos::commit(handle);
    }
    return dos::seek(handle, static_cast<std::int32_t>(here), dos::from_start, at) && put;
}

// DOS gives a redirected handle no name, and files alike in drive, length
// and time may still be two (COPY keeps the time). The one sure sign is a
// change: the first byte written inverted through `writer` shows through
// `reader` only if both are one file. It is put back at once, and the file
// keeps its time unless more is to be written through `writer` (it is not
// refused). Asked before anything moved `reader`: DOSBox's folder
// drives keep what a handle has read, and would show it unchanged. An empty
// file, or a writer that cannot read its own byte, is not tried. If the byte
// cannot be put back, the user's file is damaged: that is said, and the
// program ends before it writes anything more to either file.
bool change_shows(int reader, int writer, const char* writer_name, bool written_after) {
    file_facts read_facts, write_facts;
    if (!facts_of(reader, read_facts) || !facts_of(writer, write_facts) ||
        read_facts.drive != write_facts.drive || read_facts.stamp != write_facts.stamp)
        return false;
    unsigned char before = 0, seen = 0;
    if (!byte_at(writer, 0, before)) return false;
    const auto inverted = static_cast<unsigned char>(~before);
    const bool shows =
        put_byte_at(writer, 0, inverted) && byte_at(reader, 0, seen) && seen == inverted;
    if (!put_byte_at(writer, 0, before)) {
        const int error = errno;
        // It matters only where the file did change.
        unsigned char now = inverted;
        if (!byte_at(writer, 0, now) || now != before) {
            // On handle 2, which is never the data: where messages go may
            // not be settled yet, and standard output may be this very file.
            std::fflush(stdout);
            std::fprintf(stderr, msg_cannot_write, writer_name, std::strerror(error));
            dos::exit(status_failed);
        }
    }
    // The reader reads it again: DOSBox's image driver writes back the
    // sector a handle holds when it is closed, inverted byte and all.
    if (shows) byte_at(reader, 0, seen);
    if (shows || !written_after) dos::set_file_time(writer, write_facts.stamp);
    return shows;
}

// True when `name` surely names the file open as `handle`.
bool handle_is_file(int handle, const char* name) {
    file_facts facts;
    if (!facts_of(handle, facts)) return false;
    const int named = dos::open(name, dos::for_update);
    if (named < 0) return false;
    const bool same = change_shows(handle, named, name, false);
    dos::close(named);
    return same;
}

} // namespace

const char* system_help() {
    return msg_help_dos;
}

char** utf8_arguments(int& /*argc*/, char** argv) {
    return argv;
}

int open_input(const char* name) {
    const int handle = dos::open(name, dos::for_reading);
    if (handle >= 0 && !dos::is_device(handle) && full_name(name, input_name))
        input_handle = handle;
    return handle;
}

int create_output(const char* name) {
    return dos::create(name);
}

bool text_lines_end_in_crlf() {
    return true;
}

bool is_same_file(int fd, const char* path) {
    char output_name[full_name_size];
    if (fd != input_handle) return handle_is_file(fd, path);
    return full_name(path, output_name) && same_text(input_name, output_name);
}

bool is_directory(int /*fd*/) {
    // DOS opens no directory as a file: the open has failed already.
    return false;
}

bool fill_closed_streams(closed_streams& found) {
    for (int handle = 0; handle <= 2; ++handle) {
        if (dos::device_info(handle) >= 0 || errno != dos::invalid_handle) continue;
        found.closed[handle] = true;
        // The lowest free handle is this one: NUL takes its place.
        if (dos::open("NUL", dos::for_update) != handle) return false;
    }
    return true;
}

const char* null_device_name() {
    return "NUL";
}

int descriptor_named(const char* /*name*/) {
    // DOS gives its handles no names of their own (CON is the console,
    // whatever the streams are redirected to); `-` alone stands for them.
    return -1;
}

bool descriptor_is_open(int fd) {
    return dos::device_info(fd) >= 0;
}

int share_stream(int fd, bool /*for_writing*/) {
    return dos::duplicate(fd);
}

bool is_same_open_file(int a, int b) {
    // The input opened by name and a redirected output, or two redirections.
    if (a == input_handle) return handle_is_file(b, input_name);
    // DOS names a handle only as `-`.
    return change_shows(a, b, "-", true);
}

bool shares_file(int fd, int other) {
    // Only the standard streams are asked about, and COMMAND.COM cannot
    // send standard error anywhere but the console.
    return fd == other;
}

bool names_file_of(const char* path, int fd) {
    return handle_is_file(fd, path);
}
