/*
 * Walks the command line from its second entry and stores what it finds in the matching Option. A
 * flag stands alone, while the other kinds take the next argument as their value. The first
 * problem prints one line to standard output and ends the parse with false, leaving the options
 * before it already stored.
 */
#include "core/Options.h"

#include <iostream>
#include <stdexcept>
#include <string>

namespace {

bool fail(const std::string& line)
{
    std::cout << line << std::endl;
    return false;
}

bool startsWithDash(const std::string& text)
{
    return !text.empty() && text[0] == '-';
}

}

bool Options::parse(int argc, const char* const* argv)
{
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (!startsWithDash(argument))
            return fail("ERROR : Unexpected parameter " + argument + "!");

        const std::string name = argument.substr(1);
        auto it = options.find(name);
        if (it == options.end())
            return fail("ERROR : Unknown option -" + name + "!");
        Option& option = it->second;

        if (option.kind == Flag) {
            ++givenCount;
            option.given = true;
            continue;
        }

        ++index;
        // A value that begins with a dash counts as missing, so a negative number such as -5 ends
        // the parse here.
        if (index >= argc || startsWithDash(argv[index]))
            return fail("ERROR : Option -" + name + " expects parameter!");
        const std::string parameter = argv[index];

        // Convert into a copy so that a bad parameter leaves the option as it was.
        Option updated = option;
        try {
            convertParameter(updated, parameter);
        } catch (const std::runtime_error& error) {
            return fail("ERROR : Option -" + name + " parameter in wrong format (" + error.what() + ") !");
        }
        updated.value = parameter;
        updated.given = true;
        option = std::move(updated);
        ++givenCount;
    }
    return true;
}
