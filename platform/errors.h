#pragma once
// The general error type: a failure the user must see, carrying its message text.
#include <stdexcept>
#include <string>

namespace kelpics {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A programming error: a broken precondition, reported with the source unit's name.
class EAssertionFailed : public std::logic_error {
public:
    EAssertionFailed(const std::string& message, const std::string& unit)
        : std::logic_error(message + " (" + unit + ")"), unit_(unit) {}
    const std::string& Unit() const { return unit_; }

private:
    std::string unit_;
};

// Fills the single "%s" slot of a message template.
std::string FormatMessage(const std::string& templ, const std::string& arg);

}  // namespace kelpics
