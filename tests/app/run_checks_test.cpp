// Command lines a new user types: each ends at once with one ERROR line and
// exit code 1, or writes a movie that the decoder reads cleanly and exits 0.

#include "support/fixture_path.h"
#include "support/run_vantrel.h"
#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/run_program.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "support/zero_stretch.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string broken = testdata::fixture("h264_nobframes_aac", "broken");
const std::string reference = testdata::fixture("h264_nobframes_aac", "ref");
const std::string cameraBroken = testdata::fixture("analysers/data/camera_aac", "broken");
const std::string cameraReference = testdata::fixture("analysers/data/camera_aac", "ref");

// Places in the scratch folder that the command lines name.
std::string fifo(const ScratchDirectory& dir)
{
    const std::string path = dir.file("pipe");
    ::mkfifo(path.c_str(), 0600);
    return path;
}

// A socket file stays in the folder after the socket is closed.
std::string socketFile(const ScratchDirectory& dir)
{
    const std::string path = dir.file("socket");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(descriptor);
    return path;
}

std::string folder(const ScratchDirectory& dir)
{
    return dir.path().string();
}

// An earlier repair at the output name, and a link to it.
std::string linkToEarlierOutput(const ScratchDirectory& dir)
{
    std::ofstream(dir.file("o.mov")) << "an earlier repair";
    std::filesystem::create_symlink(dir.file("o.mov"), dir.file("link.mov"));
    return dir.file("link.mov");
}

// Random bytes (always the same ones) in which the AAC decoder accepts a few
// frames here and there, and no video analyser a picture.
std::string noise(const ScratchDirectory& dir)
{
    std::mt19937 generator(1);
    std::vector<std::uint8_t> bytes(10 * 1000 * 1000);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return dir.write("noise.bin", bytes);
}

// A file name of `length` characters ending in ".mov".
std::string longName(std::size_t length)
{
    return std::string(length - 4, 'n') + ".mov";
}

struct CheckCase {
    const char* name;
    std::function<std::vector<std::string>(const ScratchDirectory&)> arguments;
    // Part of the one ERROR line; empty when the run must write a movie.
    std::function<std::string(const ScratchDirectory&)> error;
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

using Dir = const ScratchDirectory&;

// An option value no movie can hold: refused before the scan.
CheckCase outOfRange(const char* name, std::string option, std::string value, std::string range)
{
    return {name,
            [=](Dir d) {
                return std::vector<std::string>{"-i", broken, "-ref", reference, "-o", d.file("o.mov"), "-" + option, value};
            },
            [=](Dir) { return "option -" + option + " " + value + " is out of range (" + range + ")"; }};
}

// A recording (its fixture name, a .mov) with a
// stretch of zeros before its middle picture, repaired with its reference.
CheckCase withStretch(const char* name, std::string recording, std::size_t size, std::vector<std::string> options)
{
    return {name,
            [=](Dir d) {
                writeWithStretch(testdata::fixture(recording, "broken"), d.file("stretched.mov"),
                                 middlePictureOffset(testdata::fixture(recording, "rec")), size);
                std::vector<std::string> arguments{"-i", d.file("stretched.mov"), "-ref",
                                                   testdata::fixture(recording, "ref"), "-o", d.file("o.mov")};
                arguments.insert(arguments.end(), options.begin(), options.end());
                return arguments;
            },
            [](Dir) { return std::string(); }};
}

const CheckCase checkCases[] = {
    {"InputIsADirectory", [](Dir d) { return std::vector<std::string>{"-i", folder(d), "-ref", reference}; },
     [](Dir d) { return "input file " + folder(d) + ": is a directory, not a movie file or device"; }},
    {"InputIsAPipe", [](Dir d) { return std::vector<std::string>{"-i", fifo(d), "-ref", reference}; },
     [](Dir d) { return "input file " + d.file("pipe") + ": is a pipe, not a movie file or device"; }},
    {"InputIsACharacterDevice", [](Dir) { return std::vector<std::string>{"-i", "/dev/zero", "-ref", reference}; },
     [](Dir) { return std::string("input file /dev/zero: is a character device, not a movie file or device"); }},
    {"InputIsASocket", [](Dir d) { return std::vector<std::string>{"-i", socketFile(d), "-ref", reference}; },
     [](Dir d) { return "input file " + d.file("socket") + ": is a socket, not a movie file or device"; }},
    {"InputIsMissing", [](Dir d) { return std::vector<std::string>{"-i", d.file("none.mov")}; },
     [](Dir d) { return "input file " + d.file("none.mov") + ": No such file or directory"; }},
    {"ReferenceIsAPipe", [](Dir d) { return std::vector<std::string>{"-i", broken, "-ref", fifo(d)}; },
     [](Dir d) { return "reference file " + d.file("pipe") + ": is a pipe, not a movie file or device"; }},
    {"OutputFolderIsMissing",
     [](Dir d) { return std::vector<std::string>{"-i", broken, "-ref", reference, "-o", d.file("no/out.mov")}; },
     [](Dir d) { return "option -o " + d.file("no/out.mov") + ": folder " + d.file("no") + ": No such file or directory"; }},
    {"RawAudioFolderIsMissing",
     [](Dir d) { return std::vector<std::string>{"-i", broken, "-ref", reference, "-oa", d.file("no/a.aac")}; },
     [](Dir d) { return "option -oa " + d.file("no/a.aac") + ": folder " + d.file("no") + ": No such file or directory"; }},
    {"RawVideoFolderIsMissing",
     [](Dir d) { return std::vector<std::string>{"-i", broken, "-ref", reference, "-ov", d.file("no/v.h264")}; },
     [](Dir d) { return "option -ov " + d.file("no/v.h264") + ": folder " + d.file("no") + ": No such file or directory"; }},
    {"OutputIsAPipe", [](Dir d) { return std::vector<std::string>{"-i", broken, "-ref", reference, "-ov", fifo(d)}; },
     [](Dir d) { return "option -ov " + d.file("pipe") + ": is a pipe, not a file to write"; }},
    {"OutputIsADirectory", [](Dir d) { return std::vector<std::string>{"-i", broken, "-ref", reference, "-o", folder(d)}; },
     [](Dir d) { return "option -o " + folder(d) + ": is a directory, not a file to write"; }},
    {"LogNameIsADirectory",
     [](Dir d) {
         std::filesystem::create_directory(d.file("vantrel.txt"));
         return std::vector<std::string>{"-log", "-i", broken, "-ref", reference, "-o", d.file("o.mov")};
     },
     [](Dir) { return std::string("log file vantrel.txt: is a directory, not a file to write"); }},
    outOfRange("FrameWidthNoMovieHolds", "fw", "99999999", "1 to 65535"),
    outOfRange("FrameRateZero", "fps", "0", "0.001 to 1000"),
    outOfRange("SampleRateZero", "ar", "0", "1 to 1000000"),
    outOfRange("ChannelsBeyondTheWriter", "ac", "300", "1 to 64"),
    outOfRange("FrameHeightNoMovieHolds", "fh", "65536", "1 to 65535"),
    outOfRange("FrameRateAbsurdlyHigh", "fps", "1e9", "0.001 to 1000"),
    outOfRange("SampleRateAbsurdlyHigh", "ar", "1000001", "1 to 1000000"),
    outOfRange("NoChannels", "ac", "0", "1 to 64"),
    outOfRange("SampleSizeBeyondTheWriter", "ab", "33", "1 to 32"),
    outOfRange("AudioTracksBeyondTheWriter", "at", "16", "1 to 15"),
    // The movie has no index and no reference is named: nothing to learn
    // the codec from, nothing found.
    {"NoReferenceForAMovieWithoutIndex", [](Dir d) { return std::vector<std::string>{"-i", broken, "-o", d.file("o.mov")}; },
     [](Dir) { return "no sample was found in " + broken; }},
    {"ReferenceOfAnotherCodec",
     [](Dir d) {
         return std::vector<std::string>{"-i", broken, "-ref", testdata::fixture("prores422hq_twos", "ref"), "-o",
                                         d.file("o.mov")};
     },
     [](Dir) { return "no sample was found in " + broken; }},
    // Two streams written into one file would lie over each other.
    {"MovieAndRawVideoToOneFile",
     [](Dir d) {
         return std::vector<std::string>{"-i", cameraBroken, "-ref", cameraReference, "-o", d.file("o.mov"), "-ov",
                                         d.file("o.mov")};
     },
     [](Dir d) { return "option -ov " + d.file("o.mov") + ": the same file as option -o"; }},
    {"BothRawStreamsToOneFile",
     [](Dir d) {
         return std::vector<std::string>{"-i", cameraBroken, "-ref", cameraReference, "-oa", d.file("y"), "-ov",
                                         d.file("y")};
     },
     [](Dir d) { return "option -ov " + d.file("y") + ": the same file as option -oa"; }},
    {"RawAudioThroughALinkToTheMovie",
     [](Dir d) {
         const std::string link = linkToEarlierOutput(d);
         return std::vector<std::string>{"-i", cameraBroken, "-ref", cameraReference, "-o", d.file("o.mov"), "-oa", link};
     },
     [](Dir d) { return "option -oa " + d.file("link.mov") + ": the same file as option -o"; }},
    // With new-clip detection each later recording is written as o_1.mov,
    // o_2.mov ...: none of those names may be another output or an input.
    {"NfdClipNameIsTheRawVideo",
     [](Dir d) {
         return std::vector<std::string>{"-i", cameraBroken, "-ref", cameraReference, "-o", d.file("o.mov"), "-nfd",
                                         "-ov", d.file("o_1.mov")};
     },
     [](Dir d) {
         return "option -ov " + d.file("o_1.mov") + ": the same file as " + d.file("o_1.mov")
                + ", the name -nfd gives a later clip of " + d.file("o.mov");
     }},
    {"NfdClipNameLinksToTheRawAudio",
     [](Dir d) {
         std::ofstream(d.file("a.aac")) << "an earlier stream";
         std::filesystem::create_symlink(d.file("a.aac"), d.file("o_12.mov"));
         return std::vector<std::string>{"-i", cameraBroken, "-ref", cameraReference, "-o", d.file("o.mov"), "-nfd",
                                         "-oa", d.file("a.aac")};
     },
     [](Dir d) {
         return "option -oa " + d.file("a.aac") + ": the same file as " + d.file("o_12.mov")
                + ", the name -nfd gives a later clip of " + d.file("o.mov");
     }},
    {"NfdClipNameIsTheInput",
     [](Dir d) {
         std::filesystem::copy_file(cameraBroken, d.file("o_2.mov"));
         return std::vector<std::string>{"-i", "o_2.mov", "-ref", cameraReference, "-o", "./o.mov", "-nfd"};
     },
     [](Dir) {
         return std::string("refusing to write ./o_2.mov, the name -nfd gives a later clip of ./o.mov: it is the "
                            "input or reference file o_2.mov");
     }},
    {"MovieIsTheLogFile",
     [](Dir d) {
         return std::vector<std::string>{"-log", "-i", cameraBroken, "-ref", cameraReference, "-o",
                                         d.file("vantrel.txt")};
     },
     [](Dir) { return std::string("log file vantrel.txt: the same file as option -o"); }},
    // Names the file system takes, but not with the suffix of the file the
    // movie is written under until complete.
    {"NameTooLongForItsUnfinishedFile",
     [](Dir d) {
         return std::vector<std::string>{"-i", cameraBroken, "-ref", cameraReference, "-o", d.file(longName(250))};
     },
     [](Dir d) {
         return "option -o " + d.file(longName(250)) + ": cannot create " + d.file(longName(250))
                + ".vantrel-PID.part, the file it is written under until complete: File name too long";
     }},
    {"LaterClipNameTooLongForItsUnfinishedFile",
     [](Dir d) {
         return std::vector<std::string>{"-i", cameraBroken, "-ref", cameraReference, "-o", d.file(longName(235)),
                                         "-nfd"};
     },
     [](Dir d) {
         const std::string clip = d.file(longName(235).substr(0, 231) + "_9999.mov");
         return "option -o " + d.file(longName(235)) + " with -nfd, clip " + clip + ": cannot create " + clip
                + ".vantrel-PID.part, the file it is written under until complete: File name too long";
     }},
    // Names like the clips' that are none of theirs.
    {"NfdBesideOutputsNamedLikeClips",
     [](Dir d) {
         return std::vector<std::string>{"-i", cameraBroken, "-ref", cameraReference, "-o", d.file("o.mov"), "-nfd",
                                         "-ov", d.file("o_1.h264"), "-oa", d.file("o_01.mov")};
     },
     [](Dir) { return std::string(); }},
    // A handful of frames in noise and no picture: no recording was found.
    {"NoiseWithAacAlone",
     [](Dir d) {
         return std::vector<std::string>{"-i", noise(d), "-ref", cameraReference, "-o", d.file("o.mov"), "-single",
                                         "-aac"};
     },
     [](Dir d) { return "no sample was found in " + d.file("noise.bin"); }},
    {"CameraRecordingWithItsReference",
     [](Dir d) { return std::vector<std::string>{"-i", cameraBroken, "-ref", cameraReference, "-o", d.file("o.mov")}; },
     [](Dir) { return std::string(); }},
    withStretch("ZerosInsideAnAacRecording", "analysers/data/camera_aac", 256 << 10, {"-single", "-aac"}),
    withStretch("ZerosInsideAPcmRecording", "pcmnfd/data/camera_sowt", 1 << 20, {}),
};

// The line with the process number of an unfinished file's name as "PID".
std::string withoutProcessNumber(std::string line)
{
    const std::string mark = ".vantrel-";
    for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at + 1)) {
        const std::size_t digits = at + mark.size();
        const std::size_t end = line.find_first_not_of("0123456789", digits);
        if (end != digits && end != std::string::npos && line.compare(end, 5, ".part") == 0)
            line.replace(digits, end - digits, "PID");
    }
    return line;
}

std::vector<std::string> errorLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[ERROR] ", 0) == 0) lines.push_back(withoutProcessNumber(line.substr(8)));
    return lines;
}

}  // namespace

class RunChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RunChecks, EndWithOneErrorOrAMovieThatDecodes)
{
    ScratchDirectory dir;
    const CheckCase& c = GetParam();
    const std::vector<std::string> arguments = c.arguments(dir);
    // A failed run leaves the folder as it found it: no new output, no
    // unfinished file, and an output that was there before as it was.
    const std::string before = readFile<std::string>(dir.file("o.mov"));
    const std::set<std::string> present = namesIn(dir.path());
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    const std::string error = c.error(dir);
    if (!error.empty()) {
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(errorLines(run.output), std::vector<std::string>{error}) << run.output;
        EXPECT_EQ(readFile<std::string>(dir.file("o.mov")), before);
        EXPECT_EQ(namesIn(dir.path()), present);
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(errorLines(run.output).empty()) << run.output;
    EXPECT_EQ(decodeErrors(dir.file("o.mov")), "");
}

INSTANTIATE_TEST_SUITE_P(CommandLines, RunChecks, ::testing::ValuesIn(checkCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct CutReference {
    const char* name;
    std::string broken;
    std::string reference;
    std::uint64_t cutAt;
    // Part of an ERROR line the run must give; empty when it may also write
    // a movie the decoder reads.
    const char* error;
};

void PrintTo(const CutReference& c, std::ostream* out)
{
    *out << c.name;
}

// Cut inside the moov (camera_aac's runs from 28189 to 30318): from its
// header alone through the sample descriptions to the last tables.
const CutReference cutReferences[] = {
    {"CameraMoovHeaderAlone", cameraBroken, cameraReference, 28200, ""},
    {"CameraInTheVideoTrackHead", cameraBroken, cameraReference, 28400, ""},
    {"CameraInTheVideoSampleEntry", cameraBroken, cameraReference, 28700, "no H.264 parameter sets (avcC)"},
    {"CameraInTheAvcConfiguration", cameraBroken, cameraReference, 28764, "no H.264 parameter sets (avcC)"},
    {"CameraInTheVideoTables", cameraBroken, cameraReference, 29000, ""},
    {"CameraInTheAudioTrack", cameraBroken, cameraReference, 29500, ""},
    {"CameraInTheLastTables", cameraBroken, cameraReference, 30300, ""},
    {"HevcInTheAudioSampleEntry", testdata::fixture("hevc_aac", "broken"), testdata::fixture("hevc_aac", "ref"),
     43440, "no AAC decoder configuration (esds)"},
    {"H264InTheAvcConfiguration", testdata::fixture("h264_bframes_twos", "broken"),
     testdata::fixture("h264_bframes_twos", "ref"), 120694, "no H.264 parameter sets (avcC)"},
};

}  // namespace

class CutReferences : public ::testing::TestWithParam<CutReference> {};

// A damaged reference gives either a movie a player opens or an ERROR and
// exit code 1, never a movie that cannot be opened.
TEST_P(CutReferences, GiveAPlayableMovieOrAnError)
{
    ScratchDirectory dir;
    const CutReference& c = GetParam();
    std::string bytes = readFile<std::string>(c.reference);
    ASSERT_GT(bytes.size(), c.cutAt);
    bytes.resize(c.cutAt);
    std::ofstream(dir.file("cut.mov"), std::ios::binary) << bytes;
    const VantrelResult run = runVantrel({"-i", c.broken, "-ref", dir.file("cut.mov"), "-o", dir.file("o.mov")});
    if (run.exitCode != 0 || *c.error) {
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::vector<std::string> errors = errorLines(run.output);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
            return line.find(*c.error ? c.error : "") != std::string::npos;
        })) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("o.mov")));
        return;
    }
    const std::string movie = dir.file("o.mov");
    const ffprobe::Probe probed = ffprobe::probe(movie);
    EXPECT_TRUE(probed.clean()) << probed.errors;
    const ProgramResult decoded =
        runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-frames:v", "1", "-f", "null", "-"});
    EXPECT_EQ(decoded.output + decoded.errors, "");
}

INSTANTIATE_TEST_SUITE_P(InsideTheMoov, CutReferences, ::testing::ValuesIn(cutReferences),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that finds nothing names, right after its ERROR line, the options
// that fit the reference's layout when the reference shows it: pictures of
// one slice each want "-single", AAC between them "-aac" as well; another
// codec's reference gets no advice.
TEST(NothingFound, AdviceFollowsTheReferencesLayout)
{
    const std::string error = "[ERROR] no sample was found in ";
    const struct {
        std::string fixture;
        std::string reference;
        std::string notice;
    } cases[] = {
        {"h264_nobframes_aac", "h264_nobframes_aac",
         "[NOTICE] the reference's pictures are one H.264 slice each with AAC audio between them: options \"-single "
         "-aac\" fit such recordings"},
        {"h264_nobframes_sowt", "h264_nobframes_sowt",
         "[NOTICE] the reference's pictures are one H.264 slice each: option \"-single\" fits such recordings"},
        {"h264_nobframes_aac", "prores422hq_twos", ""},
    };
    for (const auto& c : cases) {
        ScratchDirectory dir;
        const std::string input = testdata::fixture(c.fixture, "broken");
        const VantrelResult run = runVantrel(
            {"-i", input, "-ref", testdata::fixture(c.reference, "ref"), "-o", dir.file("o.mov")}, dir.path().string());
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::size_t at = run.output.find(error + input + "\n");
        ASSERT_NE(at, std::string::npos) << run.output;
        const std::string next = run.output.substr(run.output.find('\n', at) + 1);
        EXPECT_EQ(next.substr(0, next.find('\n')), c.notice) << c.fixture << " with " << c.reference;
    }
}
