#include "projects/articleExport.h"

#include "model/kelPicsImages.h"
#include "platform/atomicFile.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "render/markdown.h"
#include "render/xslPageBuilder.h"
#include "settings/publisherInfo.h"

namespace kelpics {

namespace {

void WritePage(const std::string& path, const std::string& text) {
    try {
        files::WriteOutputFile(path, text);
    } catch (const Exception&) {
        throw Exception(FormatMessage("Cannot create file \"%s\"", path));
    }
}

// Writes the screen's web image beside the page and gives its bare name; empty when the
// screen has none. An export is made to be shared: its files get the usual mode for new files
// (the user's umask), also where an earlier export left a file of the same name.
std::string CopyImage(const TKelPicsProject& project, const std::string& dir, const std::string& fileName) {
    const std::string source = ExistingScreenFile(project.Folder(), fileName);
    if (source.empty()) return {};
    const auto bytes = folders::ReadFileBytes(source);
    if (!bytes) throw Exception(FormatMessage("Cannot read file \"%s\"", source));
    std::string name = folders::ExtractFileName(fileName);
    const std::string target = dir + name;
    // Replaced in one step: the earlier export's image is there until the new one is.
    try {
        files::WriteOutputFile(target, *bytes, files::SaveOptions{.modeOfNewFile = true});
    } catch (const Exception&) {
        throw Exception(FormatMessage("Cannot create file \"%s\"", target));
    }
    // A web image the screen had in another format, left by an earlier export into this folder,
    // shows the picture as it was (maybe what a redaction area now hides): it goes. Only a
    // screen's own names (its 40-digit id) are touched.
    const std::string stem = name.substr(0, name.rfind('.'));
    if (stem.size() == 40 && stem.find_first_not_of("0123456789ABCDEF") == std::string::npos)
        DeleteOtherWebImages(dir, stem, name);
    return name;
}

std::string HtmlPage(TKelPicsProject& project, const std::string& dir) {
    TXslPreviewPageBuilder builder(project.Instruction());
    auto* profile = project.Settings().ProfileAs<TPublisherInfo>();
    if (profile && profile->Type() == kWordPressType) builder.SetLayout(project.Settings().LayoutAs<TXslLayout>());
    if (profile) builder.SetMaxWidth(profile->MaxWidth());
    builder.SetOnImageSource(
        [&](TXslInstructionPageBuilder&, const std::string& fileName) { return CopyImage(project, dir, fileName); });
    return builder.BuildPage();
}

std::string MarkdownPage(TKelPicsProject& project, const std::string& dir) {
    TMarkdownPageBuilder builder(project.Instruction());
    builder.SetOnImageSource([&](const std::string& fileName) { return CopyImage(project, dir, fileName); });
    // The web image's own size: a screen shown at another size gets its width.
    builder.SetOnImagePixels([&](const std::string& fileName) -> std::optional<TMarkdownPageBuilder::TPixels> {
        const std::string path = ExistingScreenFile(project.Folder(), fileName);
        if (path.empty()) return std::nullopt;
        try {
            const std::optional<TBitmap32> picture = LoadImageFile(path);
            if (!picture || picture->Empty()) return std::nullopt;
            return TMarkdownPageBuilder::TPixels{picture->Width(), picture->Height()};
        } catch (const Exception&) {
            return std::nullopt;
        }
    });
    return builder.BuildPage();
}

}  // namespace

std::optional<TExportFormat> ExportFormatByName(std::string_view name) {
    if (name == "html") return TExportFormat::Html;
    if (name == "markdown") return TExportFormat::Markdown;
    return std::nullopt;
}

std::string ExportFileName(TExportFormat format) { return format == TExportFormat::Markdown ? "index.md" : "index.html"; }

std::string ExportArticle(TKelPicsProject& project, const std::string& dirName, TExportFormat format) {
    const std::string dir = folders::IncludeTrailingSeparator(dirName);
    if (!folders::ForceDirectories(dir)) throw Exception(FormatMessage("Cannot create directory \"%s\"", dir));
    // What is exported is made from the captures and the marks as they are now.
    project.MakeWebImagesCurrent();
    const std::string page = format == TExportFormat::Markdown ? MarkdownPage(project, dir) : HtmlPage(project, dir);
    std::string path = dir + ExportFileName(format);
    WritePage(path, page);
    return path;
}

}  // namespace kelpics
