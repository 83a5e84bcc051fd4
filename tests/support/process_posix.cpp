/*
 * Runs programs with fork and execv, and supplies the file and descriptor helpers that need POSIX
 * calls. A starter prepares files, pipes, a socket pair or a pseudo-terminal, then forks; the
 * child puts them on descriptors 0 to 2 and ends in exec_child(), while the parent closes the ends
 * it gave away. start_pipeline() and the session starters return with programs still running, so
 * their results must go to finish_pipeline(), or to finish() or wait_end(), which close
 * descriptors and reap children. The other runners wait themselves. The parent reports errors by
 * throwing, a child only through its exit status.
 */
#include "process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace {

// Takes the reason from errno, so it has to be called straight after the failing call, before
// anything else can change it.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A program killed by a signal has no exit code: exit(3) gives 3, death by SIGKILL gives -1.
int exit_status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

int wait_child(pid_t pid) {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0)
        if (errno != EINTR) fail("waitpid");
    return exit_status_of(wait_status);
}

[[noreturn]] void
exec_child(const std::string& path, const std::vector<std::string>& args, const std::string& cwd) {
    // The folder is changed first, so a relative `path` is looked up from `cwd`, not from the
    // test's own folder.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv() does not search PATH and returns only when it fails, so reaching the next line means
    // that the program never started.
    execv(path.c_str(), argv.data());
    _exit(127);
}

// In the child: puts the three descriptors on 0, 1 and 2 (-1: leave that one
// closed) and runs the program.
[[noreturn]] void exec_with(const int (&fds)[3],
                            const std::string& path,
                            const std::vector<std::string>& args,
                            const std::string& cwd) {
    // A copy made by dup2() does not inherit close-on-exec. The originals opened with O_CLOEXEC
    // therefore vanish when the program starts, and the copies stay.
    for (int i = 0; i < 3; ++i)
        if (fds[i] >= 0 && dup2(fds[i], i) < 0) _exit(126);
    // A stream to be left out has to be closed explicitly, because the child still holds the
    // test's own descriptor at that number.
    for (int i = 0; i < 3; ++i)
        if (fds[i] < 0) close(i);
    exec_child(path, args, cwd);
}

// Waits for the child at most `timeout_ms`; a child still running then is
// killed, and that counts as not having exited.
int wait_child_for(pid_t pid, int timeout_ms) {
    int wait_status = 0;
    // Only the sleeps are counted, so the real limit is slightly longer than asked. A time-out of
    // 60000 ms is reached at 60,000,000 microseconds, after 60000 sleeps.
    for (int waited_us = 0;; waited_us += 1000) {
        const pid_t done = waitpid(pid, &wait_status, WNOHANG);
        // Tested ahead of the time-out, so a child that ends during the last sleep still gives its
        // own status.
        if (done == pid) return exit_status_of(wait_status);
        if (done < 0 && errno != EINTR) fail("waitpid");
        if (waited_us >= timeout_ms * 1000) {
            kill(pid, SIGKILL);
            // A killed child stays behind as a zombie until it has been waited for.
            wait_child(pid);
            return -1;
        }
        usleep(1000);
    }
}

// In the child: the descriptor for one standard stream as `kind` asks, on
// the file `usual` (the text, or where output is collected); -1 for closed.
int open_stream(stream_kind kind, bool output, const std::string& usual) {
    if (kind == stream_kind::closed) return -1;
    if (kind == stream_kind::wrong_way) return open(usual.c_str(), output ? O_RDONLY : O_WRONLY);
    // No O_CREAT: the collecting files are there already, made by make_run_files().
    return open(usual.c_str(), output ? O_WRONLY | O_TRUNC : O_RDONLY);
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
    int feed[2] = {-1, -1};
    // Close-on-exec matters for the writing end. A program that inherited it would keep its own
    // input open and never see the end of it.
    if (setup.in == stream_kind::piped && pipe2(feed, O_CLOEXEC) != 0) fail("pipe");
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        int fds[3] = {setup.in == stream_kind::piped ? feed[0] : open_stream(setup.in, false, in),
                      open_stream(setup.out, true, out),
                      open_stream(setup.err, true, err)};
        // Only a file can be positioned; a pipe cannot. With 100 bytes of text and a skip of 10
        // the program reads the last 90, and a skip beyond the text gives it an immediate end of
        // input.
        if (setup.in == stream_kind::usual && fds[0] >= 0 &&
            lseek(fds[0], static_cast<off_t>(setup.in_skip), SEEK_SET) < 0)
            _exit(126);
        if (!setup.out_path.empty() && setup.out == stream_kind::usual) {
            // Takes the place of the collecting file, which stays empty. Without O_TRUNC the old
            // content is kept, and the seek that follows puts the first write behind it.
            fds[1] = open(setup.out_path.c_str(),
                          O_WRONLY | O_CREAT | (setup.out_append ? O_APPEND : 0),
                          0600);
            if (fds[1] >= 0 && lseek(fds[1], 0, SEEK_END) < 0) _exit(126);
        }
        // A -1 can mean closed as asked or failed to open. Only the first may go on to the
        // program; the second ends the child with 126.
        for (int i = 0; i < 3; ++i)
            if (fds[i] < 0 && (i == 0   ? setup.in
                               : i == 1 ? setup.out
                                        : setup.err) != stream_kind::closed)
                _exit(126);
        exec_with(fds, path, args, cwd);
    }
    // Fed from a thread of its own, so that a program which stops reading,
    // or never starts, cannot hold the test up beyond the time-out.
    std::thread feeder;
    void (*old_handler)(int) = SIG_DFL;
    if (setup.in == stream_kind::piped) {
        // The child must be the only reader. If the test kept this end too, a write into a full
        // pipe would block for ever once the program had gone, and the feeder could not be joined.
        close(feed[0]);
        // The program may stop reading at any point: that is no failure here.
        old_handler = signal(SIGPIPE, SIG_IGN);
        feeder = std::thread([fd = feed[1], &input] {
            std::string_view left = input;
            while (!left.empty()) {
                const ssize_t n = write(fd, left.data(), left.size());
                if (n < 0 && errno == EINTR) continue;
                // With SIGPIPE ignored, a write without a reader returns an error instead of
                // killing the test, and that ends the feeding quietly.
                if (n <= 0) break;
                left.remove_prefix(static_cast<std::size_t>(n));
            }
            // Closing the last writing end is what gives the program its end of input.
            close(fd);
        });
    }
    // Waiting comes before joining: the child's end, by itself or by the kill, removes the reader
    // and so frees a feeder blocked in write().
    const int status = wait_child_for(pid, setup.timeout_ms);
    if (feeder.joinable()) {
        feeder.join();
        // The disposition belongs to the whole process, so it is put back only when the feeder can
        // write no more.
        signal(SIGPIPE, old_handler);
    }
    return collect_run(files, status);
}

program_chain start_pipeline(const std::vector<command>& stages, const std::string& cwd) {
    program_chain p;
    p.scratch = make_temp_dir();
    const std::string err = p.scratch + "/stderr";
    // Each child gets its own descriptors on 0 to 2; every other pipe end is
    // closed on exec, or a reader could wait for ever on a writer it holds.
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("open /dev/null");
    for (const auto& stage : stages) {
        // `in` carries the reading end from one stage to the next. For two stages the first reads
        // /dev/null and writes link 1, the second reads link 1 and writes link 2, and the test
        // keeps the reading end of link 2.
        int link[2];
        if (pipe2(link, O_CLOEXEC) != 0) fail("pipe");
        const pid_t pid = fork();
        if (pid < 0) fail("fork");
        if (pid == 0) {
            const int fds[3] = {
                in, link[1], open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)};
            exec_with(fds, stage.path, stage.args, cwd);
        }
        p.processes.push_back(pid);
        // Both ends now belong to the child. A writing end kept here would hide the end of input
        // from the next stage.
        close(in);
        close(link[1]);
        in = link[0];
    }
    p.from_last = in;
    return p;
}

std::size_t read_output(program_chain& p, char* buffer, std::size_t capacity) {
    for (;;) {
        // May return fewer bytes than `capacity`, so only 0 means the end; it comes when the last
        // writer has closed the pipe.
        const ssize_t n = read(static_cast<int>(p.from_last), buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) fail("read from pipeline");
    }
}

sequence_result run_in_sequence(const std::vector<command>& programs,
                                const std::string& in_path,
                                const std::string& cwd) {
    // Opened once, before the forks: the children share this open file and with it the offset. If
    // the first program reads 10 bytes, the second starts at byte 10.
    const int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("open " + in_path);
    const std::string dir = make_temp_dir();
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    sequence_result r;
    for (const auto& program : programs) {
        const pid_t pid = fork();
        if (pid < 0) fail("fork");
        if (pid == 0) {
            const int fds[3] = {in,
                                open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                                open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
            exec_with(fds, program.path, program.args, cwd);
        }
        run_result one;
        // The next program starts only after this one has ended, since both would move the same
        // offset. The output has to be read now as well, because the next child empties the files.
        one.status = wait_child(pid);
        one.out = read_file(out);
        one.err = read_file(err);
        r.runs.push_back(one);
    }
    char buf[4096];
    // The test's descriptor has moved along with the children's, so this reads exactly what they
    // left.
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;)
        r.rest.append(buf, static_cast<std::size_t>(n));
    close(in);
    remove_tree(dir);
    return r;
}

pipeline_result finish_pipeline(program_chain& p) {
    char buffer[1 << 16];
    // The output is drained before the waiting, or a stage blocked on a full pipe would never
    // exit.
    while (read_output(p, buffer, sizeof buffer) > 0) {
    }
    close(static_cast<int>(p.from_last));
    pipeline_result r;
    for (const std::intptr_t pid : p.processes)
        r.statuses.push_back(wait_child(static_cast<pid_t>(pid)));
    const std::string err = p.scratch + "/stderr";
    // With no stages nobody has created the file, and `err` stays empty.
    if (file_exists(err)) r.err = read_file(err);
    remove_tree(p.scratch);
    return r;
}

session start_session(const std::string& path, const std::string& cwd, bool use_terminal) {
    session s;
    if (use_terminal) {
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0) fail("forkpty");
        if (pid == 0) {
            // Raw enough that the terminal neither echoes nor rewrites newlines,
            // so the screen shows exactly what the program wrote.
            termios t{};
            tcgetattr(0, &t);
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
            // Set by the child before exec, so the program's first byte already goes out under the
            // new settings.
            tcsetattr(0, TCSANOW, &t);
            exec_child(path, {}, cwd);
        }
        s.process = pid;
        s.to_child = master;
        s.from_child = master;
        return s;
    }
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) fail("pipe");
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The copies on 0 and 1 are enough. If the child kept in[1], it would be a writer to its
        // own input and would wait for ever for its end.
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        exec_child(path, {}, cwd);
    }
    close(in[0]);
    close(out[1]);
    s.process = pid;
    s.to_child = in[1];
    s.from_child = out[0];
    return s;
}

// Reads what is there within `timeout_ms`; false at end of output or time-out.
bool read_more(session& s, int timeout_ms) {
    const int from = static_cast<int>(s.from_child);
    pollfd p{from, POLLIN, 0};
    // A hang-up wakes poll() although only POLLIN is asked for, so the end of the output is
    // noticed at once and not after the time-out.
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) return false; // a terminal reports EIO once the program has gone
    s.seen.append(buf, static_cast<std::size_t>(n));
    return true;
}

void type_text(session& s, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(static_cast<int>(s.to_child), text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write to program");
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

int finish(session& s, int timeout_ms) {
    if (s.to_child != s.from_child) close(static_cast<int>(s.to_child));
    // The time-out applies to each wait for more output, so a program that keeps writing is read
    // for as long as it does.
    while (read_more(s, timeout_ms)) {
    }
    // A program that does not end by itself is stopped, and that is a failure.
    const auto pid = static_cast<pid_t>(s.process);
    int wait_status = 0;
    pid_t done = 0;
    for (int waited = 0; (done = waitpid(pid, &wait_status, WNOHANG)) == 0; waited += 10) {
        if (waited >= timeout_ms) {
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            // This path returns early and needs its own close; the one at the end is not reached.
            close(static_cast<int>(s.from_child));
            return -1;
        }
        usleep(10 * 1000);
    }
    close(static_cast<int>(s.from_child));
    return done < 0 ? -1 : exit_status_of(wait_status);
}

const char* full_device() {
    return "/dev/full";
}

bool have_pseudo_terminal() {
    return true;
}

std::string as_text(std::string_view text) {
    return std::string(text);
}

bool set_append_only(const std::string& path, bool on) {
#if defined(__linux__)
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the append bit changes; the file's other attributes are written back as they were read.
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    // When reading the flags failed, `done` is false and nothing is written, so the initial 0
    // cannot wipe the file's attributes.
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
#else
    (void)path;
    (void)on;
    return false;
#endif
}

std::uint64_t allocated_bytes(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) fail("stat " + path);
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 of them are
    // 4096 bytes. A sparse file can therefore occupy far less than its length.
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

int scratch_fd(std::string_view bytes, bool append) {
    std::FILE* f = scratch_file(bytes);
    // The duplicate keeps the nameless file alive when fclose() gives up the stream's own
    // descriptor; the file goes when the duplicate is closed.
    const int fd = dup(fileno(f));
    std::fclose(f);
    if (fd < 0 || lseek(fd, 0, SEEK_END) < 0 || (append && fcntl(fd, F_SETFL, O_APPEND) != 0))
        fail("temporary file");
    return fd;
}

std::string contents_of(int fd) {
    std::string s;
    char buf[65536];
    // pread() takes its position from what has been gathered so far and does not move the
    // descriptor's offset. A read error ends the loop just as the end of the file does.
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, static_cast<off_t>(s.size()))) > 0;)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

std::int64_t spare_bytes(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) fail("fstat");
    // A length of 5000 in 16 blocks gives 8192 - 5000 = 3192. For a file with holes the result can
    // be negative.
    return static_cast<std::int64_t>(st.st_blocks) * 512 - static_cast<std::int64_t>(st.st_size);
}

void make_pipe(int (&fds)[2]) {
    if (pipe(fds) != 0) fail("pipe");
}

bool make_symlink(const std::string& target, const std::string& link) {
    // A refusal throws here, so this version never returns false.
    if (symlink(target.c_str(), link.c_str()) != 0) fail("symlink " + link);
    return true;
}

std::FILE* scratch_file(std::string_view bytes) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr ||
        (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
        std::fflush(f) != 0)
        fail("temporary file");
    std::rewind(f);
    return f;
}

session start_piped(const std::string& path,
                    const std::string& cwd,
                    bool ignore_sigpipe,
                    const std::string& err_path,
                    const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) fail("pipe");
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        // The disposition of SIGPIPE, unlike a handler, survives exec.
        signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A child without its streams stops with 126 before the program runs, which the test sees
        // through wait_end() or finish().
        if (err < 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0) _exit(126);
        close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(err);
        exec_child(path, args, cwd);
    }
    close(in[0]);
    close(out[1]);
    session s;
    s.process = pid;
    s.to_child = in[1];
    s.from_child = out[0];
    return s;
}

void stop_reading(session& s) {
    if (s.from_child >= 0) close(static_cast<int>(s.from_child));
    // Marks the end as closed, so that wait_end(), which calls this again, does not close a number
    // that may by then belong to another file.
    s.from_child = -1;
}

ending wait_end(session& s) {
    // At a terminal both directions are one descriptor, and stop_reading() below closes it;
    // closing it here too would do so twice.
    if (s.to_child >= 0 && s.to_child != s.from_child) close(static_cast<int>(s.to_child));
    s.to_child = -1;
    stop_reading(s);
    int wait_status = 0;
    // There is no time-out: the program has to end by itself once its input and output are gone.
    while (waitpid(static_cast<pid_t>(s.process), &wait_status, 0) < 0)
        if (errno != EINTR) fail("waitpid");
    ending e;
    e.exited = WIFEXITED(wait_status);
    e.status = e.exited ? WEXITSTATUS(wait_status) : -1;
    // Only death by the signal itself counts. A program that ignores SIGPIPE and exits after the
    // failed write has `exited` set instead.
    e.broken_pipe_signal = WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGPIPE;
    return e;
}

run_result run_on_socket(const std::string& path,
                         const std::vector<std::string>& args,
                         const std::string& input,
                         const std::string& err_path) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) fail("socketpair");
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(ends[1], 0) < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0) _exit(126);
        close(ends[0]);
        close(ends[1]);
        close(err);
        exec_child(path, args, "");
    }
    // While the test held the child's end as well, read() below would not report an end after the
    // program had gone.
    close(ends[1]);
    run_result r;
    // Small enough for the socket's buffer, so this cannot block.
    if (write(ends[0], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        fail("write to the socket");
    // Closes one direction only: the program sees the end of its input, while its answer can still
    // come back over the same socket.
    shutdown(ends[0], SHUT_WR);
    for (;;) {
        pollfd p{ends[0], POLLIN, 0};
        // The 10 s run anew after each piece received, so they limit silence and not the whole
        // run.
        if (poll(&p, 1, 10000) <= 0) {
            kill(pid, SIGKILL);
            r.err = "(no end after 10 s) ";
            break;
        }
        char buf[4096];
        const ssize_t n = read(ends[0], buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    r.status = wait_child(pid);
    // Appended, so that the note about a time-out stays in front of what the program wrote to
    // standard error.
    r.err += read_file(err_path);
    return r;
}

bool have_broken_pipe_signal() {
    return true;
}

bool have_socket_streams() {
    return true;
}

std::vector<std::string> standard_input_names() {
    return {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"};
}

std::vector<std::string> standard_output_names() {
    return {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};
}

void set_environment(const char* name, const char* value) {
    // The 1 lets setenv() replace a value that is already set. An empty `value` leaves the
    // variable defined but empty; only null removes it.
    const int failed = value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    if (failed != 0) throw std::runtime_error(std::string("cannot set ") + name);
}
