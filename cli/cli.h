#pragma once
// The command-line tool "kelpics": the article workflow without a window (list, new,
// add-screen, mark, scan, show, preview, export, profiles, profile-add, categories, publish).
// Every command goes through the same classes as the editor. RunCli reads the command line by
// the table of cliArgs.h (each row a command: its handler, whether it writes the data folder,
// its help and options), opens the data folder as the row says (dataFolder.h) and runs the
// command's handler (commands.h), which runs the steps the window would run and prints.
#include <iosfwd>
#include <string>
#include <vector>

namespace kelpics {

// Exit statuses of the tool.
inline constexpr int kCliOk = 0;
inline constexpr int kCliFailed = 1;            // the operation failed; the reason is on `err`
inline constexpr int kCliUsage = 2;             // wrong usage
inline constexpr int kCliFoundPrivateData = 3;  // scan: something private was found

// Runs one command line (without the program name). `in` gives the password for
// --password-stdin; results go to `out`, progress lines and errors to `err`.
int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kelpics
