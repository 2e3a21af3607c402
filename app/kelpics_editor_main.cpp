// The desktop editor: one main window over the user's data folder.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "editor/articlePages.h"
#include "gui/htmlView.h"
#include "gui/mainWindow.h"
#include "platform/atomicFile.h"
#include "platform/dataLock.h"
#include "platform/environment.h"
#include "platform/folders.h"

namespace {

bool HasDisplay() {
    using kelpics::environment::TVariable;
    for (const TVariable name : {TVariable::Display, TVariable::WaylandDisplay, TVariable::QtQpaPlatform})
        if (kelpics::environment::Value(name)) return true;
    return false;
}

// A termination request (the session ending, kill, Ctrl+C in a terminal) closes the window as
// the user would, so the open article is stored and the settings saved.
int quitPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(quitPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--version") {
            std::cout << "kelpics-editor " << kelpics::ProgramVersion() << "\n";
            return 0;
        }
        if (a == "--help" || a == "-h") {
            std::cout << "Usage: kelpics-editor [--version] [--help]\n\n"
                         "KelPics Editor: capture screen shots, arrange them into an article of numbered screens,\n"
                         "preview it and publish it to a WordPress blog. The articles are kept in the data folder\n"
                         "($KELPICS_DATA_DIR, else $XDG_DATA_HOME/KelPics). See kelpics-editor(1) and kelpics(1).\n";
            return 0;
        }
    }
    if (!HasDisplay()) {
        std::cerr << "kelpics-editor needs a graphical display, and none was found (DISPLAY is not set).\n"
                     "Start it from a desktop session, or without one under a virtual X server:\n"
                     "  xvfb-run -a kelpics-editor\n"
                     "The command-line tool \"kelpics\" works without a display.\n";
        return 2;
    }
    // On a Wayland desktop with XWayland the window runs as an X11 client (the web views are
    // proven there); screen shots come from the desktop portal either way. The user's own
    // choice of platform (QT_QPA_PLATFORM=wayland) stands.
    if (kelpics::environment::Value(kelpics::environment::TVariable::Display) &&
        !kelpics::environment::Raw(kelpics::environment::TVariable::QtQpaPlatform))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    kelpics::PrepareWebEngine();
    kelpics::RegisterHtmlViewSchemes();
    QApplication app(argc, argv);
    kelpics::NameApplication();

    const std::string dataFolder = kelpics::folders::DataFolder();
    kelpics::TDataFolderLock lock;
    try {
        lock.Acquire(dataFolder, "kelpics-editor", 0);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "KelPics Editor", QString::fromStdString(e.what()));
        return 1;
    }

    // What the loading of damaged files has to tell is shown once the window is there.
    QStringList notices;
    QWidget* shownOver = nullptr;
    kelpics::files::SetNoticeSink([&](const std::string& text) {
        const QString message = QString::fromStdString(text);
        if (!shownOver) {
            notices << message;
            return;
        }
        QMetaObject::invokeMethod(
            qApp, [&shownOver, message] { QMessageBox::warning(shownOver, "KelPics Editor", message); },
            Qt::QueuedConnection);
    });

    kelpics::TKelPicsSettings settings(dataFolder);
    kelpics::TKelPicsProjectList projects(dataFolder);
    try {
        settings.Load();
        projects.Load();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "KelPics Editor", QString::fromStdString(e.what()));
        return 1;
    }
    int result = 0;
    {
        kelpics::TfrmEditor window(settings, projects);
        std::unique_ptr<QSocketNotifier> terminate;
        if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            terminate = std::make_unique<QSocketNotifier>(quitPipe[0], QSocketNotifier::Read);
            QObject::connect(terminate.get(), &QSocketNotifier::activated, &window, [&window] {
                char buffer[16];
                while (read(quitPipe[0], buffer, sizeof buffer) > 0) {
                }
                window.close();
            });
            for (const int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, OnTerminate);
        }
        window.Start();
        shownOver = &window;
        for (const QString& notice : notices) QMessageBox::warning(&window, "KelPics Editor", notice);
        result = app.exec();
        shownOver = nullptr;
        // The window's end waits for the last transfer's worker before the logic goes.
    }
    kelpics::files::SetNoticeSink({});
    return result;
}
