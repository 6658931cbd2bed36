/*
 * Builds the map descriptor's lines from the settings and the tile grid, then writes them to an
 * open file. The text stays UTF-8 while it is put together, and each line is converted to the code
 * page just before it is written.
 */
#include "generation/descriptor.h"

#include <charconv>

#include "generation/version.h"
#include "platform/error.h"
#include "stores/storage.h"

namespace {

std::string Line(TDescriptorKey key, const std::string& value)
{
    return std::string(kDescriptorKeys[key]) + kDescriptorSeparator + value;
}

}  // namespace

std::vector<std::string> MapDescriptorLines(const GenerationSettings& s, int nw, int nh,
                                            const std::string& storeTypeName)
{
    // Format 1 takes the second extension and every other value the first, so the index stays
    // within 0 and 1.
    const std::string ext = PointListExt[s.PointListFormat == 1 ? 1 : 0];
    std::vector<std::string> lines = {
        Line(kCaption, s.MapCaption),
        Line(kTileW, std::to_string(s.TileWidth)),
        Line(kTileH, std::to_string(s.TileHeight)),
        Line(kNW, std::to_string(nw)),
        Line(kNH, std::to_string(nh)),
        Line(kGenerator, std::string(kGeneratorName) + " " + kAuthorNotice),
        Line(kStorage, storeTypeName + ":" + kDataFolder + s.MapName),
        Line(kWaymarks, kMarksFolder + s.MapName + "." + ext),
        Line(kPoints, kPointsFolder + s.MapName + "." + ext),
    };
    // Auto adds no line at all. The other hints are written as their enum value less one, so
    // reordering TDepthHint would change what the file says.
    if (s.DepthHint != TDepthHint::Auto)
        lines.push_back(Line(kQuality, std::to_string(static_cast<int>(s.DepthHint) - 1)));
    // These keys are written with empty values, so their lines are present in every descriptor.
    lines.push_back(Line(kGeo1, ""));
    lines.push_back(Line(kGeo2, ""));
    lines.push_back(Line(kGeo3, ""));
    return lines;
}

void WriteMapDescriptor(TTextFileWriter& file, const GenerationSettings& settings, int nw, int nh,
                        const TStorage& store)
{
    // Conversion goes line by line, so when one cannot be converted the lines before it have
    // already been handed to the file.
    for (const std::string& line : MapDescriptorLines(settings, nw, nh, store.GetTypeName()))
        file.WriteLine(ToCodePage(line, settings.CodePage, "map descriptor"));
}
