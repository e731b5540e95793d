// The one reader of the small files the program looks at: what it makes of each kind of
// object in a file's place, a named pipe above all (opening one for reading would wait for a
// writer for ever), and the same through the two services that read files.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include <glib.h>

#include "base/linux/files.h"
#include "desktop/autostart.h"
#include "desktop/linux/autostart_files.h"
#include "desktop/linux/text_store_files.h"
#include "desktop/window_state.h"
#include "desktop/window_state_file.h"
#include "fakes.h"

namespace {

using base::read_regular_file;
using base::Symlinks;
namespace fs = std::filesystem;

// Puts different kinds of file system object at a path and checks what a size-bounded read of it
// gives: contents, nothing there, or an error with its errno. Each test first makes a TempDir,
// builds its files beneath that path and lets the destructor remove the tree. One test calls
// read_regular_file directly; the other puts named pipes where the window state and autostart
// services look for their files. A folder that could not be made shows only as an empty path, so
// tests check that before building names from it.
class TempDir {
public:
    TempDir() {
        g_autofree gchar* dir = g_dir_make_tmp("ormel-read-XXXXXX", nullptr);
        path = dir ? dir : "";
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do. Links are removed as links, so the one to /dev/zero goes and the device stays.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

TEST(RegularFileRead, WhatStandsInTheFilesPlace) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    const std::string target = tmp.path + "/target";
    std::ofstream(target) << "hello";
    struct Case {
        const char* name;
        // A std::function rather than a plain function pointer, because some of the makers capture
        // target or everything by reference.
        std::function<void(const std::string&)> make;
        Symlinks symlinks;
        int error;             // 0: read
        const char* contents;  // when read; nullptr: nothing there
    } cases[] = {
        {"regular file", [](const std::string& p) { std::ofstream(p) << "data"; }, Symlinks::Refuse, 0, "data"},
        {"empty file", [](const std::string& p) { std::ofstream{p}; }, Symlinks::Refuse, 0, ""},
        {"nothing there", [](const std::string&) {}, Symlinks::Refuse, 0, nullptr},
        {"named pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, Symlinks::Follow, EINVAL,
         nullptr},
        {"link to a named pipe",
         [&](const std::string& p) {
             ASSERT_EQ(mkfifo((p + ".fifo").c_str(), 0600), 0);
             ASSERT_EQ(symlink((p + ".fifo").c_str(), p.c_str()), 0);
         },
         Symlinks::Follow, EINVAL, nullptr},
        {"folder", [](const std::string& p) { fs::create_directory(p); }, Symlinks::Follow, EISDIR, nullptr},
        {"device", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, Symlinks::Follow,
         EINVAL, nullptr},
        {"socket",
         [](const std::string& p) {
             // Binding creates the socket's node on disk and closing the descriptor does not
             // remove it, so the reader meets a socket nobody listens on.
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // sun_path is a fixed array: a temporary path too long for it stops here instead of
             // being bound under a truncated name.
             ASSERT_LT(p.size(), sizeof(address.sun_path));
             std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", p.c_str());
             ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
             close(fd);
         },
         Symlinks::Follow, ENXIO, nullptr},
        {"link followed", [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); },
         Symlinks::Follow, 0, "hello"},
        {"link refused", [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); },
         Symlinks::Refuse, ELOOP, nullptr},
        {"over the bound", [](const std::string& p) { std::ofstream(p) << std::string(101, 'x'); }, Symlinks::Refuse,
         EFBIG, nullptr},
        {"at the bound", [](const std::string& p) { std::ofstream(p) << std::string(100, 'x'); }, Symlinks::Refuse, 0,
         nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a name of its own (f0, f1, ...), so no maker meets what an
        // earlier one left.
        const std::string path = tmp.path + "/f" + std::to_string(n++);
        c.make(path);
        // The bound is inclusive: 100 bytes are read and 101 give EFBIG.
        auto read = read_regular_file(path, 100, c.symlinks);
        if (c.error != 0) {
            ASSERT_FALSE(read.ok());
            // An error without an errno becomes 0, which cannot match because this branch only has
            // nonzero codes.
            EXPECT_EQ(read.error().os_code.value_or(0), c.error) << read.error().message;
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.error().message;
        // This case has null contents, which otherwise means nothing there, so it must be picked
        // out by name before the branches below.
        if (std::string(c.name) == "at the bound") {
            ASSERT_TRUE(read->has_value());
            EXPECT_EQ((*read)->size(), 100u);
        } else if (c.contents) {
            ASSERT_TRUE(read->has_value());
            // The first star opens the result, the second the optional. An empty file is a
            // present, empty string, unlike a missing one.
            EXPECT_EQ(**read, c.contents);
        } else {
            EXPECT_FALSE(read->has_value());
        }
    }
}

// The services over a pipe in a file's place: nothing waits, the window state counts as not
// saved and the autostart entry reads as an error.
TEST(RegularFileRead, ServicesDoNotWaitOnAPipe) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    // The store below gets the config folder and the identifier separately; the pipe has to stand
    // in the subfolder named after the identifier to be met.
    const std::string state_folder = tmp.path + "/config/com.pellimar.ormel";
    fs::create_directories(state_folder);
    ASSERT_EQ(mkfifo((state_folder + "/" + std::string(ormel::desktop::kWindowStateFileName)).c_str(), 0600), 0);
    ormel::desktop::WindowStateService state(std::make_unique<ormel::desktop::FileTextStore>(
        "com.pellimar.ormel", ormel::desktop::kWindowStateFile, tmp.path + "/config"));
    fakes::FakeApp app;
    ASSERT_TRUE(state.init(app).ok());
    EXPECT_TRUE(state.records().empty());

    const std::string user = tmp.path + "/autostart";
    fs::create_directories(user);
    ASSERT_EQ(mkfifo((user + "/com.pellimar.ormel.desktop").c_str(), 0600), 0);
    // The machine folder is never created, so the pipe in the user folder alone decides the
    // answer.
    ormel::desktop::AutostartService autostart(
        {"--hidden"}, std::make_unique<ormel::desktop::FileAutostartStore>(tmp.path + "/machine", user));
    shell::AppConfig config;
    config.identifier = "com.pellimar.ormel";
    config.product_name = "Ormel";
    ASSERT_TRUE(autostart.init(config, ormel::desktop::AutostartService::ExecutablePath::Given, "/usr/bin/x").ok());
    auto enabled = autostart.is_enabled();
    ASSERT_FALSE(enabled.ok());
    EXPECT_EQ(enabled.error().message, "Invalid argument (os error 22)");
    // Disabling clears the pipe away like any entry of that name.
    ASSERT_TRUE(autostart.disable().ok());
    // The fallback is the opposite of the expected answer, so an error fails here as well.
    EXPECT_EQ(autostart.is_enabled().value_or(true), false);
}

}  // namespace
