#include "platform.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

const char* system_help() {
    return "";
}

char** utf8_arguments(int& /*argc*/, char** argv) {
    // Names are bytes here, passed through as they come.
    return argv;
}

int open_input(const char* name) {
    return open(name, O_RDONLY | O_CLOEXEC);
}

int create_output(const char* name) {
    return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool text_lines_end_in_crlf() {
    return false;
}

bool is_same_file(int fd, const char* path) {
    struct stat a {
    }, b{};
    return fstat(fd, &a) == 0 && S_ISREG(a.st_mode) && stat(path, &b) == 0 && S_ISREG(b.st_mode) &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool regular_file_length(int fd, std::uint64_t& length) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool is_directory(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool reserve_space(int fd, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (fallocate(
            fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0)
        return true;
    // A reservation that failed half-way must not outlive the run; the
    // caller gives back the rest at its end.
    (void)release_space(fd);
    return false;
#else
    (void)fd;
    (void)offset;
    (void)length;
    return false;
#endif
}

bool release_space(int fd) {
#if defined(__linux__)
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;
    // Blocks past the length are only a reservation: punching them out frees
    // them and leaves the file's length and contents alone. The reservation
    // reaches no further past the end than all the file's blocks together.
    const off_t allocated = static_cast<off_t>(st.st_blocks) * 512;
    if (allocated > 0)
        (void)fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size, allocated);
    // ext4 punches nothing past the end, but gives such blocks back on a
    // truncation, even to the length the file has: nothing of it is cut.
    return ftruncate(fd, st.st_size) == 0;
#else
    (void)fd;
    return true;
#endif
}

bool regular_output_end(int fd, std::uint64_t& end) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return false;
    end = static_cast<std::uint64_t>(offset > st.st_size ? offset : st.st_size);
    return true;
}

namespace {

// Every signal whose default action ends the process, SIGKILL and SIGSTOP
// aside (they cannot be caught), and the real-time ones (glibc keeps the
// first few of those for itself and starts SIGRTMIN above them).
constexpr int ending_signal_numbers[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGIO)
    SIGIO,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};
// Those only the faulting thread can take: blocked, they would end the run at
// once. They are not held back from the other threads, so a fault in any of
// them still gives the space back (a writer reserving at that very moment may
// leave one step reserved, as SIGKILL does).
constexpr int fault_signal_numbers[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// What the handler gives back; -1 while nothing is reserved.
volatile std::sig_atomic_t reserving_fd = -1;
struct sigaction previous_actions[NSIG];
bool taken[NSIG];  // had its default action, and gets the handler
sigset_t held_set; // the taken ones the writer alone takes
sigset_t held_mask;

bool is_fault_signal(int s) {
    for (int f : fault_signal_numbers)
        if (s == f) return true;
    return false;
}

template <typename Each> void for_each_ending_signal(Each each) {
    for (int s : ending_signal_numbers) each(s);
#if defined(SIGRTMIN)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
#endif
}

void give_back_and_end(int signal_number) {
    const int saved_errno = errno;
    const int fd = reserving_fd;
    if (fd >= 0) (void)release_space(fd);
    // The signal stays blocked while this runs: raised again, it arrives as
    // soon as this returns, and its default action ends the run, with a core
    // dump where it makes one. A fault would come again anyway.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    errno = saved_errno;
}

} // namespace

void hold_stop_signals() {
    // Only a default action is taken over: a signal the caller ignored stays
    // ignored, and one with a handler of this process's own (a sanitizer's,
    // a profiler's) goes on reaching it in every thread.
    sigset_t held;
    sigemptyset(&held);
    for_each_ending_signal([&](int s) {
        struct sigaction& before = previous_actions[s];
        taken[s] = sigaction(s, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
                   before.sa_handler == SIG_DFL;
        if (taken[s] && !is_fault_signal(s)) sigaddset(&held, s);
    });
    held_set = held;
    pthread_sigmask(SIG_BLOCK, &held, &held_mask);
}

void take_stop_signals(int fd) {
    reserving_fd = fd;
    for_each_ending_signal([](int s) {
        if (!taken[s]) return;
        struct sigaction action {};
        action.sa_handler = give_back_and_end;
        sigemptyset(&action.sa_mask);
        taken[s] = sigaction(s, &action, nullptr) == 0;
    });
    pthread_sigmask(SIG_UNBLOCK, &held_set, nullptr);
}

void restore_stop_signals() {
    reserving_fd = -1;
    for_each_ending_signal([](int s) {
        if (taken[s]) sigaction(s, &previous_actions[s], nullptr);
        taken[s] = false;
    });
    pthread_sigmask(SIG_SETMASK, &held_mask, nullptr);
}

bool reader_thread_pays() {
    return true;
}

unsigned available_cpus() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

void raise_pipe_buffer(int fd, std::size_t size) {
#if defined(F_SETPIPE_SZ)
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    const int now = fcntl(fd, F_GETPIPE_SZ);
    if (now >= 0 && static_cast<std::size_t>(now) < size)
        (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
#else
    (void)fd;
    (void)size;
#endif
}

bool input_offset(int fd, std::uint64_t& offset) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return false;
    offset = static_cast<std::uint64_t>(at);
    return true;
}

bool set_input_offset(int fd, std::uint64_t offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool open_waker(waker& w) {
    return pipe2(w.fds, O_CLOEXEC | O_NONBLOCK) == 0;
}

void close_waker(waker& w) {
    for (int& fd : w.fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void wake(waker& w) {
    const char byte = 1;
    // Full already: it has been woken.
    if (w.fds[1] >= 0) (void)!write(w.fds[1], &byte, 1);
}

bool wait_for_input(int fd, waker& w) {
    pollfd watch[2] = {{fd, POLLIN, 0}, {w.fds[0], POLLIN, 0}};
    for (;;) {
        if (poll(watch, 2, -1) >= 0) break;
        if (errno != EINTR) return true; // the read will tell what is wrong
    }
    return watch[1].revents == 0;
}

// ---- The standard streams ----------------------------------------------

bool fill_closed_streams(closed_streams& found) {
    for (int fd = 0; fd < 3; ++fd) {
        found.closed[fd] = fcntl(fd, F_GETFD) < 0 && errno == EBADF;
        if (!found.closed[fd]) continue;
        // The lowest free number is taken, and every lower one is open by now.
        const int null = open(null_device_name(), O_RDWR);
        if (null < 0) return false;
        if (null != fd) { // cannot happen, but a stray descriptor must not stay
            close(null);
            errno = EBADF;
            return false;
        }
    }
    return true;
}

const char* null_device_name() {
    return "/dev/null";
}

namespace {

// The number that `digits` spells in decimal as the system spells a
// descriptor's name (no sign, no leading zero), or -1.
int descriptor_number(const char* digits) {
    if (*digits == '\0' || (digits[0] == '0' && digits[1] != '\0')) return -1;
    long n = 0;
    for (const char* d = digits; *d != '\0'; ++d) {
        if (*d < '0' || *d > '9') return -1;
        n = n * 10 + (*d - '0');
        if (n > INT_MAX) return -1;
    }
    return static_cast<int>(n);
}

// The directories in which this process's open descriptors have their names:
// its own and each of its threads' (they share one table of descriptors).
// Looked at, not held open: a descriptor of tepsal's own would be one more
// name to reach them by (/proc/self/fd/3/../fd/5 with the caller's 3 closed).
class descriptor_directories {
  public:
    descriptor_directories() {
        add("/proc/self/fd");
        add("/dev/fd"); // where there is no /proc, the system's own
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* task = readdir(tasks))
                if (task->d_name[0] != '.')
                    add(std::string("/proc/self/task/") + task->d_name + "/fd");
            closedir(tasks);
        }
    }

    bool empty() const { return ids.empty(); }
    bool contains(const struct stat& dir) const {
        for (const auto& d : ids)
            if (d.st_dev == dir.st_dev && d.st_ino == dir.st_ino) return true;
        return false;
    }

  private:
    void add(const std::string& path) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ids.push_back(st);
    }
    std::vector<struct stat> ids;
};

// Follows `name` as the system would open it, one symbolic link at a time,
// until it lands in one of this process's descriptor directories: then the
// descriptor it names there, else -1. Only where it lands counts: a name of
// the same file by another path, a hard link or another process's descriptor
// is the name of a file, as opening it would make it.
int descriptor_reached_by(const char* name) {
    const descriptor_directories dirs;
    if (dirs.empty()) return -1;
    std::string path = name;
    // As many links as the system itself follows in one name.
    for (int links = 0; links <= 40; ++links) {
        // A name ending in a slash can only be a directory's.
        if (path.empty() || path.back() == '/') return -1;
        const auto slash = path.rfind('/');
        const std::string parent =
            slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        const char* last = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        struct stat st {};
        if (stat(parent.c_str(), &st) == 0 && dirs.contains(st)) return descriptor_number(last);
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return -1;
        // A relative link is read from the directory that holds it.
        path = target[0] == '/' ? std::string(target, static_cast<std::size_t>(n))
                                : parent + "/" + std::string(target, static_cast<std::size_t>(n));
    }
    return -1;
}

} // namespace

int descriptor_named(const char* name) {
    // Opening these names would give a new open file on Linux: truncated,
    // with its own offset, and impossible for a socket. They mean the
    // descriptors as the caller set them up. The exact forms are known
    // without asking the system, which may have no /proc to ask.
    static const char* const stream_names[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (std::strcmp(name, stream_names[fd]) == 0) return fd;
    static const char* const prefixes[] = {"/dev/fd/", "/proc/self/fd/"};
    for (const char* prefix : prefixes) {
        const std::size_t n = std::strlen(prefix);
        if (std::strncmp(name, prefix, n) != 0) continue;
        const int fd = descriptor_number(name + n);
        if (fd >= 0) return fd;
    }
    // Every other spelling of those, and links to them; /dev/fd/01 is none.
    return descriptor_reached_by(name);
}

bool descriptor_is_open(int fd) {
    return fcntl(fd, F_GETFD) >= 0;
}

int share_stream(int fd, bool for_writing) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    const int mode = flags & O_ACCMODE;
    if (mode != O_RDWR && mode != (for_writing ? O_WRONLY : O_RDONLY)) {
        errno = EBADF;
        return -1;
    }
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

namespace {

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool is_same_open_file(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && S_ISREG(sa.st_mode) && fstat(b, &sb) == 0 && same_inode(sa, sb);
}

bool shares_file(int fd, int other) {
    struct stat a {
    }, b{};
    return fstat(fd, &a) == 0 && fstat(other, &b) == 0 && same_inode(a, b);
}

bool names_file_of(const char* path, int fd) {
    struct stat a {
    }, b{};
    return stat(path, &a) == 0 && fstat(fd, &b) == 0 && same_inode(a, b);
}
