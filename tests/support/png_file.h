/*
 * Builds the whole picture in memory and writes it in one go. WritePng puts a filter byte before
 * each row, wraps the rows in a zlib stream of stored blocks and hands that to Chunk, which frames
 * each part with its length and checksum.
 */
#pragma once
// Writes an 8-bit RGB picture as a PNG file (stored, not compressed): enough for a test's
// screenshot without an image library.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vx::test {

namespace png_detail {

// Table-driven CRC-32, lowest bit first, as PNG asks. The table is built on the first call and
// kept for later ones.
inline std::uint32_t Crc(const std::string& bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

inline void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

inline void Chunk(std::string& out, const std::string& type, const std::string& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so the length stays out of
    // body.
    const std::string body = type + data;
    out += body;
    Put32(out, Crc(body));
}

}  // namespace png_detail

// `rgb` holds width × height pixels, three bytes each, top row first. False when the file cannot
// be written.
inline bool WritePng(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // no filter
        raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * width * 3,
                   static_cast<std::size_t>(width) * 3);
    }
    // The zlib header: deflate with a 32 KiB window. Read as one number, 0x7801 is a multiple of
    // 31, which readers check.
    std::string zlib = "\x78\x01";
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, and
    // only the second is marked last. The test for 0 gives an empty picture its one closing block.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t size = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + size >= raw.size();
        zlib.push_back(last ? '\1' : '\0');
        zlib.push_back(static_cast<char>(size & 0xff));
        zlib.push_back(static_cast<char>(size >> 8));
        // The length is followed by its complement, both low byte first, unlike the big-endian
        // numbers of Put32.
        zlib.push_back(static_cast<char>(~size & 0xff));
        zlib.push_back(static_cast<char>((~size >> 8) & 0xff));
        zlib.append(raw, at, size);
        if (last) break;
    }
    // Adler-32 over the unpacked bytes, filter bytes included: a single zero byte gives a = 1 and
    // b = 1, stored as 0x00010001.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    png_detail::Put32(zlib, (b << 16) | a);

    std::string header;
    png_detail::Put32(header, static_cast<std::uint32_t>(width));
    png_detail::Put32(header, static_cast<std::uint32_t>(height));
    // The explicit length keeps the three zero bytes, where a plain literal would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    png_detail::Chunk(png, "IHDR", header);
    png_detail::Chunk(png, "IDAT", zlib);
    png_detail::Chunk(png, "IEND", "");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << png;
    return static_cast<bool>(out);
}

}  // namespace vx::test
