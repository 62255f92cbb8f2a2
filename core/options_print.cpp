/*
 * Prints the options to standard output in two forms: those given, with their values, and the help
 * text. Both walk `names`, which fixes the order, and look each option up by name, skipping it
 * when the lookup yields null.
 */
#include "core/Options.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace {

const char* const hiddenGroup = "hidden";

std::string echoValue(const Options::Option& option)
{
    std::ostringstream text;
    switch (option.kind) {
    case Options::Flag:
        text << "enabled";
        break;
    case Options::Int:
        text << option.intValue;
        break;
    case Options::Int64:
        text << option.int64Value;
        break;
    case Options::Float:
        text << option.floatValue;
        break;
    default:
        // The remaining kinds echo the parameter text that parse stored, not a converted value.
        text << option.value;
        break;
    }
    return text.str();
}

std::string helpLine(const Options::Option& option)
{
    std::ostringstream line;
    line << "  -" << std::setw(7) << option.name;
    if (option.kind == Options::Flag)
        line << std::string(13, ' ');
    else
        line << std::setw(13) << ("[" + option.param + "]");
    line << " - " << option.help;
    return line.str();
}

}

void Options::printSet() const
{
    for (const std::string& name : names) {
        const Option* option = findGiven(name);
        if (option)
            std::cout << name << " : " << echoValue(*option) << std::endl;
    }
}

void Options::printHelp() const
{
    std::string group;
    for (const std::string& name : names) {
        const Option* option = find(name);
        if (!option || option->group == hiddenGroup)
            continue;
        // A heading is printed when the group differs from that of the last option shown, so
        // options of one group must be neighbours in `names` or the heading appears again.
        if (option->group != group) {
            group = option->group;
            std::cout << std::endl << group << std::endl;
        }
        std::cout << helpLine(*option) << std::endl;
    }
}
