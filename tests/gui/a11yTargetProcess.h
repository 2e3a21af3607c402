#pragma once
// The accessibility tests' target program (tests/support/a11yTarget.cpp) run by a test: its
// widgets' rectangles and its commands.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

#include <cstdio>
#include <map>
#include <string>

namespace kelpics {

// Sets an environment variable for the scope of a test.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const QByteArray& value)
        : Name(name), Had(qEnvironmentVariableIsSet(name)), Old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~TScopedEnv() {
        if (Had)
            qputenv(Name, Old);
        else
            qunsetenv(Name);
    }

private:
    const char* Name;
    bool Had;
    QByteArray Old;
};

// The target program, its widgets' rectangles, and its commands.
class TA11yTarget {
public:
    TA11yTarget() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.insert("QT_ACCESSIBILITY", "1");
        Process.setProcessEnvironment(env);
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(KELPICS_A11Y_TARGET, {});
    }
    ~TA11yTarget() {
        if (Process.state() != QProcess::NotRunning) {
            Process.write("quit\n");
            if (!Process.waitForFinished(5000)) {
                Process.kill();
                Process.waitForFinished(5000);
            }
        }
    }

    // Reads lines up to `last`, keeping the rectangles; false when the program ended first.
    bool ReadUpTo(const std::string& last) {
        for (;;) {
            while (!Process.canReadLine()) {
                if (Process.state() == QProcess::NotRunning) return false;
                Process.waitForReadyRead(100);
            }
            const std::string line = Process.readLine().trimmed().toStdString();
            if (line == last) return true;
            char name[32] = {};
            int x = 0, y = 0, w = 0, h = 0;
            if (std::sscanf(line.c_str(), "rect %31s %d %d %d %d", name, &x, &y, &w, &h) == 5)
                Rects[name] = QRect(x, y, w, h);
            int checked = 0;
            if (std::sscanf(line.c_str(), "checked %d", &checked) == 1) Checked = checked == 1;
        }
    }

    bool Command(const char* command) {
        Process.write(QByteArray(command) + "\n");
        return ReadUpTo("done");
    }

    QProcess Process;
    std::map<std::string, QRect> Rects;
    bool Checked = false;
};

}  // namespace kelpics
