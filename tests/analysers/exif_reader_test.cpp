// The EXIF reader: JPEGs tagged by exiftool in both byte orders read back
// the values exiftool prints, and hand-made blocks show each result code and
// the bounds of every read.

#include "analysers/video/ExifReader.h"
#include "support/run_program.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tags exiftool writes, with its names.
const std::vector<std::string> kTagArguments{"-ImageDescription=A test picture", "-Make=Vantrel", "-Model=Cam 2",
    "-Orientation#=6", "-Software=fw 1.2", "-ModifyDate=2024:05:06 07:08:09", "-DateTimeOriginal=2024:05:06 07:08:10",
    "-CreateDate=2024:05:06 07:08:11", "-SubSecTimeOriginal=345", "-Copyright=Someone", "-ExposureTime=1/250",
    "-FNumber=2.8", "-ExposureProgram#=3", "-ISO=400", "-SubjectDistance=3.5", "-FocalLength=35",
    "-FocalLengthIn35mmFormat=52", "-EXIF:Flash#=25", "-MeteringMode#=5", "-ExifImageWidth=4000",
    "-ExifImageHeight=3000", "-LensInfo=24 70 2.8 4", "-FocalPlaneXResolution=1234.5", "-FocalPlaneYResolution=987.25",
    "-LensMake=Lens Co", "-LensModel=Zoom 24-70", "-GPSLatitude=48.858194", "-GPSLatitudeRef=S",
    "-GPSLongitude=2.294500", "-GPSLongitudeRef=W", "-GPSAltitude=35.5", "-GPSAltitudeRef#=1", "-GPSDOP=1.25"};

// exiftool -n's value of each tag, by name.
std::map<std::string, std::string> exiftoolValues(const std::string& path)
{
    // With -s -s exiftool prints one "Name: value" line for each tag, which is the form split
    // below, and -n keeps the values numeric. The Composite GPS tags carry the sign that the plain
    // ones leave to their Ref tag, so S, W and altitude reference 1 give negative numbers, as the
    // reader's own fields do.
    const std::string text = runProgram({"exiftool", "-n", "-s", "-s", "-ImageDescription", "-Make", "-Model",
        "-Orientation", "-Software", "-ModifyDate", "-DateTimeOriginal", "-CreateDate", "-SubSecTimeOriginal",
        "-Copyright", "-ExposureTime", "-FNumber", "-ExposureProgram", "-ISO", "-SubjectDistance", "-FocalLength",
        "-FocalLengthIn35mmFormat", "-Flash", "-MeteringMode", "-ExifImageWidth", "-ExifImageHeight", "-LensInfo",
        "-FocalPlaneXResolution", "-FocalPlaneYResolution", "-LensMake", "-LensModel", "-Composite:GPSLatitude",
        "-Composite:GPSLongitude", "-Composite:GPSAltitude", "-GPSLatitudeRef", "-GPSLongitudeRef", "-GPSAltitudeRef",
        "-GPSDOP", "-ExifByteOrder", path})
                                 .output;
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Only the first ": " splits the line, so a date such as 2024:05:06 07:08:09 stays whole,
        // its colons having no space after them. Lines without the separator are dropped.
        const auto colon = line.find(": ");
        if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
}

std::string number(double value)
{
    std::ostringstream text;
    text.precision(10);
    text << value;
    return text.str();
}

// Pairs a tag with the way to get its value out of a parsed reader as text. The tag is also the
// key into the map from exiftoolValues, so it must be spelled as exiftool prints it.
struct Expectation {
    const char* tag;
    std::function<std::string(const ExifReader&)> value;
};

const std::vector<Expectation>& expectations()
{
    // Built on the first call and shared afterwards, which lets the function return a reference.
    // The Flash row puts the tag's bits together again from three fields: fired 1, returned light
    // 0 and mode 3 give 1 | 0 << 1 | 3 << 3 = 25, the number written by the tagging arguments.
    static const std::vector<Expectation> table = {
        {"ImageDescription", [](const ExifReader& e) { return e.imageDescription; }},
        {"Make", [](const ExifReader& e) { return e.make; }},
        {"Model", [](const ExifReader& e) { return e.model; }},
        {"Orientation", [](const ExifReader& e) { return number(e.orientation); }},
        {"Software", [](const ExifReader& e) { return e.software; }},
        {"ModifyDate", [](const ExifReader& e) { return e.dateTime; }},
        {"DateTimeOriginal", [](const ExifReader& e) { return e.dateTimeOriginal; }},
        {"CreateDate", [](const ExifReader& e) { return e.dateTimeDigitized; }},
        {"SubSecTimeOriginal", [](const ExifReader& e) { return e.subSecTimeOriginal; }},
        {"Copyright", [](const ExifReader& e) { return e.rightsNotice; }},
        {"ExposureTime", [](const ExifReader& e) { return number(e.exposureTime); }},
        {"FNumber", [](const ExifReader& e) { return number(e.fNumber); }},
        {"ExposureProgram", [](const ExifReader& e) { return number(e.exposureProgram); }},
        {"ISO", [](const ExifReader& e) { return number(e.isoSpeedRatings); }},
        {"SubjectDistance", [](const ExifReader& e) { return number(e.subjectDistance); }},
        {"FocalLength", [](const ExifReader& e) { return number(e.focalLength); }},
        {"FocalLengthIn35mmFormat", [](const ExifReader& e) { return number(e.focalLengthIn35mm); }},
        {"Flash", [](const ExifReader& e) { return number(e.flashFired | e.flashReturnedLight << 1 | e.flashMode << 3); }},
        {"MeteringMode", [](const ExifReader& e) { return number(e.meteringMode); }},
        {"ExifImageWidth", [](const ExifReader& e) { return number(e.imageWidth); }},
        {"ExifImageHeight", [](const ExifReader& e) { return number(e.imageHeight); }},
        {"LensInfo",
            [](const ExifReader& e) {
                // Single spaces between the four numbers match the way normalised joins its words,
                // giving "24 70 2.8 4".
                return number(e.lensFocalLengthMin) + " " + number(e.lensFocalLengthMax) + " "
                    + number(e.lensFNumberAtMinFocal) + " " + number(e.lensFNumberAtMaxFocal);
            }},
        {"FocalPlaneXResolution", [](const ExifReader& e) { return number(e.focalPlaneXResolution); }},
        {"FocalPlaneYResolution", [](const ExifReader& e) { return number(e.focalPlaneYResolution); }},
        {"LensMake", [](const ExifReader& e) { return e.lensMake; }},
        {"LensModel", [](const ExifReader& e) { return e.lensModel; }},
        {"GPSLatitude", [](const ExifReader& e) { return number(e.gpsLatitude); }},
        {"GPSLongitude", [](const ExifReader& e) { return number(e.gpsLongitude); }},
        {"GPSAltitude", [](const ExifReader& e) { return number(e.gpsAltitude); }},
        {"GPSLatitudeRef", [](const ExifReader& e) { return std::string(1, e.gpsLatDirection); }},
        {"GPSLongitudeRef", [](const ExifReader& e) { return std::string(1, e.gpsLonDirection); }},
        {"GPSAltitudeRef", [](const ExifReader& e) { return number(e.gpsAltitudeRef); }},
        {"GPSDOP", [](const ExifReader& e) { return number(e.gpsDop); }},
    };
    return table;
}

// exiftool's numbers rounded as ours are printed.
std::string normalised(const std::string& text)
{
    // Works word by word, so a list such as LensInfo has each of its numbers rounded while plain
    // text passes through. Runs of white space shrink to one space, so the test texts should hold
    // single spaces only.
    std::istringstream in(text);
    std::string result;
    for (std::string word; in >> word;) {
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        if (!result.empty()) result += ' ';
        // A word counts as a number only if strtod used all of it: "24-70" stops at the dash and
        // "2024:05:06" at the first colon, so both stay as they are. Digits in text tags are
        // reprinted too: 345 is unchanged, but a leading zero would be lost.
        result += end && *end == '\0' ? number(value) : word;
    }
    return result.empty() ? text : result;
}

TEST(ExifReader, ReadsWhatExiftoolWroteInBothByteOrders)
{
    // Both programs are needed, ffmpeg to make the picture and exiftool to tag it and read it
    // back, so the test is skipped rather than failed without them.
    if (!onPath("exiftool") || !onPath("ffmpeg")) GTEST_SKIP() << "exiftool or ffmpeg is not installed";
    for (const char* order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        ScratchDirectory scratch;
        const std::string jpeg = scratch.file("tagged.jpg");
        ASSERT_EQ(
            runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1", jpeg})
                .exitCode,
            0);
        // The byte order is given along with the tags because exiftool applies it when it creates
        // a new EXIF block. The check of ExifByteOrder further down proves that it took effect;
        // without it both rounds could test the same order.
        std::vector<std::string> tagging{"exiftool", "-q", "-overwrite_original", std::string("-ExifByteOrder=") + order};
        tagging.insert(tagging.end(), kTagArguments.begin(), kTagArguments.end());
        tagging.push_back(jpeg);
        ASSERT_EQ(runProgram(tagging).exitCode, 0);
        const std::map<std::string, std::string> printed = exiftoolValues(jpeg);
        ASSERT_EQ(printed.at("ExifByteOrder"), order);

        ExifReader reader;
        ASSERT_EQ(reader.parse(readFile<std::string>(jpeg)), ExifReader::parsed);
        EXPECT_EQ(reader.intelByteOrder, std::string(order) == "II");
        for (const Expectation& expected : expectations()) {
            // Checked before at() is called, so a tag that exiftool did not print is reported by
            // name instead of ending the test with an exception.
            ASSERT_EQ(printed.count(expected.tag), 1u) << expected.tag;
            // The three GPS reference tags are compared exactly as printed, S, W and 1. The rest
            // are rounded first.
            const std::string want = expected.tag[0] == 'G' && std::strstr(expected.tag, "Ref") != nullptr
                ? printed.at(expected.tag)
                : normalised(printed.at(expected.tag));
            EXPECT_EQ(expected.value(reader), want) << expected.tag;
        }
    }
}

// An EXIF block built entry by entry, in either byte order.
class ExifBlock {
public:
    // Writes 14 bytes: the six of the Exif header, then the eight of the TIFF header, which are
    // the order mark, 42 and the offset of IFD 0. That offset is 8, so IFD 0 has to be the next
    // thing written.
    explicit ExifBlock(bool intel)
        : m_intel(intel)
    {
        m_bytes = {'E', 'x', 'i', 'f', 0, 0};
        const char* mark = intel ? "II" : "MM";
        m_bytes.push_back(static_cast<std::uint8_t>(mark[0]));
        m_bytes.push_back(static_cast<std::uint8_t>(mark[1]));
        u16(42);
        u32(8);
    }
    // Returning the block lets calls be chained in file order. Bits above the lowest 16 are
    // dropped.
    ExifBlock& u16(std::uint32_t value)
    {
        put(value, 2);
        return *this;
    }
    ExifBlock& u32(std::uint32_t value)
    {
        put(value, 4);
        return *this;
    }
    // One entry whose value field holds `field` (a number in block order).
    ExifBlock& entry(std::uint16_t tag, std::uint16_t format, std::uint32_t count, std::uint32_t field)
    {
        // An entry takes 12 bytes: 2 + 2 + 4 + 4. The field is written as one 32-bit number, but a
        // SHORT sits in its first two bytes. A big-endian block therefore needs the value shifted:
        // 640 << 16 gives 02 80 00 00, while a little-endian one takes plain 640 and gives 80 02
        // 00 00. Values larger than four bytes are stored elsewhere, and the field then holds
        // their offset from the TIFF header.
        return u16(tag).u16(format).u32(count).u32(field);
    }
    // One entry whose value field holds raw bytes in file order.
    ExifBlock& rawEntry(std::uint16_t tag, std::uint16_t format, std::uint32_t count, std::vector<std::uint8_t> field)
    {
        u16(tag).u16(format).u32(count);
        // Pads a short value with zeros so the entry keeps its 12 bytes; a longer one would be cut
        // to four. The vector is a copy, so the caller's is untouched.
        field.resize(4, 0);
        m_bytes.insert(m_bytes.end(), field.begin(), field.end());
        return *this;
    }
    // Offset from the TIFF header of the next byte written.
    std::uint32_t here() const { return static_cast<std::uint32_t>(m_bytes.size() - 6); }
    // Positions in this vector count from the "E" of the Exif header, so they are 6 higher than
    // the offsets stored inside the block.
    std::vector<std::uint8_t>& bytes() { return m_bytes; }
    int parse(ExifReader& reader) const
    {
        return reader.parse(m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()));
    }

private:
    void put(std::uint32_t value, int width)
    {
        for (int i = 0; i < width; ++i) {
            // Little-endian starts with the lowest byte, big-endian with the highest. For 0x0102
            // in two bytes the shifts are 0 and 8, giving 02 01, or 8 and 0, giving 01 02.
            const int shift = m_intel ? 8 * i : 8 * (width - 1 - i);
            m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }

    bool m_intel;
    std::vector<std::uint8_t> m_bytes;
};

// TIFF format codes, with values of 2, 4 and 8 bytes. Text entries use code 2, written out where
// needed.
constexpr std::uint16_t SHORT = 3;
constexpr std::uint16_t LONG = 4;
constexpr std::uint16_t RATIONAL = 5;

// IFD 0 with the EXIF and GPS pointers, an EXIF IFD with width, flash and a
// rational of denominator 0, and a GPS IFD with a south latitude.
ExifBlock smallBlock(bool intel, bool gpsRefFirst)
{
    // The offsets 50, 104, 140 and 148 are written as plain numbers, so adding or removing an
    // entry moves all that follows and they must be worked out again. The patch positions of the
    // tests below depend on the same layout.
    ExifBlock block(intel);
    // IFD 0 at 8: 3 entries -> 8 + 2 + 36 + 4 = 50.
    block.u16(3).rawEntry(271, 2, 4, {'A', 'B', 'C', 0}).entry(34665, LONG, 1, 50).entry(34853, LONG, 1, 104).u32(0);
    // EXIF IFD at 50: 4 entries -> 50 + 2 + 48 + 4 = 104.
    block.u16(4).entry(40962, SHORT, 1, intel ? 640u : 640u << 16).entry(37385, SHORT, 1, intel ? 0x19u : 0x19u << 16);
    // The exposure time is a rational of eight bytes, so its field points to 140. The height is a
    // LONG that fills the field and needs no shift in either byte order.
    block.entry(33434, RATIONAL, 1, 140).entry(40963, LONG, 1, 480).u32(0);
    // GPS IFD at 104: 2 entries -> 104 + 2 + 24 + 4 = 134; the values at 140.
    if (gpsRefFirst)
        block.u16(2).rawEntry(1, 2, 2, {'S', 0}).entry(2, RATIONAL, 3, 148).u32(0);
    else
        block.u16(2).entry(2, RATIONAL, 3, 148).rawEntry(1, 2, 2, {'S', 0}).u32(0);
    // Three zero shorts fill the six bytes from 134, where the GPS IFD ends, to the values at 140.
    block.u16(0).u16(0).u16(0); // to 140
    block.u32(1).u32(0);       // exposure time 1/0
    // Degrees, minutes and seconds at 148 as three rationals: 48, 51 and 59/2 = 29.5. They end at
    // 172, so with the Exif header the block is 178 bytes long.
    block.u32(48).u32(1).u32(51).u32(1).u32(59).u32(2);
    return block;
}

TEST(ExifReader, BothByteOrdersFillTheSameFields)
{
    for (bool intel : {true, false}) {
        // With the reference last, the latitude is read before its S is known, so the sign has to
        // be applied whichever of the two comes first.
        for (bool gpsRefFirst : {true, false}) {
            SCOPED_TRACE(std::string(intel ? "II" : "MM") + (gpsRefFirst ? " ref first" : " ref last"));
            ExifBlock block = smallBlock(intel, gpsRefFirst);
            // A JPEG start and an APP1 marker with its length come first, so the reader must find
            // the Exif header at byte 6 instead of 0.
            std::vector<std::uint8_t> buffer = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10};
            buffer.insert(buffer.end(), block.bytes().begin(), block.bytes().end());
            ExifReader reader;
            ASSERT_EQ(reader.parse(buffer.data(), static_cast<std::uint32_t>(buffer.size())), ExifReader::parsed);
            EXPECT_EQ(reader.intelByteOrder, intel);
            EXPECT_EQ(reader.make, "ABC");
            EXPECT_EQ(reader.imageWidth, 640u);
            EXPECT_EQ(reader.imageHeight, 480u);
            // The flash value 0x19 is 11001 in binary: bit 0 is fired, bits 1 and 2 are the
            // returned light, here 0, and bits 3 and 4 are the mode, here 3.
            EXPECT_EQ(reader.flashFired, 1);
            EXPECT_EQ(reader.flashReturnedLight, 0);
            EXPECT_EQ(reader.flashMode, 3);
            // The stored value is 1/0, which has to read as 0 and not as infinity.
            EXPECT_EQ(reader.exposureTime, 0.0);
            EXPECT_EQ(reader.gpsLatDirection, 'S');
            // 48 + 51/60 + 29.5/3600 is about 48.858194, negative because of the S. The separate
            // seconds field keeps its positive value.
            EXPECT_NEAR(reader.gpsLatitude, -(48 + 51 / 60.0 + 29.5 / 3600), 1e-9);
            EXPECT_EQ(reader.gpsLatSeconds, 29.5);
        }
    }
}

TEST(ExifReader, ResultCodesAndBoundsOfHostileBlocks)
{
    // The bytes come from a function, so each case builds its own input and no damage carries over
    // to the next.
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>()> bytes;
        int result;
    };
    const auto block = [](bool intel) { return smallBlock(intel, true).bytes(); };
    // Overwrites bytes of a big-endian block, so the values are given highest byte first. The
    // position counts from the start of the Exif header: the entry count of IFD 0 is at 14, its
    // entries start at 16 and are 12 bytes each, and the EXIF and GPS IFDs start at 56 and 110.
    // Nothing is appended, so the patch must fit inside the 178 bytes.
    const auto patched = [&](std::size_t at, std::vector<std::uint8_t> value) {
        std::vector<std::uint8_t> bytes = block(false);
        std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    // The expected codes follow where the damage is. Four bytes give 1982, a missing or incomplete
    // Exif header 1983, an unknown order mark 1984. A bad TIFF header, an unreachable IFD 0 or an
    // IFD whose entries run past the bytes gives 1985. An EXIF or GPS pointer or a value that
    // leads outside still gives 0, since the rest can be read.
    const std::vector<Case> cases = {
        {"four bytes", [] { return std::vector<std::uint8_t> {'E', 'x', 'i', 'f'}; }, 1982},
        {"header without its second zero", [] { return std::vector<std::uint8_t> {'E', 'x', 'i', 'f', 0}; }, 1983},
        {"no header", [] { return std::vector<std::uint8_t>(64, 'x'); }, 1983},
        {"TIFF header cut",
            [&] {
                std::vector<std::uint8_t> bytes = block(true);
                // Twelve bytes leave six of the eight in the TIFF header, so the offset of IFD 0
                // is cut in half.
                bytes.resize(12);
                return bytes;
            },
            1985},
        {"unknown byte order", [&] { return patched(6, {'M', 'I'}); }, 1984},
        {"magic not 42", [&] { return patched(9, {43}); }, 1985},
        {"IFD 0 beyond the bytes", [&] { return patched(10, {0xFF, 0xFF, 0xFF, 0xF0}); }, 1985},
        {"IFD 0 entry count beyond the bytes", [&] { return patched(14, {0xFF, 0xFF}); }, 1985},
        {"EXIF IFD entries beyond the bytes", [&] { return patched(56, {0x7F, 0xFF}); }, 1985},
        {"EXIF offset that wraps in 32 bits", [&] { return patched(16 + 12 + 8, {0xFF, 0xFF, 0xFF, 0xFC}); }, 0},
        {"GPS offset past the end", [&] { return patched(16 + 24 + 8, {0x00, 0x10, 0x00, 0x00}); }, 0},
        {"GPS entries beyond the bytes", [&] { return patched(110, {0x40, 0x00}); }, 1985},
        {"GPS values beyond the bytes", [&] { return patched(110 + 2 + 12 + 8, {0xFF, 0xFF, 0xFF, 0xF8}); }, 0},
        {"text count beyond the bytes", [&] { return patched(16 + 4, {0x7F, 0xFF, 0xFF, 0xFF}); }, 0},
        {"text at an offset that wraps", [&] {
             // A count of 8 does not fit the four-byte field, so the field is read as an offset.
             std::vector<std::uint8_t> bytes = patched(16 + 4, {0x00, 0x00, 0x00, 0x08});
             // At 0xFFFFFFFC plus 8 a 32-bit sum wraps to 4 and would seem to lie inside the
             // block, so the bounds check must not depend on such a sum.
             std::copy_n(std::vector<std::uint8_t> {0xFF, 0xFF, 0xFF, 0xFC}.begin(), 4, bytes.begin() + 16 + 8);
             return bytes;
         },
            0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> bytes = c.bytes();
        // A new reader for each case, so fields filled by one input cannot show up in the next.
        ExifReader reader;
        EXPECT_EQ(reader.parse(bytes.data(), static_cast<std::uint32_t>(bytes.size())), c.result);
    }
    ExifReader reader;
    const std::vector<std::uint8_t> bytes = patched(16 + 4, {0x7F, 0xFF, 0xFF, 0xFF});
    reader.parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The result code alone does not show what became of the fields: the text with the impossible
    // count is left empty, while the EXIF IFD behind it is still read and gives the width.
    EXPECT_EQ(reader.make, "");
    EXPECT_EQ(reader.imageWidth, 640u);
}

TEST(ExifReader, EveryCutOfABlockEndsCleanly)
{
    for (bool intel : {true, false}) {
        const std::vector<std::uint8_t> whole = smallBlock(intel, false).bytes();
        // Runs from no bytes at all to the full 178, so each header, entry and value is cut at
        // each of its bytes. At length 0 the data pointer may be null, which parse has to accept.
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            // An exact-size heap copy, so a read past the end is caught.
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            ExifReader reader;
            const int result = reader.parse(cut.data(), static_cast<std::uint32_t>(cut.size()));
            // Which code a cut gives depends on where it falls, so any of the known results will
            // do; the length is printed to find a failing cut.
            EXPECT_TRUE(result == 0 || (result >= 1982 && result <= 1985)) << length;
        }
    }
}

} // namespace
