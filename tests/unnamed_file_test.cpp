// Scratch files have no name in any folder, hold what is written to them,
// and are gone with their handle; a folder that cannot take one is passed
// over for the next.
#include "platform/unnamed_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/map_support.h"
#include "support/test_support.h"

namespace {

// The handle is taken by value, so the scratch file lives at most for this call. The folder is
// listed while the handle is still open, because a file that had merely been deleted on close
// would still show up at that moment.
void ExpectUnnamedScratch(TFileHandle file, const std::string& folder)
{
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(FolderContents(folder).empty()) << "the file shows in its folder";
    const std::vector<uint8_t> bytes(100000, 0x5A);
    // Writing at offset 7 instead of 0 shows that the offset is honoured: the 100000 bytes must
    // come back from the same place, after a gap of seven.
    file.WriteAt(7, bytes.data(), bytes.size(), "Cannot write");
    std::vector<uint8_t> back(bytes.size());
    EXPECT_EQ(file.ReadAt(7, back.data(), back.size()), bytes.size());
    EXPECT_EQ(back, bytes);
    // A link count of zero means that no directory entry leads to the file, here or in another
    // folder.
    EXPECT_EQ(file.Status().st_nlink, 0u);
    EXPECT_TRUE(FolderContents(folder).empty());
}

TEST(UnnamedFile, HasNoNameAndHoldsItsBytes)
{
    TempDir dir;
    ExpectUnnamedScratch(CreateUnnamedFile({dir.Path()}, "a test file"), dir.Path());
    ExpectUnnamedScratch(CreateUnlinkedFile(dir.Path(), "a test file"), dir.Path());
}

TEST(UnnamedFile, FolderThatCannotTakeOneIsPassedOver)
{
    TempDir dir;
    // "missing" is never created, so the first choice fails and the second must be used.
    ExpectUnnamedScratch(CreateUnnamedFile({dir / "missing", dir.Path()}, "a test file"), dir.Path());
}

TEST(UnnamedFile, NoFolderTakesOneNamesTheFirst)
{
    TempDir dir;
    try {
        // With two unusable folders, the error must name the first one given, not the last one
        // tried.
        CreateUnnamedFile({dir / "missing", dir / "gone"}, "a test file");
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create a test file in \"" + dir / "missing" + "\". No such file or directory");
    }
    try {
        CreateUnlinkedFile(dir / "gone", "a test file");
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create a test file in \"" + dir / "gone" + "\". No such file or directory");
    }
}

}  // namespace
