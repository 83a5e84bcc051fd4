// The parts of the test support that are the same on every system.
#include "process.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

// Test names are UTF-8; std::filesystem takes them as such only from char8_t.
std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The reverse of fs_path(): the char8_t units are copied one by one into plain chars, so the
// strings these helpers hand out stay UTF-8 whatever encoding the system uses for paths.
std::string utf8_of(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Fills `buffer` unless the output ends first.
std::size_t read_output_fully(program_chain& p, char* buffer, std::size_t capacity) {
    std::size_t got = 0;
    // One read may return less than was asked, say 4096 of 65536 bytes, so the loop asks for the
    // remainder until the buffer is full. Only a read of 0, the end of the output, stops it early.
    for (std::size_t n; got < capacity && (n = read_output(p, buffer + got, capacity - got)) > 0;)
        got += n;
    return got;
}

} // namespace

std::string make_temp_dir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = base / ("kt-test-" + std::to_string(rng() % 1000000000));
        // create_directory() returns false for a folder that already exists, so a name in use
        // leads to another number rather than to a shared folder.
        if (std::filesystem::create_directory(dir)) return utf8_of(dir);
    }
    throw std::runtime_error("cannot make a temporary folder in " + utf8_of(base));
}

void remove_tree(const std::string& dir) {
    std::filesystem::remove_all(fs_path(dir));
}

std::string read_file(const std::string& path) {
    std::ifstream f(fs_path(path), std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(fs_path(path), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the check brings out a write that fails late; left to the destructor, that
    // error would be lost.
    if (!f.flush()) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    // symlink_status() looks at the link itself, so a link to a missing target counts as existing.
    // An error ends up in `ec` and gives false.
    return std::filesystem::exists(std::filesystem::symlink_status(fs_path(path), ec));
}

void make_dir(const std::string& path) {
    if (!std::filesystem::create_directory(fs_path(path)))
        throw std::runtime_error("cannot make the folder " + path);
}

bool same_output(program_chain& a, program_chain& b, std::uint64_t& length) {
    std::vector<char> x(1 << 16), y(1 << 16);
    length = 0;
    for (;;) {
        // Whole chunks from both, so that pipes delivering different amounts
        // per read still compare position by position.
        const std::size_t n = read_output_fully(a, x.data(), x.size());
        const std::size_t m = read_output_fully(b, y.data(), y.size());
        // If one output ends after 10 bytes and the other after 12, the 10 common ones are
        // compared first, so `length` is 10 when the unequal counts give false.
        const std::size_t common = n < m ? n : m;
        for (std::size_t i = 0; i < common; ++i, ++length)
            if (x[i] != y[i]) return false;
        if (n != m) return false;
        if (n == 0) return true;
    }
}

run_files make_run_files(const std::string& input, const stream_setup& setup) {
    run_files f;
    f.dir = make_temp_dir();
    f.in = setup.in_path.empty() ? f.dir + "/stdin" : setup.in_path;
    f.out = f.dir + "/stdout";
    f.err = f.dir + "/stderr";
    if (setup.in_path.empty()) write_file(f.in, input);
    // Both output files exist before the program starts: collect_run() reads them even when the
    // program was given other streams and never touched them.
    write_file(f.out, "");
    write_file(f.err, "");
    return f;
}

run_result collect_run(const run_files& files, int status) {
    run_result r;
    r.status = status;
    r.out = read_file(files.out);
    r.err = read_file(files.err);
    remove_tree(files.dir);
    return r;
}

bool wait_for(session& s, std::string_view text, int timeout_ms) {
    for (;;) {
        const auto at = s.seen.find(text, s.matched);
        if (at != std::string::npos) {
            // The next search starts behind this match, so waiting twice for the same prompt needs
            // it written twice. `matched` stays put on a miss, which lets a text split over two
            // reads still be found.
            s.matched = at + text.size();
            return true;
        }
        if (!read_more(s, timeout_ms)) return false;
    }
}

bool is_version_number(std::string_view version) {
    int numbers = 0;
    for (std::size_t at = 0;;) {
        // Without a further dot find() gives npos, which min() turns into the end of the text. For
        // "1.2." the last round starts at 4, the size, finds an empty number and returns false.
        const std::size_t end = std::min(version.find('.', at), version.size());
        const std::string_view number = version.substr(at, end - at);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        ++numbers;
        if (end == version.size()) return numbers == 3;
        at = end + 1;
    }
}
