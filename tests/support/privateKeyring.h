#pragma once
// A session bus of the test's own (dbus-daemon --session) with GNOME Keyring on it, unlocked
// with a test password: the real Secret Service, away from any desktop's. The process's
// DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and XDG_DATA_HOME point at it while it lives
// (the keyring's files are in its temporary folder); afterwards the secret store is probed
// again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/secretStore.h"
#include "tests/testutil.h"

namespace kelpics::testing {

class PrivateKeyring {
public:
    PrivateKeyring()
        : runtime_(tmp_ / "run"), data_(tmp_ / "data"), busPath_(tmp_ / "run/bus"),
          address_("unix:path=" + busPath_),
          bus_(Save("DBUS_SESSION_BUS_ADDRESS")), run_(Save("XDG_RUNTIME_DIR")), share_(Save("XDG_DATA_HOME")) {
        std::filesystem::create_directories(runtime_);
        std::filesystem::create_directories(data_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        daemon_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}, nullptr);
        for (int i = 0; i < 200 && !std::filesystem::exists(busPath_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string password = "keyring test password\n";
        keyring_ = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, &password);
        // Ready when the bus names the Secret Service's owner.
        for (int i = 0; i < 300 && !ready_; ++i) {
            ready_ = std::system("gdbus call --session --dest org.freedesktop.DBus "
                                 "--object-path /org/freedesktop/DBus --method "
                                 "org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets "
                                 "2>/dev/null | grep -q true") == 0;
            if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        secrets::ForgetDesktopSecretStore();
    }

    ~PrivateKeyring() {
        secrets::ForgetDesktopSecretStore();
        Stop(keyring_);
        Stop(daemon_);
        Restore("DBUS_SESSION_BUS_ADDRESS", bus_);
        Restore("XDG_RUNTIME_DIR", run_);
        Restore("XDG_DATA_HOME", share_);
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool Ready() const { return ready_; }
    // Every file of the keyring's folder, read whole: a secret must not be in them in clear.
    std::string KeyringFiles() const {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data_))
            if (entry.is_regular_file()) all += ReadFile(entry.path().string());
        return all;
    }

private:
    struct Saved {
        bool had = false;
        std::string value;
    };
    static Saved Save(const char* name) {
        const char* v = std::getenv(name);
        return v ? Saved{true, v} : Saved{};
    }
    static void Restore(const char* name, const Saved& s) {
        if (s.had)
            setenv(name, s.value.c_str(), 1);
        else
            unsetenv(name);
    }

    static pid_t Spawn(const std::vector<std::string>& args, const std::string* input) {
        int pipeFds[2] = {-1, -1};
        if (input && pipe(pipeFds) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            if (input) {
                dup2(pipeFds[0], 0);
                close(pipeFds[0]);
                close(pipeFds[1]);
            }
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            freopen("/dev/null", "w", stdout);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (input) {
            close(pipeFds[0]);
            if (write(pipeFds[1], input->data(), input->size()) < 0) {
            }
            close(pipeFds[1]);
        }
        return pid;
    }

    static void Stop(pid_t pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }

    TempDir tmp_;
    std::string runtime_, data_, busPath_, address_;
    Saved bus_, run_, share_;
    pid_t daemon_ = -1;
    pid_t keyring_ = -1;
    bool ready_ = false;
};

}  // namespace kelpics::testing
