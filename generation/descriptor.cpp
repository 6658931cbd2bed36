#include "generation/descriptor.h"

#include <charconv>

#include "generation/version.h"
#include "platform/error.h"
#include "stores/storage.h"

std::vector<std::string> MapDescriptorLines(const GenerationSettings& s, int nw, int nh,
                                            const std::string& storeTypeName)
{
    const std::string ext = PointListExt[s.PointListFormat == 1 ? 1 : 0];
    std::vector<std::string> lines = {
        "caption\t=" + s.MapCaption,
        "TileW\t=" + std::to_string(s.TileWidth),
        "TileH\t=" + std::to_string(s.TileHeight),
        "NW\t=" + std::to_string(nw),
        "NH\t=" + std::to_string(nh),
        std::string("Generator\t=") + kGeneratorName + " " + kAuthorNotice,
        "Storage\t=" + storeTypeName + ":..\\data\\" + s.MapName,
        "Waymarks\t=..\\marks\\" + s.MapName + "." + ext,
        "Points\t=..\\points\\" + s.MapName + "." + ext,
    };
    if (s.DepthHint != TDepthHint::Auto)
        lines.push_back("Quality\t=" + std::to_string(static_cast<int>(s.DepthHint) - 1));
    lines.push_back("Geo1\t=");
    lines.push_back("Geo2\t=");
    lines.push_back("Geo3\t=");
    return lines;
}

void WriteMapDescriptor(TTextFileWriter& file, const GenerationSettings& settings, int nw, int nh,
                        const TStorage& store)
{
    for (const std::string& line : MapDescriptorLines(settings, nw, nh, store.GetTypeName()))
        file.WriteLine(ToCodePage(line, settings.CodePage, "map descriptor"));
}

namespace {

int ParseCount(const std::string& value, const std::string& key, const std::string& path, int line)
{
    int n = 0;
    const char* end = value.data() + value.size();
    const auto r = std::from_chars(value.data(), end, n);
    if (r.ec != std::errc() || r.ptr != end || n < 0)
        throw Exception("Map descriptor \"" + path + "\", line " + std::to_string(line) + ": " + key +
                        " value \"" + value + "\" is not a number");
    return n;
}

}  // namespace

TMapDescriptor ParseMapDescriptor(const std::string& bytes, const std::string& path)
{
    TMapDescriptor d;
    bool seen[5] = {};  // TileW, TileH, NW, NH, Storage
    std::size_t start = 0;
    int lineNo = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t sep = line.find("\t=");
        if (sep == std::string::npos)
            throw Exception("Map descriptor \"" + path + "\", line " + std::to_string(lineNo) +
                            ": no \"<TAB>=\" separator");
        const std::string key = line.substr(0, sep);
        const std::string value = line.substr(sep + 2);
        if (key == "caption") {
            d.Caption = value;
        } else if (key == "TileW") {
            d.TileW = ParseCount(value, key, path, lineNo), seen[0] = true;
        } else if (key == "TileH") {
            d.TileH = ParseCount(value, key, path, lineNo), seen[1] = true;
        } else if (key == "NW") {
            d.NW = ParseCount(value, key, path, lineNo), seen[2] = true;
        } else if (key == "NH") {
            d.NH = ParseCount(value, key, path, lineNo), seen[3] = true;
        } else if (key == "Quality") {
            d.Quality = ParseCount(value, key, path, lineNo);
        } else if (key == "Storage") {
            const std::size_t colon = value.find(':');
            if (colon == std::string::npos)
                throw Exception("Map descriptor \"" + path + "\", line " + std::to_string(lineNo) +
                                ": Storage value \"" + value + "\" has no \":\"");
            d.StoreKind = value.substr(0, colon);
            d.StorePath = value.substr(colon + 1);
            seen[4] = true;
        }
    }
    static const char* names[5] = {"TileW", "TileH", "NW", "NH", "Storage"};
    for (int i = 0; i < 5; ++i)
        if (!seen[i])
            throw Exception("Map descriptor \"" + path + "\" has no " + names[i] + " line");
    return d;
}
