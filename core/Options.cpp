/*
 * Keeps option records in a map by name, beside a vector that holds the order of registration. An
 * option must be registered before set() can find it; set() converts the text once and stores both
 * forms, and the typed readers return the converted field without parsing again. Readers with a
 * default go through findGiven(), so a registered option that was not given counts as absent.
 */
#include "core/Options.h"

#include "core/string_cast.h"

#include <algorithm>
#include <utility>

void Options::addFlag(const std::string& group, const std::string& name, const std::string& help)
{
    Option option;
    option.kind = Flag;
    option.name = name;
    option.help = help;
    option.group = group;
    registerOption(std::move(option));
}

void Options::addOption(const std::string& group, const std::string& name, const std::string& param,
                        const std::string& help, uint32_t kind)
{
    Option option;
    option.kind = kind;
    option.name = name;
    option.help = help;
    option.param = param;
    option.group = group;
    registerOption(std::move(option));
}

void Options::registerOption(Option option)
{
    // A second registration replaces the record but keeps the first place,
    // so the echo and the help never show a name twice.
    if (std::find(names.begin(), names.end(), option.name) == names.end())
        names.push_back(option.name);
    std::string name = option.name;
    // Replaces the whole record, so an earlier value and its given mark are lost when a name is
    // registered again.
    options[name] = std::move(option);
}

const Options::Option* Options::find(const std::string& name) const
{
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
}

const Options::Option* Options::findGiven(const std::string& name) const
{
    const Option* option = find(name);
    return option && option->given ? option : nullptr;
}

bool Options::isSet(const std::string& name) const
{
    return findGiven(name) != nullptr;
}

// Unlike getString(), this does not ask whether the option was given: a flag set to false still
// returns the text it was set with.
std::string Options::getValue(const std::string& name) const
{
    const Option* option = find(name);
    return option ? option->value : std::string();
}

std::string Options::getString(const std::string& name, const std::string& defaultValue) const
{
    const Option* option = findGiven(name);
    return option ? option->value : defaultValue;
}

// convertParameter() fills intValue for the Int kind alone; a given option of another kind does
// not fall back to the default.
int32_t Options::getInt(const std::string& name, int32_t defaultValue) const
{
    const Option* option = findGiven(name);
    return option ? option->intValue : defaultValue;
}

int64_t Options::getInt64(const std::string& name, int64_t defaultValue) const
{
    const Option* option = findGiven(name);
    return option ? option->int64Value : defaultValue;
}

float Options::getFloat(const std::string& name, float defaultValue) const
{
    const Option* option = findGiven(name);
    return option ? option->floatValue : defaultValue;
}

void Options::convertParameter(Option& option, const std::string& text)
{
    switch (option.kind) {
    case Int:
        option.intValue = string_cast<int>(text);
        break;
    case Float:
        option.floatValue = string_cast<float>(text);
        break;
    case Int64:
        option.int64Value = string_cast<long long>(text);
        break;
    default:
        break;
    }
}

bool Options::set(const std::string& name, const std::string& value)
{
    auto it = options.find(name);
    if (it == options.end())
        return false;
    // Works on a copy, so a failed conversion returns false with the stored record unchanged.
    Option updated = it->second;
    try {
        // A flag's value decides whether it counts as given, so a false value switches it off
        // again.
        if (updated.kind == Flag)
            updated.given = string_cast<bool>(value);
        else
            convertParameter(updated, value);
    } catch (const std::runtime_error&) {
        return false;
    }
    updated.value = value;
    if (updated.kind != Flag)
        updated.given = true;
    it->second = std::move(updated);
    return true;
}
