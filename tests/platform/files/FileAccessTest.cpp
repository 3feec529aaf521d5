/*
 * Checks three file helpers against a real temporary folder. WriteWholeFile takes its permission
 * bits from a Readers argument. WriteWholeFileOrInPlace replaces a file where the folder allows it
 * and otherwise overwrites the file in place. RemoveLeftoverTemporaries deletes the temporary
 * files a killed write leaves beside its target. Each case builds its starting files with Put,
 * makes one call, then checks mode, number of entries and content.
 */
#include "platform/files/FileAccess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "support/TempDir.h"

namespace vqtm::files {
namespace {

namespace fs = std::filesystem;

// The bytes are written first and the mode set afterwards, so even a read-only mode such as 0444
// can be given to a file the test has just filled.
void Put(const fs::path& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct ModeCase {
  const char* name;
  Readers readers;
  std::optional<mode_t> existing;  // nothing: no file yet
  std::optional<mode_t> expected;  // nothing: the write is refused
};

class WriteWholeFileModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(WriteWholeFileModeTest, GivesTheModeOfItsReadersAndKeepsAStricterOne) {
  const ModeCase& c = GetParam();
  test::TempDir dir;
  const fs::path file = dir / "Option.ini";
  if (c.existing) Put(file, "old", *c.existing);

  const bool written = WriteWholeFile(file, "new", c.readers);

  EXPECT_EQ(written, c.expected.has_value());
  // A refused write must leave the old mode. The 0 fallback would apply only with neither an old
  // nor a written file, and no case in the table has that.
  const mode_t mode = c.expected ? *c.expected : c.existing.value_or(0);
  EXPECT_EQ(test::PermissionBits(file), mode) << std::oct << test::PermissionBits(file);
  // One entry is expected when a file existed or was written, none otherwise. A second entry would
  // be a temporary file the write left behind.
  EXPECT_EQ(test::EntryNames(dir.path()).size(), c.existing || c.expected ? 1u : 0u) << "no temporary file stays";
  // Readable again for the check of the content, whoever runs the test.
  if (c.existing || c.expected) {
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
  // The content is "new" after a write, the old text after a refusal, and nothing when there never
  // was a file.
  EXPECT_EQ(ReadWholeFile(file), c.expected ? std::optional<std::string>("new")
                                           : (c.existing ? std::optional<std::string>("old") : std::nullopt));
}

// Anyone gives 0644 to a new file and keeps any existing mode. OwnerOnly gives 0600 and narrows a
// wider mode to 0600. It keeps a stricter mode such as 0200, and refuses a file its owner cannot
// write (0400, 0444), leaving both mode and content as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteWholeFileModeTest,
    ::testing::Values(ModeCase{"AnyoneNew", Readers::Anyone, std::nullopt, 0644},
                      ModeCase{"AnyoneKeepsGroupRead", Readers::Anyone, 0640, 0640},
                      ModeCase{"AnyoneKeepsWide", Readers::Anyone, 0666, 0666},
                      ModeCase{"OwnerOnlyNew", Readers::OwnerOnly, std::nullopt, 0600},
                      ModeCase{"OwnerOnlyNarrows644", Readers::OwnerOnly, 0644, 0600},
                      ModeCase{"OwnerOnlyNarrows666", Readers::OwnerOnly, 0666, 0600},
                      ModeCase{"OwnerOnlyNarrows640", Readers::OwnerOnly, 0640, 0600},
                      ModeCase{"OwnerOnlyKeeps600", Readers::OwnerOnly, 0600, 0600},
                      ModeCase{"OwnerOnlyKeepsWriteOnly", Readers::OwnerOnly, 0200, 0200},
                      ModeCase{"OwnerOnlyRefuses400", Readers::OwnerOnly, 0400, std::nullopt},
                      ModeCase{"OwnerOnlyRefuses444", Readers::OwnerOnly, 0444, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Image files: replaced where the folder allows it, else written in place
// when the file itself may be written.
struct InPlaceCase {
  const char* name;
  bool folderWritable;
  std::optional<mode_t> existing;  // nothing: no file yet
  // written is the expected result of the call, and it also decides whether the new image must be
  // read back.
  bool written;
};

class WriteWholeFileOrInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(WriteWholeFileOrInPlaceTest, WritesWhereAProgramOpeningTheFileCould) {
  const InPlaceCase& c = GetParam();
  test::TempDir dir;
  const fs::path folder = dir / "cwd";
  fs::create_directory(folder);
  const fs::path file = folder / "zrtmcard.dat";
  // The old image has 22 bytes and "new image" has 9. An in-place write must therefore also
  // shorten the file, or stale bytes would follow the new text.
  if (c.existing) Put(file, "an older, longer image", *c.existing);
  // When there is no file, stat fails and leaves before zeroed. Its inode is compared only in
  // cases where a file existed and was written.
  struct stat before {};
  ::stat(file.c_str(), &before);
  if (!c.folderWritable) {
    // A 0555 folder forbids creating or renaming entries, so writing into the existing file is the
    // only way left.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }

  EXPECT_EQ(WriteWholeFileOrInPlace(file, "new image"), c.written);

  if (c.existing) {
    // The old mode survives both a replacement and an in-place write.
    EXPECT_EQ(test::PermissionBits(file), *c.existing);
  }
  if (c.written && !c.folderWritable) {
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // An unchanged inode shows the bytes went into the existing file and not into a new file
    // renamed over it.
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
  }
  EXPECT_EQ(test::EntryNames(folder).size(), c.existing || c.written ? 1u : 0u);
  if (c.existing) {
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
  const std::optional<std::string> old =
      c.existing ? std::optional<std::string>("an older, longer image") : std::nullopt;
  EXPECT_EQ(ReadWholeFile(file), c.written ? std::optional<std::string>("new image") : old);
}

// Where the folder is writable the file is replaced, yet a read-only file is still refused there.
// In a read-only folder a writable or write-only file is overwritten in place, while a read-only
// file or a missing one cannot be written.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteWholeFileOrInPlaceTest,
    ::testing::Values(InPlaceCase{"WritableFolderNewFile", true, std::nullopt, true},
                      InPlaceCase{"WritableFolderReplaces", true, 0644, true},
                      InPlaceCase{"WritableFolderReadOnlyFile", true, 0444, false},
                      InPlaceCase{"ReadOnlyFolderWritableFile", false, 0644, true},
                      InPlaceCase{"ReadOnlyFolderWriteOnlyFile", false, 0200, true},
                      InPlaceCase{"ReadOnlyFolderReadOnlyFile", false, 0444, false},
                      InPlaceCase{"ReadOnlyFolderNoFile", false, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteWholeFileOrInPlace, ReplacesTheFileWhereTheFolderAllows) {
  test::TempDir dir;
  const fs::path file = dir / "tmdata.dat";
  Put(file, "old", 0644);
  const int reader = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(WriteWholeFileOrInPlace(file, "new"));
  // A reader that opened the old file still sees it whole.
  char bytes[8] = {};
  // The descriptor opened before the write still reads the three old bytes. The new content
  // therefore went into a different file that took over the name. The zeroed buffer ends the
  // string after those three bytes.
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes), "old");
  ::close(reader);
  EXPECT_EQ(ReadWholeFile(file), "new");
}

// What a write killed midway leaves: a file named like its temporary file.
class LeftoverTest : public ::testing::Test {
 protected:
  fs::path Beside(const std::string& name) const { return dir_ / name; }
  // Every candidate gets the same content and mode, so only its name and its kind decide whether
  // it is removed.
  void PutLeftover(const std::string& name) const { Put(Beside(name), "[DoorlockOption]\r\nPassword=1\r\n", 0600); }

  test::TempDir dir_;
  // file_ is initialised from dir_, which is declared first and so is constructed first.
  fs::path file_ = dir_ / "Option.ini";
};

TEST_F(LeftoverTest, RemovesOnlyTheExactNamesOfItsTemporaryFiles) {
  Put(file_, "[SysOption]\r\n", 0600);
  // A temporary name is a dot, the target's exact name, a dot, and exactly six ASCII letters or
  // digits. Each name in others breaks one of these: five or seven characters, no leading dot,
  // different case, a hyphen, a trailing tilde, an empty suffix, a doubled dot, another file name,
  // or six bytes that are not all letters or digits.
  const std::set<std::string> leftovers = {".Option.ini.Ab3xY9", ".Option.ini.zzzzzz", ".Option.ini.012345"};
  const std::set<std::string> others = {".Option.ini.Ab3xY",  ".Option.ini.Ab3xY90", "Option.ini.Ab3xY9",
                                        ".option.ini.Ab3xY9", ".Option.ini.Ab3-Y9",  ".Option.ini.Ab3xY9~",
                                        ".Option.ini.",       "..Option.ini.Ab3xY9", ".Other.ini.Ab3xY9",
                                        ".Option.ini.Ab3\xC3\xA4Y"};
  for (const auto& name : leftovers) PutLeftover(name);
  for (const auto& name : others) PutLeftover(name);

  RemoveLeftoverTemporaries(file_);

  std::set<std::string> expected = others;
  expected.insert("Option.ini");
  // Only the three leftovers go. The target and all ten near-misses stay.
  EXPECT_EQ(test::EntryNames(dir_.path()), expected);
}

TEST_F(LeftoverTest, LeavesWhatIsNoPlainFileOfItsOwn) {
  const fs::path outside = dir_ / "target";
  Put(outside, "kept", 0600);
  fs::create_directory(Beside(".Option.ini.Folder"));
  fs::create_symlink(outside, Beside(".Option.ini.Symlnk"));
  ASSERT_EQ(::mkfifo(Beside(".Option.ini.Fifo00").c_str(), 0600), 0);
  PutLeftover(".Option.ini.Linked");
  // The hard link gives .Option.ini.Linked a second name, so it is kept although it is a plain
  // file with a matching name. The folder, the symlink and the FIFO are kept because they are not
  // plain files.
  fs::create_hard_link(Beside(".Option.ini.Linked"), dir_ / "second-name");

  RemoveLeftoverTemporaries(file_);

  EXPECT_EQ(test::EntryNames(dir_.path()), (std::set<std::string>{"target", ".Option.ini.Folder", ".Option.ini.Symlnk",
                                                       ".Option.ini.Fifo00", ".Option.ini.Linked", "second-name"}));
  // The symlink is removed neither itself nor through its target, which keeps its content.
  EXPECT_EQ(ReadWholeFile(outside), "kept");
}

TEST_F(LeftoverTest, LeavesAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  PutLeftover(".Option.ini.Others");
  // The file is given to user and group 65534, so it no longer belongs to the user running the
  // removal.
  ASSERT_EQ(::chown(Beside(".Option.ini.Others").c_str(), 65534, 65534), 0);
  RemoveLeftoverTemporaries(file_);
  EXPECT_TRUE(fs::exists(Beside(".Option.ini.Others")));
}

TEST_F(LeftoverTest, LeavesTheTemporaryFileOfAWriteThatIsStillRunning) {
  // A running write holds its temporary file locked until it has renamed it.
  PutLeftover(".Option.ini.Runner");
  PutLeftover(".Option.ini.Killed");
  const int writer = ::open(Beside(".Option.ini.Runner").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  // The exclusive lock stands for a running write. The removal must skip the locked file and still
  // delete the unlocked one in the same pass.
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  RemoveLeftoverTemporaries(file_);

  EXPECT_TRUE(fs::exists(Beside(".Option.ini.Runner")));
  EXPECT_FALSE(fs::exists(Beside(".Option.ini.Killed")));
  ::close(writer);
  // Closing the descriptor drops its lock, so the next pass removes the file.
  RemoveLeftoverTemporaries(file_);
  EXPECT_FALSE(fs::exists(Beside(".Option.ini.Runner")));
}

TEST_F(LeftoverTest, MissingFolderIsNothingToDo) {
  // Neither the folder nor the file exists. The call returns without an error and creates nothing.
  RemoveLeftoverTemporaries(dir_ / "no-such-folder" / "Option.ini");
  EXPECT_TRUE(test::EntryNames(dir_.path()).empty());
}

}  // namespace
}  // namespace vqtm::files
