#pragma once
// A session bus of the tests' own (dbus-daemon --session) with GNOME Keyring on it, unlocked
// with a test password: the real Secret Service, away from any desktop's. One for the whole
// test program, started at the first use; its keyring files live in a temporary folder. The
// bus and the keyring end with the test program (they get SIGTERM when it exits): GLib keeps
// its session bus connection for the process, and a bus that went away under it would end
// the process.
//
// While a PrivateKeyringSession lives, DBUS_SESSION_BUS_ADDRESS names that bus (so the
// programs the test runs use it too) and the secret store is probed again; afterwards the
// environment is as before and the store is probed again (and found absent where no bus is
// named).
#include <signal.h>
#include <sys/prctl.h>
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

namespace kelpics::testutil {

class PrivateKeyring {
public:
    static PrivateKeyring& Shared() {
        static PrivateKeyring* keyring = new PrivateKeyring();  // never destroyed: see above
        return *keyring;
    }

    bool Ready() const { return ready_; }
    const std::string& Address() const { return address_; }
    // Every file of the keyring's folder, read whole: a secret must not be in them in clear.
    std::string KeyringFiles() const {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data_))
            if (entry.is_regular_file()) all += ReadFile(entry.path().string());
        return all;
    }

private:
    PrivateKeyring()
        : runtime_(tmp_ / "run"), data_(tmp_ / "data"), busPath_(tmp_ / "run/bus"), address_("unix:path=" + busPath_) {
        std::filesystem::create_directories(runtime_);
        std::filesystem::create_directories(data_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_RUNTIME_DIR=" + runtime_,
                                              "XDG_DATA_HOME=" + data_, "HOME=" + tmp_.Path()};
        Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}, env, nullptr);
        for (int i = 0; i < 300 && !std::filesystem::exists(busPath_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string password = "keyring test password\n";
        Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env, &password);
        // Ready when the bus names the Secret Service's owner.
        const std::string ask = "DBUS_SESSION_BUS_ADDRESS='" + address_ +
                                "' gdbus call --session --dest org.freedesktop.DBus --object-path "
                                "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                                "org.freedesktop.secrets 2>/dev/null | grep -q true";
        for (int i = 0; i < 300 && !ready_; ++i) {
            ready_ = std::system(ask.c_str()) == 0;
            if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static void Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string* input) {
        int pipeFds[2] = {-1, -1};
        if (input && pipe(pipeFds) != 0) return;
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // Ends with the test program.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            if (input) {
                dup2(pipeFds[0], 0);
                close(pipeFds[0]);
                close(pipeFds[1]);
            }
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(1);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (input) {
            close(pipeFds[0]);
            if (write(pipeFds[1], input->data(), input->size()) < 0) perror("keyring password");
            close(pipeFds[1]);
        }
    }

    TempDir tmp_;
    std::string runtime_, data_, busPath_, address_;
    bool ready_ = false;
};

// The shared keyring's bus named in the environment for the life of the object.
class PrivateKeyringSession {
public:
    PrivateKeyringSession()
        : keyring_(PrivateKeyring::Shared()), bus_("DBUS_SESSION_BUS_ADDRESS", keyring_.Address().c_str()) {
        secrets::ForgetDesktopSecretStore();
    }
    ~PrivateKeyringSession() { secrets::ForgetDesktopSecretStore(); }
    PrivateKeyringSession(const PrivateKeyringSession&) = delete;
    PrivateKeyringSession& operator=(const PrivateKeyringSession&) = delete;

    PrivateKeyring& Keyring() { return keyring_; }

private:
    PrivateKeyring& keyring_;
    ScopedEnv bus_;
};

}  // namespace kelpics::testutil
