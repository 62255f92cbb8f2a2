// Where a gap's sound must stop for a container atom: the first header (four
// size bytes, then 'moov', 'ftyp', 'wide', 'free' or 'mdat') lying wholly in
// the range, wherever it stands among the pieces the input is read in.

#include "analysers/audio/gap/GapAudio.h"
#include "core/file_buffer.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

TEST(ContainerAtomAt, FirstHeaderWhollyInTheRange)
{
    struct Header {
        const char* name;
        std::int64_t at;
    };
    struct Row {
        const char* what;
        std::vector<Header> headers;
        std::int64_t start;
        std::int64_t end;
        std::int64_t expected;
    };
    constexpr std::int64_t size = 40000;
    // The input is read 16384 bytes at a time, each piece overlapping the last by 7.
    constexpr std::int64_t piece = 16384;
    const Row rows[] = {
        {"none", {}, 0, size, size},
        {"a name's first letters only", {{"mdax", 1000}}, 0, size, size},
        {"mdat", {{"mdat", 1000}}, 0, size, 1000},
        {"moov", {{"moov", 1001}}, 0, size, 1001},
        {"ftyp", {{"ftyp", 1002}}, 0, size, 1002},
        {"wide", {{"wide", 1003}}, 0, size, 1003},
        {"free", {{"free", 1004}}, 0, size, 1004},
        {"the nearer of two", {{"free", 30000}, {"moov", 20000}}, 0, size, 20000},
        {"the name across a piece's end", {{"mdat", piece - 6}}, 0, size, piece - 6},
        {"the size across a piece's end", {{"mdat", piece - 2}}, 0, size, piece - 2},
        {"the last header of the first piece", {{"mdat", piece - 8}}, 0, size, piece - 8},
        {"the first header of the second piece", {{"mdat", piece - 7}}, 0, size, piece - 7},
        {"a header ending at the end", {{"moov", 1000}}, 0, 1008, 1000},
        {"a header one byte past the end", {{"moov", 1000}}, 0, 1007, 1007},
        {"a header beginning before the start", {{"moov", 1000}}, 1001, size, size},
        {"a header at the start", {{"moov", 1000}}, 1000, size, 1000},
        {"a range of fewer bytes than a header", {{"moov", 1000}}, 1000, 1007, 1007},
    };
    ScratchDirectory dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Bytes that change at every position and spell no name.
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x80 | (i * 37 % 127));
        for (const Header& header : row.headers) std::memcpy(bytes.data() + header.at + 4, header.name, 4);
        ScanBuffer input(dir.write("input.bin", bytes), 0x10000);
        EXPECT_EQ(containerAtomAt(input, row.start, row.end), row.expected);
    }
}
