// A written map's settings read back to make it again: what the command line
// wrote comes back, in the code page it is read in, with the output folder
// the one above the descriptor's.
#include <gtest/gtest.h>

#include <filesystem>

#include "generation/map_settings.h"
#include "platform/error.h"
#include "support/process_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A 300 x 200 picture made into a map NAME under `out`; its descriptor.
std::string MakeMap(const std::string& out, const std::vector<std::string>& more)
{
    std::vector<std::string> args{"generate", TestData("pictures/map/osm-300x200.png"), "--out", out, "--quiet"};
    // The extra options go after the fixed ones. No --name is among them, so the map takes the
    // picture's file name without its extension, which the returned path relies on.
    args.insert(args.end(), more.begin(), more.end());
    const CommandResult r = RunCliWith(args);
    // A failed run is only recorded here; the path is returned all the same, and the caller goes
    // on to read a descriptor that may not exist.
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return out + "/maps/osm-300x200.map";
}

}  // namespace

TEST(MapSettings, WhatTheMapWasMadeWithComesBack)
{
    TempDir dir;
    const std::string marks = dir / "marks.txt";
    // "Église:10,20" in WINDOWS-1252.
    WriteFileBytes(marks, {0xC9, 'g', 'l', 'i', 's', 'e', ':', '1', '0', ',', '2', '0', '\r', '\n'});
    const std::string descriptor =
        MakeMap(dir / "out", {"--codepage", "WINDOWS-1252", "--caption", "Carte L\xC3\xA9man", "--tile-width",
                                      "128", "--tile-height", "64", "--store", "dir", "--depth", "16", "--waymarks",
                                      marks});
    const TMapSettingsRead read = ReadMapSettings(descriptor, "WINDOWS-1252");
    const GenerationSettings& s = read.Settings;
    // The expected root is made canonical as well, so a temporary folder reached through a
    // symbolic link still compares equal; the closing slash is part of the value.
    EXPECT_EQ(s.OutputRoot, fs::weakly_canonical(dir / "out").generic_string() + "/");
    EXPECT_EQ(s.MapName, "osm-300x200");
    EXPECT_EQ(s.MapCaption, "Carte L\xC3\xA9man");
    EXPECT_EQ(s.TileWidth, 128);
    EXPECT_EQ(s.TileHeight, 64);
    EXPECT_EQ(s.StoreKind, TStoreKind::Dir);
    EXPECT_EQ(s.DepthHint, TDepthHint::Bit16);
    EXPECT_EQ(s.CodePage, "WINDOWS-1252");
    // The same mark in two forms: here as UTF-8 with a bare line feed, so byte C9 has become C3
    // 89, and below in the code page's own bytes with CR LF kept.
    EXPECT_EQ(read.Waymarks, "\xC3\x89glise:10,20\n");
    EXPECT_EQ(s.WaymarkLines, "\xC9glise:10,20\r\n");
    // No point list was given: an empty one.
    EXPECT_EQ(read.Points, "");
}

TEST(MapSettings, DepthHintOfEachQualityLine)
{
    const std::pair<int, TDepthHint> cases[] = {
        {-1, TDepthHint::Auto}, {0, TDepthHint::Bit8}, {1, TDepthHint::Bit16}};
    for (const auto& [quality, hint] : cases) {
        TMapDescriptor map;
        map.Quality = quality;
        EXPECT_EQ(DepthHintOf(map), hint) << quality;
    }
}

TEST(MapSettings, ARelativePathFindsTheFolderAboveMaps)
{
    TempDir dir;
    const std::string descriptor = MakeMap(dir / "out", {"--store", "solid"});
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // checks.
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path() + "/out/maps");
    TMapSettingsRead read;
    // The bare file name holds no folder, so the root can only come from the current one. An
    // expectation that doesn't end the test lets the restoring line run even after a throw.
    EXPECT_NO_THROW(read = ReadMapSettings("osm-300x200.map", "WINDOWS-1251"));
    fs::current_path(before);
    EXPECT_EQ(read.Settings.OutputRoot, fs::weakly_canonical(dir / "out").generic_string() + "/");
    EXPECT_EQ(read.Settings.StoreKind, TStoreKind::Solid);
}

TEST(MapSettings, WhatIsNoMapIsRefusedByName)
{
    TempDir dir;
    const std::string path = dir / "notes.map";
    // The file exists and can be read, so the refusal has to come from its content.
    WriteFileBytes(path, {'n', 'o', '\r', '\n'});
    try {
        ReadMapSettings(path, "WINDOWS-1251");
        FAIL() << "read";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}
