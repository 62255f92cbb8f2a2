/*
 * Keeps temporary and final names in a fixed static table, so that a signal handler can print them
 * with write alone. A slot is filled first and then published through its atomic flag; the handler
 * skips slots whose flag is clear. After its lines the handler lets the signal itself end the
 * process.
 */
#include "core/unfinished_files.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t slotCount = 8;
constexpr std::size_t nameCapacity = 4096;

struct Slot {
    // Set only once both names are in place; cleared before they change.
    std::atomic<bool> used{false};
    char temporary[nameCapacity];
    char name[nameCapacity];
};

Slot slots[slotCount];

bool copyName(char (&to)[nameCapacity], const std::string& from)
{
    if (from.size() >= nameCapacity) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// write(2) alone: the handler may run while any other code is interrupted.
void say(const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

void sayNumber(int number)
{
    char digits[16];
    std::size_t at = sizeof digits;
    digits[--at] = '\0';
    // Digits are filled from the end backwards: 15 puts '5' and then '1' before the terminator,
    // and the text starts at the '1'. A negative number prints as 0.
    unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && at > 0);
    say(digits + at);
}

void onStopSignal(int signalNumber)
{
    say("\n[ERROR] stopped by signal ");
    sayNumber(signalNumber);
    say("\n");
    for (Slot& slot : slots) {
        if (!slot.used.load(std::memory_order_acquire)) continue;
        say("[ERROR] ");
        say(slot.name);
        say(" was not written; the unfinished file is left as ");
        say(slot.temporary);
        say("\n");
    }
    // The signal is blocked while its handler runs, so the raised one stays pending and takes the
    // default action on return; with the handler still installed it would only run again.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

int addUnfinishedFile(const std::string& temporary, const std::string& name)
{
    for (std::size_t i = 0; i < slotCount; ++i) {
        Slot& slot = slots[i];
        if (slot.used.load(std::memory_order_acquire)) continue;
        // A name of 4096 bytes or more gives -1 too; the slot stays free, its flag not being set
        // yet.
        if (!copyName(slot.temporary, temporary) || !copyName(slot.name, name)) return -1;
        slot.used.store(true, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void forgetUnfinishedFile(int slot)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= slotCount) return;
    slots[slot].used.store(false, std::memory_order_release);
}

void installStopSignalHandler()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A second stop signal waits instead of interrupting the handler in the same thread.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signalNumber, &action, nullptr);
}
