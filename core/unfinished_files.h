#pragma once
// Outputs being written under a temporary name, and the handler of the stop
// signals (SIGINT, SIGTERM, SIGHUP) that ends the run at once and tells where
// each unfinished file was left. The handler only reads this table and
// writes; nothing in it may allocate or lock.

#include <string>

// Remembers that `temporary` is being written for `name`; the slot to forget
// it by, -1 when the table is full (the file is then not told of).
int addUnfinishedFile(const std::string& temporary, const std::string& name);
void forgetUnfinishedFile(int slot);

// The handler ends the process by the signal itself, after one ERROR line
// for the signal and one for each unfinished file.
void installStopSignalHandler();
