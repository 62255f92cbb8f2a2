#pragma once
// Work on other threads that reads a reader's window in place instead of
// copying it. The reader tells it before any byte the window held may be
// read over again, and when the window goes; by the time the call returns,
// the borrower reads none of those bytes any more.

class ScanBuffer;

class WindowBorrower {
public:
    virtual ~WindowBorrower() = default;
    // The window's held bytes may change after this call: stop reading them.
    virtual void windowChanging() = 0;
    // The reader is going: it lends nothing more.
    virtual void lenderGone(const ScanBuffer& lender) = 0;
};
