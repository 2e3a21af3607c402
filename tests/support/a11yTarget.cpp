// A window of known widgets for the accessibility tests: titled "Settings", with a menu bar
// (File > Open), a button "Save", a check box "Remember me", a text field "Search", a password
// field (holding a password), a combo box labelled "Colour", tabs "General" and "Downloads" and a
// swatch that changes its colour at every release of a mouse button in the program (a shot
// taken after the release shows the other colour). Run with accessibility on
// (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) on a bus with the AT-SPI registry.
//
// On stdout, once shown: a line "rect NAME X Y WIDTH HEIGHT" per widget (screen pixels), then
// "ready". Commands on stdin, one a line, each answered with "rect ..." lines and "done":
//   check   clicks the check box (its state then follows on a line "checked 0|1")
//   menu    opens the File menu and gives the rectangle of its item "Open"
//   combo   opens the combo box's list and gives the rectangle of its item "Blue"
//   close   closes open menus and lists
//   quit
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QInputEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

void PrintRect(const char* name, QRect rect) {
    std::printf("rect %s %d %d %d %d\n", name, rect.x(), rect.y(), rect.width(), rect.height());
}

void PrintWidget(const char* name, const QWidget* widget) {
    PrintRect(name, QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A caret that blinks would differ between the tests' copy before a press and the shot.
    app.styleHints()->setCursorFlashTime(0);
    QMainWindow window;
    window.setWindowTitle("Settings");
    QMenu* file = window.menuBar()->addMenu("&File");
    QAction* open = file->addAction("&Open");
    file->addAction("&Quit");

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* save = new QPushButton("&Save");
    auto* remember = new QCheckBox("Remember me");
    auto* search = new QLineEdit;
    search->setAccessibleName("Search");
    search->setPlaceholderText("Search");
    auto* password = new QLineEdit;
    password->setAccessibleName("Password");
    password->setEchoMode(QLineEdit::Password);
    password->setText("hunter2");
    auto* swatch = new QFrame;
    swatch->setMinimumHeight(24);
    swatch->setAutoFillBackground(true);
    const auto paintSwatch = [swatch](const QColor& colour) {
        QPalette p = swatch->palette();
        p.setColor(QPalette::Window, colour);
        swatch->setPalette(p);
    };
    paintSwatch(QColor(0, 160, 0));
    auto* colour = new QComboBox;
    colour->setAccessibleName("Colour");
    colour->addItems({"Red", "Blue", "Green"});
    auto* tabs = new QTabWidget;
    tabs->addTab(new QWidget, "General");
    tabs->addTab(new QWidget, "Downloads");
    auto* colourLabel = new QLabel("Colour");
    colourLabel->setBuddy(colour);
    layout->addWidget(save);
    // As wide as its text: its accessible extents are the box and the text only.
    layout->addWidget(remember, 0, Qt::AlignLeft);
    layout->addWidget(search);
    layout->addWidget(password);
    layout->addWidget(colourLabel);
    layout->addWidget(colour);
    layout->addWidget(tabs);
    layout->addWidget(swatch);
    window.setCentralWidget(page);
    window.setGeometry(100, 40, 420, 440);
    // Every release turns the swatch to another colour (one release reaches the filter once for
    // each object it is offered to: its time stamp tells them apart).
    struct TReleaseWatch : QObject {
        std::function<void()> Released;
        quint64 last = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonRelease) {
                const quint64 at = static_cast<QInputEvent*>(event)->timestamp();
                if (at != last && Released) Released();
                last = at;
            }
            return false;
        }
    } releases;
    int released = 0;
    releases.Released = [&] {
        ++released;
        paintSwatch(QColor::fromHsv((released * 67) % 360, 255, 200));
    };
    app.installEventFilter(&releases);
    window.show();

    const auto printAll = [&] {
        PrintWidget("window", &window);
        PrintWidget("save", save);
        PrintWidget("remember", remember);
        PrintWidget("search", search);
        PrintWidget("password", password);
        PrintWidget("colour", colour);
        const QRect tab = tabs->tabBar()->tabRect(1);
        PrintWidget("swatch", swatch);
        PrintRect("downloads", QRect(tabs->tabBar()->mapToGlobal(tab.topLeft()), tab.size()));
        PrintRect("file",
                  QRect(window.menuBar()->mapToGlobal(window.menuBar()->actionGeometry(file->menuAction()).topLeft()),
                        window.menuBar()->actionGeometry(file->menuAction()).size()));
        std::printf("ready\n");
        std::fflush(stdout);
    };
    // Shown and placed: the window manager (if any) has had its say once the window is exposed.
    QTimer::singleShot(300, &window, printAll);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "check") {
                remember->click();
                std::printf("checked %d\n", remember->isChecked() ? 1 : 0);
            } else if (command == "menu") {
                window.menuBar()->setActiveAction(file->menuAction());
                app.processEvents();
                PrintRect("open",
                          QRect(file->mapToGlobal(file->actionGeometry(open).topLeft()), file->actionGeometry(open).size()));
            } else if (command == "combo") {
                colour->showPopup();
                app.processEvents();
                QAbstractItemView* view = colour->view();
                const QRect item = view->visualRect(colour->model()->index(1, 0));
                PrintRect("blue", QRect(view->viewport()->mapToGlobal(item.topLeft()), item.size()));
            } else if (command == "close") {
                file->hide();
                colour->hidePopup();
            } else if (command == "quit") {
                app.quit();
                return;
            }
            std::printf("done\n");
            std::fflush(stdout);
        }
    });
    return app.exec();
}
