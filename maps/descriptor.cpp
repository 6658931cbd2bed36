/*
 * Reads a map descriptor strictly: fixed keys in a fixed order, one per line, each line ended by
 * CR LF. The bytes are read up to a size limit, split into lines, and each line is split into key
 * and value before the main loop checks order and hands the value to TParser, which fills the
 * TMapDescriptor. Order matters beyond neatness, because the list paths are compared with the map
 * name taken from the Storage line. The first fault found ends the parse with an exception naming
 * the file and, where one is to blame, the line.
 */
#include "maps/descriptor.h"

#include <cerrno>
#include <algorithm>
#include <charconv>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "stores/store_kind.h"

namespace {

// A bad line end is recorded here rather than thrown, so that faults are reported in line order by
// the main loop. Ending points at string literals, so lines can be copied and moved freely.
struct TLine {
    int No = 0;
    std::string Text;
    const char* Ending = nullptr;  // what is wrong with its end, or nullptr
};

// The lines as the viewer would split them (at CR LF), each with what is
// wrong with its end; no more than one past the last key, which is a fault
// whatever it holds.
std::vector<TLine> SplitLines(const std::string& bytes)
{
    std::vector<TLine> lines;
    std::size_t start = 0;
    while (start < bytes.size() && lines.size() <= kKeyCount) {
        TLine line;
        line.No = static_cast<int>(lines.size()) + 1;
        // Stops at whichever of CR and LF comes first, so Text contains neither.
        const std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            line.Text = bytes.substr(start);
            line.Ending = "does not end with CR LF: the file ends inside it";
            start = bytes.size();
        } else {
            line.Text = bytes.substr(start, end - start);
            if (bytes[end] == '\n')
                line.Ending = "ends with LF alone, not CR LF";
            else if (end + 1 == bytes.size() || bytes[end + 1] != '\n')
                line.Ending = "ends with CR alone, not CR LF";
            // A proper CR LF is skipped as two bytes, a lone CR or LF as one: in "A\nB" the LF is
            // at 1 and the next line starts at 2.
            start = end + (line.Ending ? 1 : 2);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

int KeyOf(const std::string& name)
{
    // The position in kDescriptorKeys doubles as the TDescriptorKey value and as the line's place
    // in the order, so table and enum must stay in step. The match is exact, including case.
    for (int k = 0; k < kKeyCount; ++k)
        if (name == kDescriptorKeys[k])
            return k;
    return -1;
}

class TParser {
public:
    explicit TParser(const std::string& path) : FPath(path) {}

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw Exception("Map descriptor \"" + FPath + "\" " + what);
    }
    [[noreturn]] void Fail(int line, const std::string& what) const
    {
        throw Exception("Map descriptor \"" + FPath + "\", line " + std::to_string(line) + ": " + what);
    }

    // Decimal digits without sign or leading zeros, as the writer puts them.
    int Count(const TLine& line, const std::string& key, const std::string& value) const
    {
        // from_chars takes a minus sign and stops quietly at the first foreign character, hence
        // the extra tests: "-5" fails on its first character, "12x" on r.ptr, "2147483648" on r.ec
        // and "007" on its leading zero. A plain "0" passes. The empty test comes first because
        // value[0] is read after it.
        int n = 0;
        const char* end = value.data() + value.size();
        const auto r = std::from_chars(value.data(), end, n);
        if (value.empty() || value[0] < '0' || value[0] > '9' || r.ec != std::errc() || r.ptr != end ||
            (value[0] == '0' && value.size() > 1))
            Fail(line.No, key + " value \"" + value + "\" is not a number");
        return n;
    }

    int TileSize(const TLine& line, const std::string& key, const std::string& value) const
    {
        const int n = Count(line, key, value);
        if (!IsOfferedTileSize(n))
            Fail(line.No, key + " value " + value + " is not one of the tile sizes " + TileSizeNames());
        return n;
    }

    // "..\marks\NAME.txt": the list of the store's map, in the format's folder.
    void ListPath(const TLine& line, TDescriptorKey key, const char* folder, const std::string& value,
                  const std::string& name) const
    {
        // Any of the extensions will do, though the message names the first. `name` is the map
        // name set by Storage, so that line must have been parsed already.
        for (const char* ext : PointListExt)
            if (value == folder + name + "." + ext)
                return;
        Fail(line.No, std::string(kDescriptorKeys[key]) + " value \"" + value + "\" is not \"" + folder + name + "." +
                          PointListExt[0] + "\"");
    }

    void Storage(const TLine& line, const std::string& value, TMapDescriptor& d) const
    {
        // Splits at the first colon; later ones stay in the path.
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos)
            Fail(line.No, "Storage value \"" + value + "\" has no \":\"");
        d.StoreKind = value.substr(0, colon);
        d.StorePath = value.substr(colon + 1);
        // The kind is parsed to reject unknown names; the descriptor keeps the text.
        TStoreKind kind;
        if (!ParseStoreKind(d.StoreKind, kind))
            Fail(line.No, "unknown store kind \"" + d.StoreKind + "\"");
        const std::string prefix = kDataFolder;
        // A path without the prefix gives an empty name and so fails the same test. The name must
        // be a single folder: "." would be the data folder itself, ".." its parent, and a slash of
        // either sort would lead deeper or elsewhere.
        d.MapName = d.StorePath.substr(0, prefix.size()) == prefix ? d.StorePath.substr(prefix.size()) : "";
        if (d.MapName.empty() || d.MapName == "." || d.MapName == ".." ||
            d.MapName.find_first_of("\\/") != std::string::npos)
            Fail(line.No, "Storage value \"" + value + "\" is not \"" + d.StoreKind + ":" + prefix + "NAME\"");
    }

    void Value(const TLine& line, TDescriptorKey key, const std::string& value, TMapDescriptor& d) const
    {
        switch (key) {
        case kCaption:
            d.Caption = value;
            break;
        case kTileW:
            d.TileW = TileSize(line, kDescriptorKeys[key], value);
            break;
        case kTileH:
            d.TileH = TileSize(line, kDescriptorKeys[key], value);
            break;
        case kNW:
            d.NW = Count(line, kDescriptorKeys[key], value);
            break;
        case kNH:
            d.NH = Count(line, kDescriptorKeys[key], value);
            break;
        case kStorage:
            Storage(line, value, d);
            break;
        case kWaymarks:
            ListPath(line, key, kMarksFolder, value, d.MapName);
            d.WaymarksPath = value;
            break;
        case kPoints:
            ListPath(line, key, kPointsFolder, value, d.MapName);
            d.PointsPath = value;
            break;
        case kQuality:
            if (value != "0" && value != "1")
                Fail(line.No, "Quality value \"" + value + "\" is neither 0 nor 1");
            d.Quality = value[0] - '0';
            break;
        // These lines must be present and in place, but their values are neither checked nor kept.
        // kKeyCount is not a key: KeyOf returns smaller numbers.
        case kGenerator:
        case kGeo1:
        case kGeo2:
        case kGeo3:
        case kKeyCount:
            break;
        }
    }

private:
    std::string FPath;
};

}  // namespace

TMapDescriptor ParseMapDescriptor(const std::string& bytes, const std::string& path)
{
    const TParser parser(path);
    const std::vector<TLine> lines = SplitLines(bytes);
    // Each line's key and value; keys of lines not yet reached tell a
    // missing line from one out of place.
    std::vector<std::pair<int, std::string>> parsed;
    // All lines are split before any is judged, because comesLater has to look ahead. The cut is
    // at the first separator, two characters long, so a caption may contain another one.
    for (const TLine& line : lines) {
        const std::size_t sep = line.Text.find(kDescriptorSeparator);
        const int key = sep == std::string::npos ? -1 : KeyOf(line.Text.substr(0, sep));
        parsed.emplace_back(key, sep == std::string::npos ? std::string() : line.Text.substr(sep + 2));
    }
    auto comesLater = [&](std::size_t from, int key) {
        for (std::size_t j = from; j < parsed.size(); ++j)
            if (parsed[j].first == key)
                return true;
        return false;
    };

    TMapDescriptor d;
    bool seen[kKeyCount] = {};
    int next = kCaption;  // the key the next line should have
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TLine& line = lines[i];
        if (line.Ending)
            parser.Fail(line.No, line.Ending);
        const std::size_t sep = line.Text.find(kDescriptorSeparator);
        if (sep == std::string::npos)
            parser.Fail(line.No, "no \"<TAB>=\" separator");
        const int key = parsed[i].first;
        if (key < 0)
            parser.Fail(line.No, "unknown key \"" + line.Text.substr(0, sep) + "\"");
        // Tested before the order, so that a repeated line is called a second one and not one out
        // of place.
        if (seen[key])
            parser.Fail(line.No, "a second " + std::string(kDescriptorKeys[key]) + " line");
        // Quality is the one line that may be left out: when Geo1 arrives in its place, the
        // expected key moves on and d.Quality keeps its initial value.
        if (key == kGeo1 && next == kQuality)  // no depth hint
            next = kGeo1;
        if (key != next) {
            // Repeated keys were caught above, so what gets here is a Quality line that was
            // skipped earlier and follows Geo3.
            if (next == kKeyCount)
                parser.Fail(line.No, std::string(kDescriptorKeys[key]) + " line after the last line, Geo3");
            // If NW is due but NH comes, the fault depends on the rest: with an NW line further
            // down, NH is out of place; without one, NW is missing. Where Quality is due, Geo1 is
            // looked for instead, as Quality may be absent.
            const int missing = next == kQuality ? kGeo1 : next;
            if (!comesLater(i + 1, missing))
                parser.Fail("has no " + std::string(kDescriptorKeys[missing]) + " line");
            parser.Fail(line.No, std::string(kDescriptorKeys[key]) + " line out of place: the " + kDescriptorKeys[next] +
                                     (next == kQuality ? " or Geo1" : "") + " line should come here");
        }
        seen[key] = true;
        parser.Value(line, static_cast<TDescriptorKey>(key), parsed[i].second, d);
        next = key + 1;
    }
    // The lines ran out early; an empty file ends here too, reported as lacking its first key.
    if (next < kKeyCount)
        parser.Fail("has no " + std::string(kDescriptorKeys[next == kQuality ? kGeo1 : next]) + " line");
    return d;
}

TMapDescriptor ReadMapDescriptor(const std::string& path)
{
    TFileStatus st {};
    // The path is examined before it is opened, since opening a pipe could already block.
    if (!PathStatus(path, st))
        throw EStreamError(SystemMessage("Cannot open file", path, errno));
    if (!S_ISREG(st.st_mode))  // a pipe or device would never end
        throw Exception("Map descriptor \"" + path + "\" is not a file");
    return ReadMapDescriptor(TFileReader(path));
}

TMapDescriptor ReadMapDescriptor(const TFileReader& file)
{
    const std::string& path = file.Path();
    // One byte more than the limit is enough to tell: a file of exactly kMaxDescriptorBytes comes
    // back whole and passes, a larger one fills the extra byte and is refused without reading the
    // rest.
    std::string bytes(static_cast<std::size_t>(std::min<uint64_t>(file.Size(), kMaxDescriptorBytes)) + 1, '\0');
    bytes.resize(file.ReadUpTo(0, bytes.data(), bytes.size()));
    if (bytes.size() > kMaxDescriptorBytes)
        throw Exception("Map descriptor \"" + path + "\" is larger than a descriptor can be (" +
                        std::to_string(kMaxDescriptorBytes) + " bytes)");
    return ParseMapDescriptor(bytes, path);
}
