#pragma once
// The files a run must never write: the input and the reference. Every
// output (movie clips, raw streams, the log file) is checked here before it
// is created, since creating it truncates whatever the name reaches.

#include <cstdint>
#include <string>
#include <vector>

class ProtectedFiles {
public:
    // Remembers the file's identity as it is now; an empty name is ignored.
    void add(const std::string& path);
    // False, with an ERROR line, when creating `path` would truncate a
    // protected file: the same name, or the same device and inode (a hard
    // link, or a symbolic link to it).
    bool mayWrite(const std::string& path) const;
    // Whether two names reach one file (by the rules of mayWrite).
    static bool sameFile(const std::string& first, const std::string& second);

private:
    struct Identity {
        std::string path;
        std::string canonicalName;
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    static Identity identify(const std::string& path);
    static bool same(const Identity& output, const Identity& protectedFile);

    std::vector<Identity> m_files;
};
