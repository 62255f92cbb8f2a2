// Which sample-entry extensions a repair writes: well formed for an entry of
// their kind, the first of a kind an entry holds once.

#include "movie/EntryExtensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds one atom as it lies in a file: a four-byte big-endian size, four type characters, then
// the payload. The size counts its own eight header bytes, so a payload of 8 bytes gives size 16,
// stored as 0, 0, 0, 16.
std::vector<std::uint8_t> atom(const char* type, std::vector<std::uint8_t> payload)
{
    const auto size = static_cast<std::uint32_t>(payload.size() + 8);
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
        static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    // Copies exactly four characters without the terminator, so type must hold at least four.
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

const std::vector<std::uint8_t> kSquarePixels = atom("pasp", {0, 0, 0, 1, 0, 0, 0, 1});
const std::vector<std::uint8_t> kBt709 = atom("colr", {'n', 'c', 'l', 'x', 0, 1, 0, 1, 0, 1, 0});
// The last four bytes count the descriptions that follow. They are zero here;
// layout_short_of_descriptions puts 1 there with nothing after it.
const std::vector<std::uint8_t> kStereo = atom("chan", {0, 0, 0, 0, 0, 0x65, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0});

struct JudgeCase {
    const char* label;
    bool videoEntry;
    // The entry's extensions in order; the last is judged.
    std::vector<std::vector<std::uint8_t>> atoms;
    // Compared whole with the judge's text, not as a substring.
    const char* fault;  // empty: written
};

const JudgeCase kCases[] = {
    {"colour_kept", true, {kBt709}, ""},
    {"colour_of_8_bytes", true, {atom("colr", {})}, "of 8 bytes is malformed"},
    {"colour_cut_short", true, {atom("colr", {'n', 'c', 'l', 'c', 0, 1})}, "of 14 bytes is malformed"},
    {"pixel_aspect_kept", true, {kSquarePixels}, ""},
    {"second_pixel_aspect", true, {kSquarePixels, atom("pasp", {0, 0, 0, 4, 0, 0, 0, 3})}, "is a second one"},
    {"pixel_aspect_zero", true, {atom("pasp", {0, 0, 0, 0, 0, 0, 0, 0})}, "of 16 bytes is malformed"},
    {"layout_in_picture_entry", true, {kStereo}, "has no place in a picture entry"},
    {"layout_kept", false, {kStereo}, ""},
    {"layout_short_of_descriptions", false, {atom("chan", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
     "of 24 bytes is malformed"},
    {"aperture_in_sound_entry", false, {kSquarePixels}, "has no place in a sound entry"},
    {"bit_rate_in_sound_entry", false, {atom("btrt", std::vector<std::uint8_t>(12))}, ""},
    {"unknown_kept", true, {atom("abcd", {1})}, ""},
};

class ExtensionJudging : public ::testing::TestWithParam<JudgeCase> {};

}  // namespace

TEST_P(ExtensionJudging, WellFormedForItsEntryOrLeftOut)
{
    const JudgeCase& c = GetParam();
    ExtensionJudge judge(c.videoEntry);
    std::string fault;
    // One judge sees every atom of the case in order, which lets it report a second "pasp". Each
    // call overwrites fault, so the last atom's answer is what gets compared.
    for (const std::vector<std::uint8_t>& bytes : c.atoms) {
        QTFOURCHAR type{};
        // The type sits at bytes 4 to 7, behind the size that atom() wrote.
        std::copy_n(bytes.begin() + 4, 4, type.bytes);
        fault = judge.fault(type, bytes);
    }
    EXPECT_EQ(fault, c.fault);
}

INSTANTIATE_TEST_SUITE_P(Extensions, ExtensionJudging, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.label); });
