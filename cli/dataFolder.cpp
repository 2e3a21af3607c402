/*
 * A TSession takes the data folder's lock as its access asks, then loads the settings and the
 * project list. OpenArticle finds a listed project by its file or folder, opens it, and lets it
 * write files only while the lock is held. SaveAll writes the project, then the list, then the
 * settings.
 */
#include "cli/dataFolder.h"

#include <filesystem>
#include <system_error>

#include "cli/cliArgs.h"
#include "platform/errors.h"
#include "platform/folders.h"

namespace kelpics::cli {

TSession::TSession(const std::string& dataFolder, TDataAccess access) : settings(dataFolder), list(dataFolder) {
    const bool writes = access == TDataAccess::Writes;
    const bool refreshes = access == TDataAccess::Refreshes;
    if (writes) lock.Acquire(dataFolder, "kelpics");
    // A refreshing command accepts a lock it cannot get: the failure is swallowed and the command
    // goes on reading.
    if (refreshes && !writes) {
        try {
            lock.Acquire(dataFolder, "kelpics");
        } catch (const Exception&) {
            // Held by the window or another command: read only.
        }
    }
    settings.Load();
    // A first run proposes the desktop's proxy, as the window does on its first start.
    if (settings.IsInitial()) settings.Proxy().DetectSystemProxy();
    list.Load();
}

TKelPicsProject& TSession::OpenArticle(const std::string& name) {
    namespace fs = std::filesystem;
    std::string file = name;
    if (folders::DirectoryExists(name)) file = folders::IncludeTrailingSeparator(name) + "index.xml";
    TKelPicsProject* project = list.Find(file);
    // When Find misses on the exact text, a listed path that names the same file on disk still
    // matches. The error_code overload returns false for a missing file instead of throwing.
    for (int i = 0; !project && i < list.Count(); ++i) {
        std::error_code ec;
        if (fs::equivalent(file, list[i]->ProjectFile(), ec)) project = list[i];
    }
    if (!project) throw Exception("Cannot open requested article.");
    project = list.OpenProject(project->ProjectFile());
    project->SetMayWriteFiles(lock.Held());
    BindOpenedRecord(project->Settings(), settings);
    return *project;
}

TPublisherInfo& TSession::ProfileById(const std::string& text) {
    TPublisherInfo* profile = settings.Publishers().FindById(ParseNumber("profile id", text));
    if (!profile) throw Exception("There is no site profile with the id " + text);
    return *profile;
}

void TSession::SaveAll(TKelPicsProject& project) {
    project.Save();
    list.Save();
    settings.SetLastProject(project.ProjectFile());
    settings.Save();
}

}  // namespace kelpics::cli
