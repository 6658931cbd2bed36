/*
 * Runs the path helpers over UTF-8 text and compares what they return as text. NormalPath and
 * FolderOf go through tables of input and expected output, where a failing row prints its input,
 * while PathOf and TextOf are checked as a round trip. Names outside ASCII stand beside plain ones
 * in each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/path_text.h"

namespace {

TEST(PathText, NormalPathKeepsTheTextAndItsSlashes)
{
    const struct {
        const char* given;
        const char* normal;
    } cases[] = {
        {"a/./b/../c", "a/c"},
        {"out/maps/../data/city/", "out/data/city/"},
        // Names outside any one-byte code page come back as they went in.
        {"Выход/maps/../data/Карта 地図/", "Выход/data/Карта 地図/"},
        {"/srv/maps/../data/", "/srv/data/"},
        {"./maps/", "maps/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalPath(c.given), c.normal) << c.given;
}

TEST(PathText, TextOfPathOfIsTheSameText)
{
    for (const std::string text : {"Église/ы.map", "Европа карта.png", "data/city/1.png"})
        EXPECT_EQ(TextOf(PathOf(text)), text);
    // parent_path drops the separator after the folder, while FolderOf below keeps it.
    EXPECT_EQ(TextOf(PathOf("Выход/maps/city.map").parent_path()), "Выход/maps");
}



TEST(PathText, FolderOfEndsAtTheLastSeparatorOfTheSystem)
{
    // Joining the folder and the bare name gives the path back, so a path without a separator has
    // an empty folder.
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"out/maps/city.map", "out/maps/"},
        {"city.map", ""},
        {"/city.map", "/"},
        {"out/maps/", "out/maps/"},
        {"Выход/карты/город.map", "Выход/карты/"},
#ifdef _WIN32
        // As Windows' "Open with" names a map.
        {"Z:\\work\\out\\maps\\city.map", "Z:\\work\\out\\maps\\"},
        {"C:\\out/maps\\city.map", "C:\\out/maps\\"},
#else
        // A name may hold '\' on Linux.
        {"out/a\\b.map", "out/"},
        {"a\\b.map", ""},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

}  // namespace
