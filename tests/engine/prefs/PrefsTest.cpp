/*
 * Tests a preference store that keeps typed values in a JSON file. Setters and deletions change
 * memory only, and Save writes them out. Most tests therefore write through one Prefs object and
 * read through a second one on the same path, so that they check what reached the disk. The rest
 * cover damaged files, leftover temporary copies, failed saves, a store without a file, and the
 * shared instance with its Open and Close.
 */
#include "engine/prefs/Prefs.h"

#include "engine/log/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class PrefsTest : public ::testing::Test {
 protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quorlan-prefs-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = dir_ / "prefs.json";
    }
    void TearDown() override {
        // The shared instance outlives a single test, and Close writes pending values. It must
        // therefore go before the folder does, and the next test must find it closed. This also
        // runs after tests that never opened it.
        engine::Prefs::Close();
        fs::remove_all(dir_);
    }

    // Replaces the whole file, in binary mode so that the bytes stay exactly as given. The stream
    // closes at the end of the statement, so a store opened next sees all of them.
    void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<fs::path> Entries() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
        // A directory iterator gives no fixed order, so the names are sorted before tests compare
        // them with a list.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(PrefsTest, ValuesSurviveSaveAndReload) {
    {
        engine::Prefs prefs(file_);
        prefs.SetInt("coins", 1200);
        prefs.SetInt("min", std::numeric_limits<int>::min());
        prefs.SetInt("max", std::numeric_limits<int>::max());
        prefs.SetFloat("sfx", 0.3f);
        // JSON has no number for infinity, so the store must write it in some other form that
        // GetFloat still reads back.
        prefs.SetFloat("inf", std::numeric_limits<float>::infinity());
        prefs.SetString("displayName", "Rami \xD8\xB1\xD8\xA7\xD9\x85\xD9\x8A \xF0\x9F\x8E\xB2");
        prefs.SetString("empty", "");
        prefs.SetString("quotes", "a \"b\"\n\\c");
        ASSERT_TRUE(prefs.Save());
        EXPECT_FALSE(prefs.HasUnsavedChanges());
    }
    engine::Prefs again(file_);
    EXPECT_EQ(again.GetInt("coins"), 1200);
    EXPECT_EQ(again.GetInt("min"), std::numeric_limits<int>::min());
    EXPECT_EQ(again.GetInt("max"), std::numeric_limits<int>::max());
    // The comparison is exact: the text written for a float must lead back to the very same float,
    // not just to a close one.
    EXPECT_EQ(again.GetFloat("sfx"), 0.3f);
    EXPECT_TRUE(std::isinf(again.GetFloat("inf")));
    EXPECT_EQ(again.GetString("displayName"),
              "Rami \xD8\xB1\xD8\xA7\xD9\x85\xD9\x8A \xF0\x9F\x8E\xB2");
    EXPECT_TRUE(again.HasKey("empty"));
    // A stored empty string is a value, so the default must not take its place.
    EXPECT_EQ(again.GetString("empty", "default"), "");
    EXPECT_EQ(again.GetString("quotes"), "a \"b\"\n\\c");
    EXPECT_TRUE(again.SetAsidePath().empty());
    // The file is meant to be read by people: typed entries, one per key.
    EXPECT_NE(Read(file_).find("\"coins\": {\n    \"int\": 1200"), std::string::npos);
}

TEST_F(PrefsTest, DefaultsForAbsentKeysAndOtherTypes) {
    engine::Prefs prefs(file_);
    EXPECT_EQ(prefs.GetInt("coins", 7), 7);
    EXPECT_FALSE(prefs.HasKey("coins"));
    prefs.SetString("coins", "12");
    EXPECT_TRUE(prefs.HasKey("coins"));
    // The text "12" is not converted to a number. A getter of another type returns its default,
    // although HasKey, which ignores the type, says the key is there.
    EXPECT_EQ(prefs.GetInt("coins", 7), 7);
    EXPECT_EQ(prefs.GetFloat("coins", 1.5f), 1.5f);
    prefs.SetInt("coins", 12);  // a setter replaces a value of another type
    EXPECT_EQ(prefs.GetInt("coins"), 12);
    EXPECT_EQ(prefs.GetString("coins", "none"), "none");
}

TEST_F(PrefsTest, DeletionsAndUnsavedChanges) {
    {
        engine::Prefs prefs(file_);
        prefs.SetInt("a", 1);
        prefs.SetInt("b", 2);
        ASSERT_TRUE(prefs.Save());
        prefs.DeleteKey("a");
        EXPECT_TRUE(prefs.HasUnsavedChanges());
        ASSERT_TRUE(prefs.Save());
        prefs.SetInt("c", 3);  // never saved
    }
    {
        engine::Prefs prefs(file_);
        EXPECT_FALSE(prefs.HasKey("a"));
        EXPECT_EQ(prefs.GetInt("b"), 2);
        // Destroying a store drops its unsaved changes, unlike Close on the shared instance, which
        // saves them.
        EXPECT_FALSE(prefs.HasKey("c"));
        prefs.DeleteAll();
        ASSERT_TRUE(prefs.Save());
    }
    engine::Prefs prefs(file_);
    EXPECT_FALSE(prefs.HasKey("b"));
}

TEST_F(PrefsTest, SaveLeavesNoTemporaryFileAndCreatesTheFolder) {
    // Neither data nor quorlan exists yet, so the first Save has to create both levels. The second
    // Save then covers replacing a file that is already there.
    fs::path nested = dir_ / "data" / "quorlan" / "prefs.json";
    engine::Prefs prefs(nested);
    prefs.SetInt("x", 1);
    ASSERT_TRUE(prefs.Save());
    prefs.SetInt("x", 2);
    ASSERT_TRUE(prefs.Save());
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(nested.parent_path()))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{"prefs.json"});
    EXPECT_EQ(engine::Prefs(nested).GetInt("x"), 2);
}

// Copies left by saves the program was killed in are removed when the store is opened; a
// fresh copy (another window saving right now) and other files are left alone.
TEST_F(PrefsTest, StaleTemporaryCopiesAreRemovedAtOpen) {
    Write(R"({"coins": {"int": 5}})");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    for (const char* name : {".prefs.json.tmp-a1B2c3", ".prefs.json.tmp-Zz9Yy8"}) {
        std::ofstream(dir_ / name) << "{";
        // The time is set after the stream has closed, since a later write would make the file
        // look new again.
        fs::last_write_time(dir_ / name, old);
    }
    std::ofstream(dir_ / ".prefs.json.tmp-fresh1") << "{";
    // Old enough to be removed, but it carries another store's file name, so age alone must not
    // decide.
    std::ofstream(dir_ / ".other.json.tmp-x") << "{";
    fs::last_write_time(dir_ / ".other.json.tmp-x", old);
    engine::Prefs prefs(file_);
    EXPECT_EQ(prefs.GetInt("coins"), 5);
    EXPECT_EQ(Entries(),
              (std::vector<fs::path>{".other.json.tmp-x", ".prefs.json.tmp-fresh1", "prefs.json"}));
}

TEST_F(PrefsTest, FailedSaveKeepsOldFileAndReportsFailure) {
    {
        engine::Prefs prefs(file_);
        prefs.SetInt("coins", 5);
        ASSERT_TRUE(prefs.Save());
    }
    // A folder that appears in the way of the final rename makes the save fail after the
    // data was written.
    fs::path blocked = dir_ / "blocked.json";
    engine::Prefs prefs(blocked);
    // The folder is made only after the store was opened, so that opening finds nothing at that
    // path. A file cannot be renamed onto a folder, which is what stops the save.
    fs::create_directories(blocked / "inside");
    engine::log::LogCapture logs;
    prefs.SetInt("coins", 9);
    EXPECT_FALSE(prefs.Save());
    // A failed save keeps both the value and the unsaved mark, so a later Save can try again.
    EXPECT_TRUE(prefs.HasUnsavedChanges());
    EXPECT_EQ(prefs.GetInt("coins"), 9);
    EXPECT_TRUE(logs.Contains("Preferences not saved"));
    // Neither a temporary file nor a change to the good file remains.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    EXPECT_EQ(engine::Prefs(file_).GetInt("coins"), 5);
}

TEST_F(PrefsTest, UnwritableUtf8IsReplacedRatherThanFailing) {
    engine::Prefs prefs(file_);
    // The byte FF never occurs in valid UTF-8. In the file it becomes the replacement character
    // U+FFFD, whose bytes are EF BF BD, and the rest of the name stays.
    prefs.SetString("displayName", "ab\xFF");
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(engine::Prefs(file_).GetString("displayName"), "ab\xEF\xBF\xBD");
}

// Every one of these is kept byte for byte next to the original name, the store starts
// empty, a warning names the kept copy, and the next save does not touch the kept copy.
TEST_F(PrefsTest, CorruptFilesAreSetAsideAndKept) {
    // One bad entry condemns the whole file. An empty file counts as corrupt too, unlike a missing
    // one. 4294967296 is 2 to the 32nd and would wrap to 0 in a 32-bit int; 1e300 is beyond the
    // range of a float. An entry must also hold exactly one known type with a matching value.
    const std::vector<std::string> corrupt = {
        "",
        "{\"coins\": {\"int\": 12}",  // torn
        "not json at all",
        "[1, 2, 3]",
        "{\"coins\": 12}",
        "{\"coins\": {\"int\": \"12\"}}",
        "{\"coins\": {\"int\": 4294967296}}",
        "{\"coins\": {\"int\": 1.5}}",
        "{\"coins\": {\"int\": 1, \"float\": 2}}",
        "{\"sfx\": {\"float\": 1e300}}",
        "{\"sfx\": {\"float\": \"loud\"}}",
        "{\"name\": {\"string\": 5}}",
        "{\"name\": {\"text\": \"x\"}}",
        "{\"name\": {\"string\": \"\xFF\"}}",
    };
    for (const auto& text : corrupt) {
        SCOPED_TRACE(text);
        // Each round starts in an empty folder, so neither the file saved nor the copy kept in the
        // round before can affect it.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Write(text);
        engine::log::LogCapture logs;
        engine::Prefs prefs(file_);
        EXPECT_FALSE(prefs.HasKey("coins"));
        EXPECT_FALSE(prefs.HasKey("sfx"));
        EXPECT_FALSE(prefs.HasKey("name"));
        fs::path kept = prefs.SetAsidePath();
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.parent_path(), dir_);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(kept.filename().string().rfind("prefs.json.corrupt-", 0), 0u);
        EXPECT_EQ(Read(kept), text);
        // The capture began before the store was opened, so exactly one message in total is
        // allowed, at warning level.
        ASSERT_EQ(logs.Lines().size(), 1u);
        EXPECT_EQ(logs.Lines()[0].level, spdlog::level::warn);
        EXPECT_TRUE(logs.Contains(kept.string()));

        prefs.SetInt("coins", 3);
        ASSERT_TRUE(prefs.Save());
        EXPECT_EQ(Read(kept), text);
        EXPECT_EQ(engine::Prefs(file_).GetInt("coins"), 3);
    }
}

TEST_F(PrefsTest, SecondCorruptFileDoesNotReplaceTheFirstKeptCopy) {
    Write("first");
    engine::Prefs one(file_);
    // Opening the first store moved its file away, so this creates a new one under the same name.
    // The two copies are set aside in quick succession and must still get different names.
    Write("second");
    engine::Prefs two(file_);
    ASSERT_NE(one.SetAsidePath(), two.SetAsidePath());
    EXPECT_EQ(Read(one.SetAsidePath()), "first");
    EXPECT_EQ(Read(two.SetAsidePath()), "second");
}

TEST_F(PrefsTest, InMemoryStoreNeverWrites) {
    // An empty path means a store in memory only. Its Save reports success although nothing is
    // written.
    engine::Prefs prefs{fs::path{}};
    prefs.SetInt("a", 1);
    EXPECT_TRUE(prefs.Save());
    EXPECT_EQ(prefs.GetInt("a"), 1);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(PrefsTest, SharedInstanceOpenCloseSavesPendingValues) {
    // Before Open there is no shared store, and asking for it throws instead of creating one.
    EXPECT_THROW(engine::Prefs::Instance(), std::logic_error);
    engine::Prefs::Open(file_).SetInt("NewUser", 1);
    EXPECT_TRUE(engine::Prefs::IsOpen());
    EXPECT_EQ(engine::Prefs::Instance().GetInt("NewUser"), 1);
    // Nothing has called Save since the value was set, so the value read after reopening can only
    // have been written by Close.
    engine::Prefs::Close();
    EXPECT_FALSE(engine::Prefs::IsOpen());
    EXPECT_EQ(engine::Prefs::Open(file_).GetInt("NewUser"), 1);
}

}  // namespace
