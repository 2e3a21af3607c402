#pragma once
// The root of the page builders: something that turns its input into one page of HTML.
#include <string>

namespace kelpics {

class TPageBuilder {
public:
    virtual ~TPageBuilder() = default;
    // The page as text. Throws kelpics::Exception when the page cannot be built.
    virtual std::string BuildPage() = 0;
};

}  // namespace kelpics
