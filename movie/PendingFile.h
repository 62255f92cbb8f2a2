#pragma once
// An output written under a temporary name beside the file it is for, and
// moved to its name only once complete: the name never shows a half-written
// file, and a file already there stays whole until the new one replaces it.
// An output that exists and is no regular file (a device) is written as it is.

#include <string>

class PendingFile {
public:
    explicit PendingFile(const std::string& name);
    // Removes the file when it was not moved to its name.
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& name() const { return m_name; }
    // The name to create and write the output under.
    const std::string& writingName() const { return m_writing; }
    // Creates the unfinished file and removes it again: the file system
    // takes its name (a name near the longest one it takes does not leave
    // room for the suffix). False, with an ERROR line beginning with
    // `role`, when it does not.
    bool mayBeCreated(const std::string& role) const;
    // The ERROR line of an unfinished file that could not be created.
    void tellNotCreated(const std::string& role, int error) const;
    // Moves the complete file to its name; false, with an ERROR line, when it cannot.
    bool commit();
    // Removes the unfinished file, with a WARNING when there was one.
    void discard();

private:
    void forget();

    std::string m_name;
    // The file the name reaches: a symbolic link is followed, as writing
    // through it would.
    std::string m_target;
    std::string m_writing;
    int m_slot = -1;
    bool m_done = false;
};
