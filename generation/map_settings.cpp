/*
 * Reads an existing map back into generation settings: the descriptor opened by the map reader
 * supplies the names, tile size, store kind and depth hint, and the path supplies the output root.
 */
#include "generation/map_settings.h"

#include <filesystem>

#include "maps/map_reader.h"
#include "platform/path_text.h"
#include "points/pointlist.h"

TDepthHint DepthHintOf(const TMapDescriptor& map)
{
    // The shift by one means quality 0 becomes enumerator value 1.
    return map.Quality < 0 ? TDepthHint::Auto : static_cast<TDepthHint>(map.Quality + 1);
}

TMapSettingsRead ReadMapSettings(const std::string& descriptorPath, const std::string& codePage)
{
    // Nothing of the map is decoded: no tile cache to speak of.
    const TMapReader map(descriptorPath, codePage, 0);
    TMapSettingsRead read;
    GenerationSettings& s = read.Settings;
    // OUT/maps/NAME.map: the map's folders lie in OUT.
    const std::filesystem::path folder =
        std::filesystem::absolute(PathOf(descriptorPath)).lexically_normal().parent_path();
    std::string root = TextOf(folder.has_parent_path() ? folder.parent_path() : folder);
    // "/out/maps/a.map" gives "/out/", while "/maps/a.map" gives "/", which already ends in the
    // slash and gets no second one.
    if (root.empty() || root.back() != '/')
        root += '/';
    s.OutputRoot = root;
    s.MapName = map.Name();
    s.MapCaption = map.Caption();
    s.TileWidth = map.TileWidth();
    s.TileHeight = map.TileHeight();
    s.StoreKind = map.StoreKind();
    s.DepthHint = DepthHintOf(map.Descriptor());
    s.CodePage = codePage;
    const TMapList waymarks = map.Waymarks();
    const TMapList points = map.Points();
    // The settings take the lists' bytes undecoded; only the text copies below depend on the code
    // page.
    s.WaymarkLines = waymarks.FileBytes;
    s.PointLines = points.FileBytes;
    read.Waymarks = FileBytesToListText(waymarks.FileBytes, codePage);
    read.Points = FileBytesToListText(points.FileBytes, codePage);
    return read;
}
