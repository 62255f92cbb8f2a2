#pragma once
// Small in-memory movies for the container library's tests, written to a
// temporary file and opened with QTOpen.

#include "atom_bytes.h"

#include "qt/dump.h"
#include "qt/read.h"
#include "qt/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace qttest {

// A file in the test's temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes)
    {
        static int counter = 0;
        m_path = testing::TempDir() + "qt_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".mov";
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

struct QTFileCloser {
    void operator()(QTFile* file) const { QTClose(file); }
};
using QTFilePtr = std::unique_ptr<QTFile, QTFileCloser>;

// Opens and walks the bytes; what the walk printed is discarded unless asked for.
inline QTFilePtr openBytes(const Bytes& bytes, std::string* printed = nullptr, std::uint32_t dumpMask = 0)
{
    TempFile file(bytes);
    testing::internal::CaptureStdout();
    QTFilePtr opened(QTOpen(file.path(), dumpMask, true));
    std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return opened;
}

// What the "dump" action prints for the bytes: the walk with dump mask 1,
// then the summary.
inline std::string dumpOfFile(const std::string& path)
{
    testing::internal::CaptureStdout();
    QTFile* file = QTOpen(path, QT_DUMP_HEADERS, true);
    QTDump(file);
    QTClose(file);
    return testing::internal::GetCapturedStdout();
}

}  // namespace qttest
