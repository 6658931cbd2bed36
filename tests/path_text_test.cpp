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
    EXPECT_EQ(TextOf(PathOf("Выход/maps/city.map").parent_path()), "Выход/maps");
}

}  // namespace
