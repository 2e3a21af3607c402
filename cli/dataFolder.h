#pragma once
// The tool's data folder: its settings and project list, read for a command, and the lock a
// command holds while it may write them (what a command does with the folder is its row in the
// table of cliArgs.h).
#include <string>

#include "platform/dataLock.h"
#include "projects/projects.h"
#include "settings/publisherInfo.h"
#include "settings/settings.h"

namespace kelpics::cli {

// What a command does with the data folder.
enum class TDataAccess {
    Reads,      // reads only; never takes the lock
    Refreshes,  // writes the article's web images and project file when it gets the lock
    Writes,     // holds the lock from before its first read to after its last write
};

class TSession {
public:
    // A command that writes holds the data folder's lock from before its first read to after
    // its last write, so two programs never lose each other's changes.
    // A command that refreshes (an export, the preview) writes the article's web images and
    // project file only when it gets the lock; without it, it reads only.
    TSession(const std::string& dataFolder, TDataAccess access);

    // Held by a command that writes, and by a refreshing one that got it.
    TDataFolderLock lock;
    TKelPicsSettings settings;
    TKelPicsProjectList list;

    // The listed project named by its project file or its folder, opened and bound to its site
    // profile and layout as the window opens an article.
    TKelPicsProject& OpenArticle(const std::string& name);

    TPublisherInfo& ProfileById(const std::string& text);

    // What the editor saves after storing a screen: the project, the list and the settings.
    void SaveAll(TKelPicsProject& project);
};

}  // namespace kelpics::cli
