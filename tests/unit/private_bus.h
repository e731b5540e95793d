// A private D-Bus session bus for tests and benchmarks: dbus-daemon with a configuration of
// our own (no service activation, so nothing of the machine's is started), HOME and XDG_* in
// a temporary folder, ended by its PID and removed with the object.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gio/gio.h>

namespace testing_support {

// The constructor does the work: it writes the bus configuration into a new folder, starts the
// daemon with it and reads the printed address back through a pipe. A start that fails leaves the
// address empty, so a caller looks at address() before it connects. The destructor undoes as much
// as was reached, first the daemon, then the folder.
class PrivateBus {
public:
    PrivateBus() {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar* dir = g_dir_make_tmp("ormel-bus-XXXXXX", &error);
        // dir_ stays empty, which tells the destructor that there is no folder to delete.
        if (!dir) return;
        dir_ = dir;
        const std::string config = dir_ + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << dir_
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string config_arg = "--config-file=" + config;
        // Without forking, the daemon stays our direct child, so pid_ is the process to signal and
        // wait for. The address goes to descriptor 1, the pipe read below.
        const gchar* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr};
        const std::string home = "HOME=" + dir_, data = "XDG_DATA_HOME=" + dir_ + "/data",
                          conf = "XDG_CONFIG_HOME=" + dir_ + "/config", cache = "XDG_CACHE_HOME=" + dir_ + "/cache",
                          runtime = "XDG_RUNTIME_DIR=" + dir_, path = std::string("PATH=") + g_getenv("PATH");
        // This replaces the whole environment; variables not listed do not reach the daemon.
        const gchar* envp[] = {home.c_str(),    data.c_str(), conf.c_str(), cache.c_str(),
                               runtime.c_str(), path.c_str(), nullptr};
        gint out = -1;
        if (!g_spawn_async_with_pipes(
                nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp),
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error))
            return;
        // The address is the first line the daemon prints; bounded wait for it.
        std::string line;
        // At most 200 rounds of 50 ms, about ten seconds. The line may arrive in pieces, so
        // reading goes on until its newline.
        for (int round = 0; round < 200 && line.find('\n') == std::string::npos; ++round) {
            GPollFD fd{out, G_IO_IN, 0};
            if (g_poll(&fd, 1, 50) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            // Zero means that the daemon closed its output, for example by exiting.
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out);
        if (auto nl = line.find('\n'); nl != std::string::npos) address_ = line.substr(0, nl);
    }
    ~PrivateBus() {
        // The check matters: kill() with a PID of 0 would signal our own process group.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            g_spawn_close_pid(pid_);
        }
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    [[nodiscard]] const std::string& address() const { return address_; }

private:
    std::string dir_, address_;
    GPid pid_ = 0;
};

}  // namespace testing_support
