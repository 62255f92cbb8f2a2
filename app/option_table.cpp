/*
 * Keeps the tool's options as rows of plain data and feeds them to the Options registry in one
 * pass. The kind in each row decides which registry call it takes. Other code looks options up by
 * the same name strings, so a name changed here must change there too.
 */
#include "app/option_table.h"

namespace {

// The rows are filled by position, so the fields must keep this order. They hold pointers to
// string literals, which last for the whole program.
struct OptionRow {
    const char* group;
    // Written without the dash; isSet("qtrc") and the range table of the run checks use this
    // spelling.
    const char* name;
    // Flag marks an option without a value; Text, Int and Float options take one.
    Options::Kind kind;
    // Placeholder for the value in the help. Flag rows leave it empty, and it is not passed on for
    // them.
    const char* param;
    // May be empty, as in some hidden rows.
    const char* help;
};

// Rows name their group through these constants, so that all rows of a group carry exactly the
// same text.
const char* const general = "general parameters";
const char* const video = "video parameters";
const char* const audio = "audio parameters";
const char* const hidden = "hidden";

// One row per option; the row order is the order of the help and of the echo.
const OptionRow optionTable[] = {
    {general, "i", Options::Text, "inputfile", "set input file (broken.mp4)"},
    {general, "ref", Options::Text, "inputfile", "set reference file (working.mp4)"},
    {general, "o", Options::Text, "outputfile", "set output file (repaired.mp4)"},
    {general, "refprio", Options::Flag, "", "give reffile codec info highest priority (ignore input file codec info)"},
    {general, "ov", Options::Text, "outputfile", "set raw video output file"},
    {general, "oa", Options::Text, "outputfile", "set raw audio output file"},
    {general, "nfd", Options::Flag, "", "activate new clip detection"},
    {general, "v", Options::Int, "number", "set verbose level (0-10)"},
    {general, "log", Options::Flag, "", "create log file"},
    {general, "entropy", Options::Int, "number", "calculate entropy (parameter in kB)"},
    {general, "start", Options::Int, "number", "start at file offset (parameter in percent)"},
    {general, "stop", Options::Int, "number", "stop at file offset (parameter in percent)"},
    {general, "save", Options::Int, "number", "save only portion of movie (parameter in percent)"},
    {general, "verify", Options::Flag, "", "verify sample offsets against reffile"},
    {general, "atomdump", Options::Flag, "", "dump atoms and ftyps while scanning"},
    {general, "qtrc", Options::Flag, "", "reconstruct by QT atoms"},
    {video, "vf", Options::Text, "codec", "set video codec (e.g. 'icod', 'MPG2')"},
    {video, "fps", Options::Float, "number", "set frames per second (e.g. 24)"},
    {video, "fw", Options::Int, "width", "set frame width (e.g. 1920)"},
    {video, "fh", Options::Int, "height", "set frame height (e.g. 1080)"},
    {video, "single", Options::Flag, "", "enable checks for single NAL packets (allow single NAL packet per chunk)"},
    {video, "strictfnc", Options::Flag, "",
     "enable strict frame number checking (gives better results if frame chain complete/not corrupted)"},
    {video, "noctts", Options::Flag, "", "disable composition offset table (ctts)"},
    {audio, "af", Options::Text, "codec", "set audio codec (e.g. 'twos' or 'sowt')"},
    {audio, "at", Options::Int, "audiotracks", "set audio tracks (e.g. 1)"},
    {audio, "ar", Options::Int, "samplerate", "set audio sample rate (e.g. 48000)"},
    {audio, "ac", Options::Int, "channels", "set audio channels (e.g. 2)"},
    {audio, "ab", Options::Int, "bits", "set audio sample bits (e.g. 16)"},
    {audio, "pcm", Options::Flag, "", "activate PCM filter"},
    {audio, "pcmcut", Options::Int, "samples", "remove specified number of samples at detected chunks"},
    {audio, "aac", Options::Flag, "", "activate AAC filter"},
    {hidden, "dump", Options::Flag, "", "dump QT container"},
    {hidden, "sim", Options::Flag, "", "simulate successful scan by importing reffile samples into output file"},
    {hidden, "test", Options::Flag, "", ""},
    {hidden, "check", Options::Flag, "", ""},
    {hidden, "dump4", Options::Flag, "", ""},
    {hidden, "dumpqt", Options::Flag, "", ""},
};

}

// Call it before options are looked up by name.
void registerOptionTable(Options& options)
{
    // Registration follows the table from top to bottom, so moving a row moves its option.
    for (const OptionRow& row : optionTable) {
        // The "pcm" row goes to addFlag() with group, name and help; the "fps" row goes to
        // addOption(), which also gets "number" and Options::Float.
        if (row.kind == Options::Flag)
            options.addFlag(row.group, row.name, row.help);
        else
            options.addOption(row.group, row.name, row.param, row.help, row.kind);
    }
}
