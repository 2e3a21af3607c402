#pragma once
// Export of an article into a folder of its own: one page (the HTML page of the preview, or
// Markdown) with the article's web images copied beside it and addressed by their bare
// names, so the folder can go anywhere. The command-line tool and the window both use it.
#include <optional>
#include <string>
#include <string_view>

#include "projects/projects.h"

namespace kelpics {

enum class TExportFormat {
    Html,      // index.html: the article in its layout inside the preview's page
    Markdown,  // index.md: CommonMark with Markdown images (render/markdown.h)
};

// "html" or "markdown"; none for any other name.
std::optional<TExportFormat> ExportFormatByName(std::string_view name);
// "index.html" or "index.md".
std::string ExportFileName(TExportFormat format);

// Writes the article into `dir` (made when missing) and gives the path of the page written.
// Throws kelpics::Exception ("Cannot create directory ...", "Cannot create file ...") when a
// folder or a file cannot be written.
std::string ExportArticle(TKelPicsProject& project, const std::string& dir, TExportFormat format);

}  // namespace kelpics
