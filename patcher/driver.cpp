/*
 * Checks and rewrites the size fields of a VDISK COM file in place, through one unbuffered stream.
 * The dialogue opens it, calls driver_matches() before showing the present size and again right
 * before patch_driver(), and ends with save_driver(), which closes the stream. The range of the
 * new size is not checked here; read_size() has done that by then.
 */
#include "driver.hpp"

#include "platform.hpp"

#include <cerrno>

namespace {

// Each word or byte access starts with this seek, which also meets the C rule that an update
// stream be repositioned between a read and a write.
bool seek_to(std::FILE* file, std::uint32_t offset) {
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

bool write_byte_at(std::FILE* file, std::uint32_t offset, int value) {
    return seek_to(file, offset) && std::putc(value & 0xFF, file) != EOF;
}

} // namespace

std::FILE* open_driver(const char* name) {
    std::FILE* file = open_for_update(name);
    if (file == nullptr || std::setvbuf(file, nullptr, _IONBF, 0) == 0) return file;
    std::fclose(file); // never read or written: nothing to lose if this fails
    return nullptr;
}

bool read_word_at(std::FILE* file, std::uint32_t offset, std::uint16_t& value) {
    if (!seek_to(file, offset)) return false;
    const int low = std::getc(file);
    const int high = low == EOF ? EOF : std::getc(file);
    if (high == EOF) return false;
    value = static_cast<std::uint16_t>(low | high << 8);
    return true;
}

bool write_word_at(std::FILE* file, std::uint32_t offset, std::uint16_t value) {
    // The low byte's putc leaves the position on the high byte, so no second seek is needed.
    return write_byte_at(file, offset, value) && std::putc(value >> 8, file) != EOF;
}

bool driver_matches(std::FILE* file, std::uint16_t& sectors) {
    std::uint16_t count = 0;
    std::uint16_t copy = 0;
    std::uint16_t paragraphs = 0;
    if (!read_word_at(file, sector_count_offset, count) ||
        !read_word_at(file, sector_copy_offset, copy) || copy != count)
        return false;
    if (!read_word_at(file, paragraph_count_offset, paragraphs) ||
        paragraphs != static_cast<std::uint16_t>(count * 32))
        return false;
    sectors = count;
    return true;
}

bool patch_driver(std::FILE* file, int k) {
    // For 160 K, S is 320 and the paragraph word 10240.
    const auto sectors = static_cast<std::uint16_t>(2 * k);
    return write_word_at(file, sector_count_offset, sectors) &&
           write_word_at(file, sector_copy_offset, sectors) &&
           write_word_at(file, paragraph_count_offset, static_cast<std::uint16_t>(sectors * 32)) &&
           write_byte_at(file, media_byte_offset, media_byte);
}

bool save_driver(std::FILE* file) {
    bool ok = std::fflush(file) == 0;
    // The first failure's errno is the one reported; fclose() may overwrite it.
    int saved = errno;
    if (ok && !sync_to_disk(file)) {
        ok = false;
        saved = errno;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    errno = saved;
    return ok;
}
