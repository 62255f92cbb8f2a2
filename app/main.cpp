#include "app/Vantrel.h"
#include "core/unfinished_files.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    installStopSignalHandler();
    // Every expected failure is an exit code; this only keeps an unexpected
    // one (such as memory exhaustion) from aborting the process.
    try {
        Vantrel vantrel;
        return vantrel.run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "vantrel: " << error.what() << std::endl;
        return 1;
    }
}
