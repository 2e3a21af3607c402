// Fuzz target: every reader of the program's XML files and stored credentials, fed one input.
// The input is parsed as a document and handed to each reader; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/instructions.h"
#include "projects/projects.h"
#include "platform/xml.h"
#include "settings/settings.h"
#include "settings/users.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kelpics::xml::Document doc;
    if (doc.Parse(input)) {
        const kelpics::xml::Element root = doc.Root();
        kelpics::TKelInstruction article;
        article.ReadXml(root.SelectSingle("kel_instruction"));
        article.ReadXml(root);
        kelpics::TKelPicsProject project("/nonexistent/");
        project.ReadXml(root, false);
        project.ReadXml(root, true);
        // Whatever was read writes back into a document that parses again.
        kelpics::xml::Document out;
        out.SetRoot(project.WriteXml(out));
        kelpics::xml::Document again;
        if (!again.Parse(out.ToString())) __builtin_trap();
        // The settings file likewise; one settings object (its constructor builds the layouts).
        static kelpics::TKelPicsSettings settings("/nonexistent/");
        settings.ReadXml(root);
        kelpics::xml::Document settingsOut;
        settingsOut.SetRoot(settings.WriteXml(settingsOut));
        if (!again.Parse(settingsOut.ToString())) __builtin_trap();
    }
    kelpics::TKelPicsUser user;
    user.SetEncodedText(input);
    return 0;
}
