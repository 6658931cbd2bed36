// Whether a folder can take the program's output is known before anything
// is written, and knowing it leaves no trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace {

TEST(FolderWritable, WritableFolderOrOneToMakeLeavesNothingBehind)
{
    TempDir dir;
    WriteFileBytes(dir / "kept.txt", {'k'});
    for (const std::string& path : {dir.Path(), dir / "out", dir / "out/maps/deeper", dir / "out/"}) {
        SCOPED_TRACE(path);
        EXPECT_NO_THROW(CheckFolderWritable(path));
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"kept.txt"});
    }
}

TEST(FolderWritable, FileOnTheWayIsRefusedByName)
{
    TempDir dir;
    WriteFileBytes(dir / "file", {'f'});
    for (const std::string& path : {dir / "file", dir / "file/out", dir / "file/out/deeper"}) {
        SCOPED_TRACE(path);
        try {
            CheckFolderWritable(path);
            ADD_FAILURE() << "accepted";
        } catch (const EStreamError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Cannot create folder \"" + path + "\"", 0), 0u) << message;
        }
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"file"});
    }
}

}  // namespace
