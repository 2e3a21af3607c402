#pragma once
// Runs the built "kelpics" executable (found beside the test program) with arguments and a
// standard input, and gives its exit status, standard output and standard error.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace kelpics::testutil {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The tool beside this test program, or empty text when it was not built.
inline std::string KelpicsBinary() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto tool = self.parent_path() / "kelpics";
    return std::filesystem::exists(tool) ? tool.string() : std::string();
}

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline CliResult RunKelpics(const std::vector<std::string>& args, const std::string& input = {}) {
    TempDir io;
    WriteFile(io / "in", input);
    std::string command = ShellQuote(KelpicsBinary());
    for (const auto& a : args) command += " " + ShellQuote(a);
    command += " <" + ShellQuote(io / "in") + " >" + ShellQuote(io / "out") + " 2>" + ShellQuote(io / "err");
    CliResult r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(io / "out");
    r.err = ReadFile(io / "err");
    return r;
}

}  // namespace kelpics::testutil

#define REQUIRE_KELPICS_BINARY()                                                             \
    do {                                                                                     \
        if (kelpics::testutil::KelpicsBinary().empty()) GTEST_SKIP() << "kelpics not built"; \
    } while (0)
