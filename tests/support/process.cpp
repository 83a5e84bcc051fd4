/*
 * Runs programs for tests, either to their end or under the test's control. For a whole run,
 * run_program() writes the input to a file, forks a child that puts three files on its standard
 * streams, waits for it, and only then reads the output and removes the folder. A session keeps
 * the program alive over two pipes or a pseudo-terminal: wait_for() and type_text() take turns on
 * it, and finish() comes last because it closes the descriptors and reaps the child. In the parent
 * fail() throws; a child whose exec fails leaves with status 127.
 */
#include "process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

int exit_status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

int wait_child(pid_t pid) {
    int wait_status = 0;
    // A signal handled by the test can interrupt the wait; the child is still there then, so the
    // call is repeated.
    while (waitpid(pid, &wait_status, 0) < 0)
        if (errno != EINTR) fail("waitpid");
    return exit_status_of(wait_status);
}

// Ends with _exit() rather than exit() or an exception: the forked child holds copies of the
// test's stdio buffers and exit handlers, which must not run a second time.
[[noreturn]] void
exec_child(const std::string& path, const std::vector<std::string>& args, const std::string& cwd) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
}

} // namespace

std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kt-test-XXXXXX").string();
    // mkdtemp() replaces the six X characters in place, so `pattern` holds the real name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    return pattern;
}

void remove_tree(const std::string& dir) {
    std::filesystem::remove_all(dir);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f.flush()) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

run_result run_program(const std::string& path,
                       const std::vector<std::string>& args,
                       const std::string& input,
                       const std::string& cwd) {
    // Files rather than pipes: nothing can deadlock, whatever the program writes.
    const std::string dir = make_temp_dir();
    const std::string in = dir + "/stdin", out = dir + "/stdout", err = dir + "/stderr";
    write_file(in, input);
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        const int fds[3] = {open(in.c_str(), O_RDONLY),
                            open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                            open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i)
            if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(126);
        exec_child(path, args, cwd);
    }
    run_result r;
    // The files are read only once the child has ended, so they hold all that it wrote.
    r.status = wait_child(pid);
    r.out = read_file(out);
    r.err = read_file(err);
    remove_tree(dir);
    return r;
}

run_result run_shell(const std::string& command) {
    // With pipefail a failure in any stage counts: `false | true` gives 1, not the 0 of its last
    // command.
    return run_program("/bin/bash", {"-c", "set -o pipefail; " + command}, "");
}

session start_session(const std::string& path, const std::string& cwd, bool use_terminal) {
    session s;
    if (use_terminal) {
        int master = -1;
        s.pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (s.pid < 0) fail("forkpty");
        if (s.pid == 0) {
            // Raw enough that the terminal neither echoes nor rewrites newlines,
            // so the screen shows exactly what the program wrote.
            termios t{};
            tcgetattr(0, &t);
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
            tcsetattr(0, TCSANOW, &t);
            exec_child(path, {}, cwd);
        }
        // One descriptor serves both directions here. finish() recognises a terminal by these two
        // being equal.
        s.to_child = master;
        s.from_child = master;
        return s;
    }
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) fail("pipe");
    s.pid = fork();
    if (s.pid < 0) fail("fork");
    if (s.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        exec_child(path, {}, cwd);
    }
    // The parent gives up the child's ends. While it still held out[1], reading the output would
    // never reach an end, even after the program had gone.
    close(in[0]);
    close(out[1]);
    s.to_child = in[1];
    s.from_child = out[0];
    return s;
}

namespace {

// Reads what is there within `timeout_ms`; false at end of output or time-out.
bool read_some(session& s, int timeout_ms) {
    pollfd p{s.from_child, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(s.from_child, buf, sizeof buf);
    if (n <= 0) return false; // a terminal reports EIO once the program has gone
    s.seen.append(buf, static_cast<std::size_t>(n));
    return true;
}

} // namespace

bool wait_for(session& s, std::string_view text, int timeout_ms) {
    for (;;) {
        const auto at = s.seen.find(text, s.matched);
        if (at != std::string::npos) {
            // Text before the match is passed over for good, so waits must follow the order in
            // which the program writes.
            s.matched = at + text.size();
            return true;
        }
        if (!read_some(s, timeout_ms)) return false;
    }
}

void type_text(session& s, std::string_view text) {
    while (!text.empty()) {
        // write() may take only part of the text; what it took is cut off the front and the rest
        // goes out in the next round.
        const ssize_t n = write(s.to_child, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write to program");
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

int finish(session& s, int timeout_ms) {
    // Closing the pipe tells the program that its input has ended. A terminal's single descriptor
    // has to stay open, as the output is still read from it.
    if (s.to_child != s.from_child) close(s.to_child);
    while (read_some(s, timeout_ms)) {
    }
    // A program that does not end by itself is stopped, and that is a failure.
    int wait_status = 0;
    pid_t done = 0;
    // The child is polled every 10 ms, so a time-out of 5000 allows about 500 rounds. This count
    // starts after the output has been drained and does not include that time.
    for (int waited = 0; (done = waitpid(s.pid, &wait_status, WNOHANG)) == 0; waited += 10) {
        if (waited >= timeout_ms) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, &wait_status, 0);
            close(s.from_child);
            return -1;
        }
        usleep(10 * 1000);
    }
    close(s.from_child);
    return done < 0 ? -1 : exit_status_of(wait_status);
}
