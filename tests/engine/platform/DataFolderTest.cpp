/*
 * Checks which folder is chosen for the program's data, how that folder is created, and how file
 * URIs turn into local paths. The choice and the URI parsing are tested from tables of plain
 * values, while folder creation works on a real temporary directory that the test removes at the
 * end.
 */
#include "engine/platform/DataFolder.h"

#include "engine/log/Log.h"
#include "engine/platform/FilePicker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(DataFolderTest, Precedence) {
    struct Case {
        engine::DataFolderSources sources;
        fs::path expected;
    };
    // Each row blanks one more source than the row before, so the next one in line has to win. The
    // XDG and home results gain a quorlan part, while the first two are used as given, even when
    // relative as in the last row.
    const std::vector<Case> cases = {
        {{"/env/dir", "/flag/dir", "/xdg", "/home/p"}, "/env/dir"},
        {{"", "/flag/dir", "/xdg", "/home/p"}, "/flag/dir"},
        {{"", "", "/xdg", "/home/p"}, "/xdg/quorlan"},
        // A relative XDG_DATA_HOME is invalid and ignored.
        {{"", "", "xdg", "/home/p"}, "/home/p/.local/share/quorlan"},
        {{"", "", "", "/home/p"}, "/home/p/.local/share/quorlan"},
        {{"", "", "", ""}, "quorlan-data"},
        {{"relative/test", "", "", "/home/p"}, "relative/test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        EXPECT_EQ(engine::ResolveDataFolder(c.sources), c.expected);
    }
}

TEST(DataFolderTest, EnsureFolderCreatesAPrivateFolderOrReportsWhy) {
    std::string tmpl = (fs::temp_directory_path() / "quorlan-data-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    fs::path root = tmpl;

    fs::path folder = root / "share" / "quorlan";
    ASSERT_TRUE(engine::EnsureFolder(folder));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: full access for the owner and
    // none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(engine::EnsureFolder(folder));  // already there

    std::ofstream(root / "plain-file") << "x";
    // Capturing starts after the successful calls, so the message found below comes from the two
    // failures.
    engine::log::LogCapture logs;
    EXPECT_FALSE(engine::EnsureFolder(root / "plain-file"));
    EXPECT_FALSE(engine::EnsureFolder(root / "plain-file" / "below"));
    EXPECT_TRUE(logs.Contains("data folder"));
    fs::remove_all(root);
}

}  // namespace

namespace {

TEST(FilePicker, OnlyLocalFileUrisBecomePaths) {
    struct Case {
        const char* uri;
        const char* path;  // nullptr: refused
    };
    // Escapes are decoded to raw bytes, so %D8%B9 becomes two bytes. A cut-off or non-hex escape
    // is refused, and so is %00, which would end the path early in C calls.
    const Case cases[] = {
        {"file:///home/ann/Pictures/me.png", "/home/ann/Pictures/me.png"},
        {"file:///home/ann/My%20Photos/%D8%B9.jpg", "/home/ann/My Photos/\xD8\xB9.jpg"},
        {"file://localhost/tmp/a.png", "/tmp/a.png"},
        {"file://server/share/a.png", nullptr},
        {"https://example.test/a.png", nullptr},
        {"file:///tmp/bad%2", nullptr},
        {"file:///tmp/bad%zz", nullptr},
        {"file:///tmp/nul%00.png", nullptr},
        {"file://", nullptr},
    };
    for (const Case& c : cases) {
        auto got = engine::PathFromFileUri(c.uri);
        if (c.path == nullptr) {
            EXPECT_FALSE(got) << c.uri;
        } else {
            ASSERT_TRUE(got) << c.uri;
            EXPECT_EQ(got->string(), c.path);
        }
    }
}

}  // namespace
