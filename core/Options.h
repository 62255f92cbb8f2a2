#pragma once
// The command-line option registry: options in registration order, the
// parser of the program arguments, the echo of the given options, the help
// section of the usage text and typed readers with caller defaults.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Options {
public:
    enum Kind : uint32_t { Flag = 0, Text = 1, Int = 2, Float = 3, Int64 = 4 };

    struct Option {
        uint32_t kind = Flag;
        std::string name;
        std::string value;
        std::string help;
        std::string param;
        std::string group;
        int32_t intValue = 0;
        int64_t int64Value = 0;
        float floatValue = 0.0f;
        bool given = false;
    };

    Options() = default;

    void addFlag(const std::string& group, const std::string& name, const std::string& help);
    void addOption(const std::string& group, const std::string& name, const std::string& param,
                   const std::string& help, uint32_t kind);

    bool parse(int argc, const char* const* argv);
    void printSet() const;
    void printHelp() const;

    bool isSet(const std::string& name) const;
    std::string getValue(const std::string& name) const;
    std::string getString(const std::string& name, const std::string& defaultValue) const;
    int32_t getInt(const std::string& name, int32_t defaultValue) const;
    int64_t getInt64(const std::string& name, int64_t defaultValue) const;
    float getFloat(const std::string& name, float defaultValue) const;

    bool set(const std::string& name, const std::string& value);
    uint32_t count() const { return givenCount; }

private:
    void registerOption(Option option);
    // Fills the converted value of a parameter option; throws "bad cast".
    static void convertParameter(Option& option, const std::string& text);
    const Option* find(const std::string& name) const;
    const Option* findGiven(const std::string& name) const;

    std::vector<std::string> names;
    std::map<std::string, Option> options;
    uint32_t givenCount = 0;
};
