/*
 * Holds the table of commands, looks up a row by name, prints the help and checks a command line
 * against one row. Commands() builds the table once and hands out a reference to it. FindCommand
 * and the help printers read only that table. ParseArgs splits arguments into options and
 * positionals by the row's two option sets, then checks the positional count against minArgs and
 * maxArgs. It reports wrong usage by throwing UsageError. ParseNumber and ReadPassword turn option
 * text and standard input into values for the handlers.
 */
#include "cli/cliArgs.h"

#include <istream>
#include <ostream>

#include "cli/commands.h"

namespace kelpics::cli {

// A function-local static is built on the first call only, and C++ makes that start-up safe across
// threads. Each row's fields run in the order of TCommandInfo: name, handler, access, synopsis,
// description, example, minArgs, maxArgs, value options, flag options. For example, "scan" allows
// 1 to 2 positionals (PROJECT [N]), takes no value options and takes "--redact" as a flag. An
// option missing from a row's two sets is refused for that command even if another command takes
// it.
const std::vector<TCommandInfo>& Commands() {
    static const std::vector<TCommandInfo> commands = {
        {"list",
         CmdList,
         TDataAccess::Reads,
         "list",
         "The project list, most recent first: project file, title, screen count, published address.",
         "kelpics list",
         0,
         0,
         {},
         {}},
        {"new",
         CmdNew,
         TDataAccess::Writes,
         "new TITLE [--profile ID] [--layout ID]",
         "Makes a new article with the title, the site profile (the current one by default) and the layout\n"
         "(the profile's default layout by default, see `kelpics layouts`), saves it and prints its project\n"
         "file.",
         "kelpics new \"How to crop a picture\" --layout article-left",
         1,
         1,
         {"--profile", "--layout"},
         {}},
        {"add-screen",
         CmdAddScreen,
         TDataAccess::Writes,
         "add-screen PROJECT IMAGE [--caption TEXT] [--annotation TEXT | --annotation-file FILE] [--width W]",
         "Appends a screen with the image (JPEG, GIF, PNG or BMP) and stores it as the editor does: the\n"
         "full-size .bmp, the display size (the fit size for the profile's max width and 800, or W wide\n"
         "with the aspect kept), the web image as the smallest of JPEG, GIF and PNG. Prints the screen\n"
         "number, the display size and the web image's name.",
         "kelpics add-screen ~/.local/share/KelPics/Project1 shot.png --caption \"Open the menu\"",
         2,
         2,
         {"--caption", "--annotation", "--annotation-file", "--width"},
         {}},
        {"mark",
         CmdMark,
         TDataAccess::Writes,
         "mark PROJECT N [--clear] [--place X,Y]... [--box X,Y,W,H]... [--arrow X1,Y1,X2,Y2]...\n"
         "            [--note X,Y,TEXT]... [--redact X,Y,W,H]... [--colour NAME] [--redact-style STYLE]",
         "Marks screen N in pixels of its full-size picture: numbered place marks (at most 9, numbered in\n"
         "order), boxes, arrows from (X1,Y1) to (X2,Y2), notes whose label starts at X,Y, and redaction\n"
         "areas (covered in every published and exported image; nothing beneath them reaches it).\n"
         "--clear removes the screen's marks first; --colour (red, yellow, green, blue, black, white)\n"
         "colours the boxes, arrows and notes (red without it) and the redaction areas (black without\n"
         "it); --redact-style solid (the default: filled with their colour) or pixelate (blocks coloured\n"
         "from the picture round the area). Makes the web image again and prints the screen's marks.",
         "kelpics mark ~/.local/share/KelPics/Project1 2 --place 120,48 --redact 300,10,160,20",
         2,
         2,
         {"--place", "--box", "--arrow", "--note", "--redact", "--colour", "--redact-style"},
         {"--clear"}},
        {"scan",
         CmdScan,
         TDataAccess::Writes,
         "scan PROJECT [N] [--redact]",
         "Reads the text of every screen (or of screen N) and lists what looks private, one finding a line:\n"
         "screen, kind, place in pixels of the full-size picture (X,Y,W,H) and the text found with its\n"
         "middle masked. Findings that a redaction area covers are left out. --redact makes each finding a\n"
         "redaction area and the web images again. Exit status 0 when nothing is found, 3 when something is.",
         "kelpics scan ~/.local/share/KelPics/Project1 --redact",
         1,
         2,
         {},
         {"--redact"}},
        {"show",
         CmdShow,
         TDataAccess::Reads,
         "show PROJECT",
         "The article: title, tags, profile, layout and every screen with its marks.",
         "kelpics show ~/.local/share/KelPics/Project1/index.xml",
         1,
         1,
         {},
         {}},
        {"preview",
         CmdPreview,
         TDataAccess::Refreshes,
         "preview PROJECT [-o FILE]",
         "The editor's preview page of the article, to FILE or standard output.",
         "kelpics preview ~/.local/share/KelPics/Project1 -o preview.html",
         1,
         1,
         {"-o"},
         {}},
        {"export",
         CmdExport,
         TDataAccess::Refreshes,
         "export PROJECT DIR [--format html|markdown]",
         "Writes a self-contained folder: the page and the web images beside it, referenced by relative\n"
         "addresses. The page is index.html (the article in its layout inside the preview frame) or, with\n"
         "--format markdown, index.md (CommonMark for bug trackers and documentation sites: the title, a\n"
         "numbered heading for each screen, its image in Markdown's own syntax, its annotation).",
         "kelpics export ~/.local/share/KelPics/Project1 /tmp/article --format markdown",
         2,
         2,
         {"--format"},
         {}},
        {"layouts",
         CmdLayouts,
         TDataAccess::Reads,
         "layouts",
         "The article layouts: id and name, one a line; a \"*\" marks the current profile's default layout.",
         "kelpics layouts",
         0,
         0,
         {},
         {}},
        {"profiles",
         CmdProfiles,
         TDataAccess::Reads,
         "profiles",
         "The site profiles: id, kind, title, home page, end point, max width, user name; \"*\" marks the\n"
         "current one. Passwords are never shown.",
         "kelpics profiles",
         0,
         0,
         {},
         {}},
        {"profile-add",
         CmdProfileAdd,
         TDataAccess::Writes,
         "profile-add --title T --home URL [--endpoint URL] [--max-width N] [--user U] [--password-stdin]\n"
         "            [--no-save-login] [--ca-file FILE] [--app-password-stdin] [--connection automatic|rest|xmlrpc]\n"
         "            [--parallel-uploads N]",
         "Adds a WordPress blog profile as the site-profile dialog does and prints its id. The password is\n"
         "read from the first line of standard input; the application password (REST API) from the next\n"
         "one (the first without --password-stdin). --parallel-uploads: pictures uploaded at once, 1 to 4\n"
         "(default 4; 1 for blogs that refuse more).",
         "printf '%s\\n' \"$PASS\" | kelpics profile-add --title \"My blog\" --home https://blog.example.org/ "
         "--user me --password-stdin",
         0,
         0,
         {"--title", "--home", "--endpoint", "--max-width", "--user", "--ca-file", "--connection", "--parallel-uploads"},
         {"--password-stdin", "--no-save-login", "--app-password-stdin"}},
        {"categories",
         CmdCategories,
         TDataAccess::Writes,
         "categories PROFILE_ID [--user U --password-stdin]",
         "Loads the blog's categories, adds them to the profile, saves the settings and prints them.\n"
         "--user and --password-stdin give a login for a profile that keeps none.",
         "kelpics categories 2",
         1,
         1,
         {"--user"},
         {"--password-stdin"}},
        {"publish",
         CmdPublish,
         TDataAccess::Writes,
         "publish PROJECT [--profile ID] [--draft] [--new] [--category NAME]... [--tags TEXT]\n"
         "            [--user U --password-stdin] [--checked]",
         "Publishes the article as the publish form does: progress lines on standard error, the addresses\n"
         "recorded and the project saved; prints the published (or draft) address. When the article has a\n"
         "post on that WordPress blog the post is updated (its categories kept unless --category is given)\n"
         "and a second line says \"updated post ID\"; --new makes a new post instead. An article with a\n"
         "screen marked to be checked (a recorded step that may show a password field) is not published\n"
         "unless --checked says its screens were checked.",
         "kelpics publish ~/.local/share/KelPics/Project1 --draft --category Howto --tags \"gimp, crop\"",
         1,
         1,
         {"--profile", "--category", "--tags", "--user"},
         {"--draft", "--new", "--password-stdin", "--checked"}},
    };
    // The reference and any pointer into the table stay valid for the rest of the program, which
    // FindCommand relies on.
    return commands;
}

// The search is linear and the first row whose name equals the text wins, so a repeated name would
// hide every later row of that name.
const TCommandInfo* FindCommand(const std::string& name) {
    for (const auto& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

// Only the synopses are listed here; the descriptions and examples are left to the command help.
void PrintMainHelp(std::ostream& out) {
    out << "Usage: kelpics [--data-dir DIR] COMMAND [ARGS]\n\n"
           "KelPics Editor's articles from the command line. The data folder is DIR, else $KELPICS_DATA_DIR,\n"
           "else $XDG_DATA_HOME/KelPics (~/.local/share/KelPics). A PROJECT is its project file or its folder.\n"
           "Exit status: 0 done, 1 the operation failed (the reason on standard error), 2 wrong usage,\n"
           "3 scan found private data.\n\n"
           "Commands:\n";
    // The synopses of mark, profile-add and publish hold their own line breaks and indentation, so
    // they print as indented continuation lines under the command.
    for (const auto& c : Commands()) out << "  " << c.synopsis << "\n";
    out << "\nkelpics COMMAND --help explains a command with an example; kelpics --version gives the version.\n";
}

// The synopsis is prefixed with the global --data-dir option, which RunCli reads before the
// command name.
void PrintCommandHelp(const TCommandInfo& c, std::ostream& out) {
    out << "Usage: kelpics [--data-dir DIR] " << c.synopsis << "\n\n"
        << c.description << "\n\nExample:\n  " << c.example << "\n";
}

TArgs ParseArgs(const TCommandInfo& command, const std::vector<std::string>& args) {
    TArgs result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Any argument longer than one character that starts with '-' counts as an option, so a
        // lone "-" stays positional. A negative number given as a positional is taken for an
        // unknown option. After a value option it is fine, because the value is taken as it
        // stands.
        if (a.size() > 1 && a[0] == '-') {
            if (command.valueOptions.count(a)) {
                // The value is the next argument whatever it looks like, so "--caption --width"
                // makes "--width" the caption.
                if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
                // Repeated options add up in order. "--place 1,2 --place 3,4" gives Values() both
                // entries, while Value() gives only the last, "3,4".
                result.options[a].push_back(args[++i]);
            } else if (command.flagOptions.count(a)) {
                // The entry is made with an empty list, so Has() is true while Value() still gives
                // nullopt. Giving a flag twice leaves it the same.
                result.options[a];
            } else {
                // There is no "--opt=value" form and no "--" end marker. "--width=300" is an
                // unknown option, because the whole text is looked up.
                throw UsageError{"unknown option " + a};
            }
        } else {
            result.positional.push_back(a);
        }
    }
    // The counts are checked only after every option has been read, so an unknown option is
    // reported before a missing argument. For example, "scan P 2 3" reaches n = 3 > maxArgs 2 and
    // gives "too many arguments".
    const int n = static_cast<int>(result.positional.size());
    if (n < command.minArgs) throw UsageError{"missing arguments"};
    if (n > command.maxArgs) throw UsageError{"too many arguments"};
    return result;
}

// std::stoi skips leading whitespace and takes a sign. Text that is empty, not a number or out of
// int range makes it throw, and that is turned into the UsageError below.
int ParseNumber(const std::string& option, const std::string& text) {
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        // All of the text must be used. "12px" stops at used = 2 of 4 and is refused, while " 12"
        // parses with used = 3 of 3 and gives 12.
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    throw UsageError{option + " takes a whole number, not \"" + text + "\""};
}

// Each call takes the next line, so two calls in a row read a password and then an application
// password from successive lines. At end of input the result is an empty string.
std::string ReadPassword(std::istream& in) {
    std::string line;
    std::getline(in, line);
    // Only one trailing carriage return is removed, for input with CR LF line ends. Spaces and any
    // other characters are kept as part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace kelpics::cli
