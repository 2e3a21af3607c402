#pragma once
// The tool's commands as one table, and the reading of a command line by it: each row gives a
// command's name, its handler (commands.h), what it does with the data folder (reads, refreshes
// or writes: dataFolder.h), its help and the options it takes. Nothing else lists the commands.
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/dataFolder.h"

namespace kelpics::cli {

// Wrong usage: the message and the command whose usage is shown.
struct UsageError {
    std::string message;
};

struct TArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> options;

    bool Has(const std::string& name) const { return options.count(name) > 0; }
    std::optional<std::string> Value(const std::string& name) const {
        auto it = options.find(name);
        if (it == options.end() || it->second.empty()) return std::nullopt;
        return it->second.back();
    }
    std::vector<std::string> Values(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? std::vector<std::string>{} : it->second;
    }
};

// A command: reads its arguments, runs on the opened data folder and prints; gives the exit
// status (kCliOk, kCliFailed, ...). `in` is standard input, `out` the results, `err` progress
// lines and errors.
using TCommandHandler = int (*)(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);

struct TCommandInfo {
    const char* name;
    TCommandHandler handler;
    TDataAccess access;  // what the command does with the data folder
    const char* synopsis;
    const char* description;
    const char* example;
    int minArgs;
    int maxArgs;
    std::set<std::string> valueOptions;  // options that take a value
    std::set<std::string> flagOptions;   // options without a value
};

// The table of the commands, in the order the help lists them.
const std::vector<TCommandInfo>& Commands();
// The command of that name, or nullptr.
const TCommandInfo* FindCommand(const std::string& name);
void PrintMainHelp(std::ostream& out);
void PrintCommandHelp(const TCommandInfo& c, std::ostream& out);
// The options and positional arguments of one command line (after the command's name). Throws
// UsageError for an unknown option, an option without its value, or too few or too many
// positional arguments.
TArgs ParseArgs(const TCommandInfo& command, const std::vector<std::string>& args);
// A whole number, else UsageError naming the option.
int ParseNumber(const std::string& option, const std::string& text);
// The first line of standard input, without its line end, kept otherwise as typed.
std::string ReadPassword(std::istream& in);

}  // namespace kelpics::cli
