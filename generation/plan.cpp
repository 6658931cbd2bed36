/*
 * Turns a request that names one or more sources into checked settings per map, then readies each
 * map and hands it to RunGeneration. PlanMaps sets names, paths, captions and given lists, and
 * refuses a set whose names clash. CompleteMap later opens a source that is itself a map and takes
 * from it what the request left unsaid, guided by the Given flags PlanMaps set. FitMapToPicture
 * reads the picture's size and drops places outside the map. Lists are moved by the crop before
 * they are fitted, because the fit measures against the cropped size. RunPlannedMap keeps that
 * order.
 */
#include "generation/plan.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "generation/crop.h"
#include "generation/map_replace.h"
#include "generation/map_settings.h"
#include "generation/picture_source.h"
#include "maps/map_reader.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "points/pointlist.h"

namespace {

// One side of a map more than this many times the other is worth a word, and
// so is a map under the smallest tile's side both ways.
constexpr int kExtremeShape = 50;
constexpr int kSmallestMapSide = 64;

// Climbs from `folder` to the nearest ancestor that exists: if "out/new/" is missing, "out/" is
// tried next. When nothing on the path exists the answer is ".", the current folder.
std::string ExistingFolder(std::string folder)
{
    TFileStatus st {};
    while (!folder.empty() && !PathStatus(folder, st)) {
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        // The slash is kept with the parent, so "/x" climbs to "/" and not to an empty path, which
        // would mean the current folder.
        const std::size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    }
    return folder.empty() ? "." : folder;
}

// Code points of UTF-8 text; false when it is not UTF-8.
bool DecodeUtf8(const std::string& text, std::vector<char32_t>& out)
{
    // On false, `out` still holds the characters before the bad byte, so callers use it only after
    // true.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow it; -1 marks a byte that cannot start a
        // character, such as a stray continuation byte.
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A character cut off by the end of the text is refused here, which keeps the loop below
        // inside the string.
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra))
            return false;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
        // following bytes. For 0xD0 0xBA, 0xD0 gives 0x10, and shifting in 0x3A gives 0x43A.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// The lower-case letter of the scripts map names are written in here.
char32_t Lower(char32_t c)
{
    // 0xD7 is the multiplication sign, which sits among the Latin-1 capitals and has no lower
    // case.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    // The lower case of this letter lies back in Latin-1, so it must be caught before the pair
    // rule below, which would return it unchanged.
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs
        // Up to 0x137 and from 0x14A to 0x177 the capital is the even one of a pair, so setting
        // the low bit gives the small letter and leaves a small letter alone. In the remaining
        // stretches the capital is odd: 0x141 becomes 0x142, and 0x142 stays.
        const bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        // These three have no partner next to them; the pair arithmetic would turn two of them
        // into unrelated letters.
        if (c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return evenUpper ? (c | 1) : ((c & 1) ? c + 1 : c);
    }
    // Greek and Cyrillic capitals lie 32 below their small letters: 0x41F becomes 0x43F. 0x3A2 is
    // an unassigned gap in the Greek row.
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    // The capital sigma 0x3A3 lowers to 0x3C3, so the final form must land there too, or a word
    // ending in sigma would differ from its capitals.
    if (c == 0x3C2)  // final sigma
        return 0x3C3;
    if (c == 0x386)
        return 0x3AC;
    // The accented Greek capitals are not at one fixed distance from their small letters, hence
    // the separate offsets: 0x388 + 37 is 0x3AD, and 0x38E + 63 is 0x3CD.
    if (c >= 0x388 && c <= 0x38A)
        return c + 37;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 63;
    // The second Cyrillic row of capitals is 80 below its small letters: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

// The form in which two names are compared where case is ignored. It serves comparison alone and
// is not used as a file name. Trailing dots and spaces go first, so "Map. " and "map" fold alike.
std::u32string FoldedName(const std::string& name)
{
    std::string trimmed = name;
    while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' '))
        trimmed.pop_back();
    std::vector<char32_t> code;
    std::u32string folded;
    if (!DecodeUtf8(trimmed, code)) {
        // Not UTF-8: other bytes stay as they are, apart from any code point.
        for (const char c : trimmed) {
            const auto b = static_cast<unsigned char>(c);
            // 0x110000 is one past the last Unicode code point, so the raw byte 0xE0 becomes
            // 0x1100E0 and cannot match the letter U+00E0 of a name that is UTF-8.
            folded += b < 0x80 ? Lower(b) : 0x110000 + b;
        }
        return folded;
    }
    for (const char32_t c : code)
        folded += Lower(c);
    return folded;
}


// A given list in the code page with CR LF breaks, moved by the crop.
std::string GivenList(const TGivenList& list, const GenerationSettings& s, const char* what, const char* shortName,
                      std::vector<TCropNote>& notes)
{
    // A list that came without a file is named in messages by its kind alone.
    const std::string file = list.File.empty() ? "" : " \"" + list.File + "\"";
    std::string bytes;
    try {
        bytes = ListTextToFileBytes(list.Text, s.CodePage, what + file);
    } catch (const std::bad_alloc&) {
        throw Exception("Out of memory while reading the " + std::string(what) + file);
    }
    if (!s.Crop)
        return bytes;
    const std::string name = list.File.empty() ? std::string(what) : shortName + file;
    const TCroppedList cropped = CropList(bytes, *s.Crop, name);
    // The note is added even when no place was left out; LeftOut carries the count.
    notes.push_back({name, cropped.Places, cropped.LeftOut, CropText(*s.Crop)});
    return cropped.Bytes;
}

// A map source's list as its file holds it, moved by the crop; a note only for
// a list that exists.
std::string CarriedList(const TMapList& list, const std::string& path, const GenerationSettings& s,
                        const char* shortName, std::vector<TCropNote>& notes)
{
    if (!s.Crop)
        return list.FileBytes;
    const std::string name = std::string(shortName) + " \"" + path + "\"";
    const TCroppedList cropped = CropList(list.FileBytes, *s.Crop, name);
    if (list.Present)
        notes.push_back({name, cropped.Places, cropped.LeftOut, CropText(*s.Crop)});
    return cropped.Bytes;
}

// Thrown by the gate once the reader has told the picture's size, so that
// nothing of the picture is decoded.
struct TSizeKnown {};

// A list's lines that the map can hold: places inside width x height, empty
// lines, and lines that are no place, which are saved as they are (a list is
// the user's text) but named in `notes`, as the viewer skips them. Places
// outside are left out and counted in `notes`.
std::string FitList(const std::string& bytes, int width, int height, const std::string& codePage,
                    const char* what, std::vector<std::string>& notes)
{
    // A list that ListSaved turns down goes back untouched and without a note.
    if (!ListSaved(bytes))
        return bytes;
    std::string kept;
    std::vector<std::string> bad;
    int badCount = 0, places = 0, outside = 0;
    std::size_t start = 0;
    // `number` counts empty lines as well, so the line numbers in the note match what an editor
    // shows.
    for (int number = 1; start < bytes.size(); ++number) {
        std::size_t end = bytes.find("\r\n", start);
        // A last line without CR LF ends at the end of the bytes; `next` then equals the size and
        // ends the loop.
        const std::size_t next = end == std::string::npos ? bytes.size() : end + 2;
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        // Kept lines are copied with their own break, so they come out byte for byte as they went
        // in.
        const std::string withBreak = bytes.substr(start, next - start);
        start = next;
        if (line.empty()) {
            kept += withBreak;
            continue;
        }
        std::string title;
        int x = -1, y = -1;
        if (!ReadPlace(line, title, x, y)) {
            kept += withBreak;
            // The first three such lines are quoted in the note; later ones are only counted,
            // which keeps the message short for a file that is no list at all.
            if (++badCount <= 3) {
                std::string text;
                try {
                    // The list is in the map's code page while messages are UTF-8. A line that
                    // cannot be converted is shown as its raw bytes, so the note does not stop the
                    // run.
                    text = FromCodePage(line, codePage);
                } catch (const Exception&) {
                    text = line;
                }
                bad.push_back(std::to_string(number) + " (\"" + text + "\")");
            }
            continue;
        }
        ++places;
        // Places count from 0, so a map 800 pixels wide holds x = 799 but not 800.
        if (x < 0 || y < 0 || x >= width || y >= height) {
            ++outside;
            continue;
        }
        kept += withBreak;
    }
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (outside > 0)
        notes.push_back("The " + std::string(what) + ": " + std::to_string(outside) + " of " +
                        std::to_string(places) + " places lie outside the map's picture of " + size +
                        " pixels and are left out");  // as the crop's note says it
    // The last quoted line is joined with "and" only when nothing follows it: three bad lines read
    // "a, b and c", five read "a, b, c and 2 more".
    if (badCount > 0) {
        std::string lines;
        for (std::size_t i = 0; i < bad.size(); ++i)
            lines += (i == 0 ? "" : i + 1 == bad.size() && badCount == static_cast<int>(bad.size()) ? " and " : ", ") +
                     bad[i];
        if (badCount > static_cast<int>(bad.size()))
            lines += " and " + std::to_string(badCount - static_cast<int>(bad.size())) + " more";
        notes.push_back("The " + std::string(what) + ": " + (badCount == 1 ? "line " : "lines ") + lines +
                        (badCount == 1 ? " is" : " are") +
                        " no place \"title:X,Y\": saved as written, but the viewer skips " +
                        (badCount == 1 ? "it" : "them"));
    }
    return kept;
}

}  // namespace

// The grid is that of the map, so with a crop it is counted from the crop's sides, while
// PictureWidth and PictureHeight keep the whole picture's.
TMapShape MapShape(int pictureWidth, int pictureHeight, const GenerationSettings& s)
{
    TMapShape shape;
    shape.PictureWidth = pictureWidth;
    shape.PictureHeight = pictureHeight;
    shape.Width = s.Crop ? s.Crop->Width : pictureWidth;
    shape.Height = s.Crop ? s.Crop->Height : pictureHeight;
    shape.Columns = TileCount(shape.Width, s.TileWidth);
    shape.Rows = TileCount(shape.Height, s.TileHeight);
    // The cast comes before the product because the product can pass an int: 60000 x 60000 tiles
    // is 3.6 billion.
    shape.Tiles = static_cast<long long>(shape.Columns) * shape.Rows;
    return shape;
}

// The size comes by one of two ways. A reader that asks the gate is stopped there by TSizeKnown,
// with the size already stored; a source that opens without asking, such as a BMP, is opened and
// asked. Errors other than TSizeKnown pass to the caller.
void ReadPictureSize(const std::string& path, const std::string& codePage, int& width, int& height)
{
    width = height = 0;
    TReaderOptions options;
    options.CodePage = codePage;
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void and not fit a gate, which returns a byte count.
    options.Gate = [&](const TReaderMemory& m) -> uint64_t {
        width = m.Width;
        height = m.Height;
        throw TSizeKnown{};
    };
    try {
        const TPictureSource source = OpenPictureSource(path, options);
        width = source.Width();
        height = source.Height();
    } catch (const TSizeKnown&) {
        // the header was enough
    }
}

// Opens the source just to learn its size, so a source that cannot be opened throws from here,
// before the map is changed.
TMapShape FitMapToPicture(TPlannedMap& map)
{
    int width = 0, height = 0;
    ReadPictureSize(map.Settings.SourcePath, map.Settings.CodePage, width, height);
    return FitMapToPicture(map, width, height);
}

// Changes the map's lists in place, so a later call with a larger size does not bring back places
// an earlier one dropped. Both kinds of notes are cleared first and describe the latest call
// alone.
TMapShape FitMapToPicture(TPlannedMap& map, int pictureWidth, int pictureHeight)
{
    GenerationSettings& s = map.Settings;
    const TMapShape shape = MapShape(pictureWidth, pictureHeight, s);
    map.PictureNotes.clear();
    // The limits are the map's sides, not the picture's: with a crop, the lists have already been
    // moved to the crop's corner.
    s.WaymarkLines = FitList(s.WaymarkLines, shape.Width, shape.Height, s.CodePage, "waymark list", map.PictureNotes);
    s.PointLines = FitList(s.PointLines, shape.Width, shape.Height, s.CodePage, "point list", map.PictureNotes);
    std::vector<std::string>& notes = map.ShapeNotes;
    notes.clear();
    const std::string size = std::to_string(shape.Width) + " x " + std::to_string(shape.Height) + " pixels";
    // Both sides must be under 64 to be too small; 40 x 200 gets no note at all. The shape test is
    // strict, so 5000 x 100 passes and 5001 x 100 is extreme. It multiplies in 64 bits because 50
    // times a side can pass an int.
    if (shape.Width < kSmallestMapSide && shape.Height < kSmallestMapSide)
        notes.push_back("The map's picture is " + size + ", too small to be a map: less than the smallest tile (" +
                        std::to_string(kSmallestMapSide) + " x " + std::to_string(kSmallestMapSide) +
                        "), the rest of its tile black fill");
    else if (shape.Width > 0 && shape.Height > 0 &&
             (int64_t{shape.Width} > int64_t{kExtremeShape} * shape.Height ||
              int64_t{shape.Height} > int64_t{kExtremeShape} * shape.Width))
        notes.push_back("The map's picture is " + size + ", an extreme shape (one side more than " +
                        std::to_string(kExtremeShape) + " times the other): a strip of " +
                        std::to_string(shape.Columns) + " x " + std::to_string(shape.Rows) + " tiles");
    return shape;
}

std::string CropNoteText(const TCropNote& n)
{
    return "The " + n.List + ": " + std::to_string(n.LeftOut) + " of " + std::to_string(n.Places) +
           " places lie outside the crop " + n.Crop + " and are left out";
}

// Tries two captions and returns the first that the code page can hold. A map of a set prefers its
// own name, so that the set's maps differ; a single map prefers the default caption. If neither
// fits, the result is empty.
std::string DefaultCaption(const std::string& mapName, const std::string& codePage, bool ofSet)
{
    // The first characters of the name, as many as a caption may have.
    std::string name = mapName;
    std::vector<char32_t> code;
    // A name that is not UTF-8 has no characters to count and is left at full length.
    if (DecodeUtf8(name, code) && code.size() > static_cast<std::size_t>(kMaxCaptionCharacters)) {
        std::size_t bytes = 0;
        // Each turn steps over one lead byte and its continuation bytes, so the cut cannot split a
        // character: with a limit of 2, "карта" would be cut after 4 bytes, to "ка".
        for (int n = 0; n < kMaxCaptionCharacters; ++n)
            do
                ++bytes;
            while (bytes < name.size() && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80);
        name.resize(bytes);
    }
    const std::string first = ofSet ? name : std::string(kDefaultCaption);
    const std::string second = ofSet ? std::string(kDefaultCaption) : name;
    for (const std::string& caption : {first, second}) {
        try {
            // Called only to see whether it throws; the converted text is dropped and the UTF-8
            // caption returned.
            ToCodePage(caption, codePage, "caption");
            return caption;
        } catch (const Exception&) {
            // not in this code page (or no code page at all: the settings' check says so)
        }
    }
    return "";
}

// The file's name less its last four characters, or five for the listed longer extensions. Four
// are cut whatever they are, so a name of exactly four characters, such as ".bmp", gives an empty
// map name.
std::string DefaultMapName(const std::string& source)
{
    const std::size_t slash = source.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
    std::size_t cut = 4;
    // Only the file's side is lowered before comparing, so the entries of the list must be in
    // lower case.
    for (const char* ext : kFiveCharacterExtensions) {
        const std::string_view e(ext);
        if (file.size() >= e.size() &&
            std::equal(e.begin(), e.end(), file.end() - static_cast<std::ptrdiff_t>(e.size()),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            cut = 5;
    }
    // Characters, not bytes: "карта.bmp" loses ".bmp", "картаы" keeps "ка".
    std::vector<char32_t> code;
    if (!DecodeUtf8(file, code))
        return file.size() >= cut ? file.substr(0, file.size() - cut) : file;
    if (code.size() < cut)
        return file;
    // Walks back one character at a time, passing over continuation bytes to the lead byte.
    // "карта.bmp" is 14 bytes and ends at 10; the length check above keeps the walk from passing
    // the start.
    std::size_t bytes = file.size();
    for (std::size_t n = 0; n < cut; ++n) {
        do
            --bytes;
        while ((static_cast<unsigned char>(file[bytes]) & 0xC0) == 0x80);
    }
    return file.substr(0, bytes);
}

// Plans all maps or none: the first source, name clash or list that fails throws. A source that is
// a map gets its remaining values later, from CompleteMap.
TMapPlan PlanMaps(const TMapRequest& r)
{
    if (r.Sources.empty())
        throw ESettingError("No source is given");
    const bool several = r.Sources.size() > 1;
    if (several && r.Name)
        throw ESettingError("A name names one map; each of the " + std::to_string(r.Sources.size()) +
                            " sources gives a map named after its file");
    // One typed caption given to every map would leave the set's maps alike
    // in the viewer: each is captioned with its own name instead.
    if (several && r.Caption)
        throw ESettingError("A caption names one map; each of the " + std::to_string(r.Sources.size()) +
                            " maps of a set is captioned with its own name (make a map at a time to caption it)");
    TMapPlan plan;
    GenerationSettings shared = r.Settings;
    shared.MapCaption = r.Caption ? *r.Caption : kDefaultCaption;
    shared.DepthHint = r.DepthHint ? *r.DepthHint : TDepthHint::Auto;
    // Lists in the request's settings are ignored; lists enter only through Waymarks and Points,
    // further down.
    shared.WaymarkLines.clear();
    shared.PointLines.clear();
    for (const std::string& source : r.Sources) {
        TPlannedMap m;
        m.Settings = shared;
        m.Settings.SourcePath = source;
        m.Settings.MapName = r.Name && !several ? *r.Name : DefaultMapName(source);
        if (!r.Caption)
            m.Settings.MapCaption = DefaultCaption(m.Settings.MapName, shared.CodePage, several);
        // The paths below are joined by plain concatenation, so they rely on the root as
        // normalised here and on the name set above.
        m.Settings.OutputRoot = NormalizedOutputRoot(shared.OutputRoot);
        m.Descriptor = m.Settings.OutputRoot + "maps/" + m.Settings.MapName + ".map";
        m.Store = m.Settings.OutputRoot + "data/" + m.Settings.MapName;
        // These flags tell CompleteMap which values the request gave, so that a map source's own
        // do not replace them.
        m.CaptionGiven = r.Caption.has_value();
        m.DepthHintGiven = r.DepthHint.has_value();
        m.WaymarksGiven = r.Waymarks.has_value();
        m.PointsGiven = r.Points.has_value();
        // A map source brings its own caption (CompleteMap): the default,
        // which the map's code page may not hold, is not checked for it.
        if (!m.CaptionGiven && IsMapDescriptorFile(source))
            m.Settings.MapCaption.clear();
        // In a set the error is prefixed with the source it belongs to; with a single source it
        // passes unchanged.
        try {
            CheckSettings(m.Settings);
        } catch (const ESettingError& e) {
            if (!several)
                throw;
            throw ESettingError("\"" + source + "\": " + e.what());
        }
        plan.Maps.push_back(std::move(m));
    }
    if (several) {
        // Asked once, since the maps of a set share one output root.
        const bool ignoreCase = FileSystemIgnoresCase(plan.Maps.front().Settings.OutputRoot);
        for (std::size_t i = 0; i < plan.Maps.size(); ++i)
            for (std::size_t j = i + 1; j < plan.Maps.size(); ++j) {
                const std::string& a = plan.Maps[i].Settings.MapName;
                const std::string& b = plan.Maps[j].Settings.MapName;
                // "a/Town.png" and "b/town.bmp" clash only when case is ignored; two equal names
                // clash on any file system, as their descriptors would have the same path.
                if (SameMapName(a, b, ignoreCase))
                    throw ENameConflict("\"" + r.Sources[i] + "\" and \"" + r.Sources[j] +
                                        "\" give the same map name \"" + a + "\"" +
                                        (a != b ? " (the output folder ignores case)" : "") +
                                        "; make them one at a time, each named, or rename one");
            }
    }
    // The given lists, once for all maps; what they cannot be fails here,
    // before any map is begun.
    std::string waymarks, points;
    if (r.Waymarks)
        waymarks = GivenList(*r.Waymarks, shared, "waymark list", "waymarks", plan.CropNotes);
    if (r.Points)
        points = GivenList(*r.Points, shared, "point list", "points", plan.CropNotes);
    for (TPlannedMap& m : plan.Maps) {
        m.Settings.WaymarkLines = waymarks;
        m.Settings.PointLines = points;
        CheckSettings(m.Settings);  // the lists' size
    }
    return plan;
}

// Works on a copy, so `planned` stays as PlanMaps left it. A source that is a picture comes back
// unchanged.
TPlannedMap CompleteMap(const TPlannedMap& planned)
{
    TPlannedMap m = planned;
    GenerationSettings& s = m.Settings;
    // A source map whose replacement a killed run left half done is
    // completed first: its descriptor, and so its lists, are found only then.
    FinishInterruptedReplacement(s.SourcePath);
    if (!IsMapDescriptorFile(s.SourcePath))
        return m;
    // Nothing of the map is decoded here: no tile cache to speak of.
    const TMapReader map(s.SourcePath, s.CodePage, 0);
    // What the request gave wins; otherwise the source map's own value is carried over.
    if (!m.CaptionGiven)
        s.MapCaption = map.Caption();
    if (!m.DepthHintGiven)
        s.DepthHint = DepthHintOf(map.Descriptor());
    if (!m.WaymarksGiven)
        s.WaymarkLines = CarriedList(map.Waymarks(), map.WaymarksPath(), s, "waymarks", m.CropNotes);
    if (!m.PointsGiven)
        s.PointLines = CarriedList(map.Points(), map.PointsPath(), s, "points", m.CropNotes);
    try {
        // PlanMaps checked these settings before the map's caption and lists were known, so they
        // are checked again. The hint about giving a caption is added only when the caption was
        // the map's own.
        CheckSettings(s);
    } catch (const ESettingError& e) {
        throw ESettingError("The map \"" + s.SourcePath + "\" read as the source: " + e.what() +
                            (m.CaptionGiven ? "" : "; a caption of your own replaces its caption"));
    }
    return m;
}

// `completed` may be empty. If set, it gets the map after completing and fitting but before the
// run, so the lists and notes it sees are final; if it throws, the run does not start.
TRunResult RunPlannedMap(const TPlannedMap& planned, TRunObserver& observer, int threads,
                         const std::function<void(const TPlannedMap&)>& completed)
{
    TPlannedMap m = CompleteMap(planned);
    FitMapToPicture(m);
    if (completed)
        completed(m);
    return RunGeneration(m.Settings, observer, threads);
}


// The output folder may not have been made yet, so its nearest existing ancestor is asked instead.
bool FileSystemIgnoresCase(const std::string& folder)
{
    return FolderIgnoresCase(ExistingFolder(folder));
}

// Without `ignoreCase` the names are compared byte for byte, so a trailing dot or space also tells
// them apart.
bool SameMapName(const std::string& a, const std::string& b, bool ignoreCase)
{
    return ignoreCase ? FoldedName(a) == FoldedName(b) : a == b;
}

// Gives no grid, rather than an error, when the tile sides are not above zero or the source's size
// cannot be read. The first test must come before MapShape, which counts tiles by those sides.
std::optional<TPlannedGrid> PlannedGrid(const TPlannedMap& m)
{
    const GenerationSettings& s = m.Settings;
    if (s.TileWidth <= 0 || s.TileHeight <= 0)
        return std::nullopt;
    try {
        int width = 0, height = 0;
        ReadPictureSize(s.SourcePath, s.CodePage, width, height);
        const TMapShape shape = MapShape(width, height, s);
        return TPlannedGrid{shape.Columns, shape.Rows, s.TileWidth, s.TileHeight};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Columns come before rows and width before height, as in "4 × 3 tiles of 256 × 128 pixels".
std::string GridText(const TPlannedGrid& g)
{
    return std::to_string(g.Columns) + " \u00D7 " + std::to_string(g.Rows) + " tiles of " + std::to_string(g.TileWidth) +
           " \u00D7 " + std::to_string(g.TileHeight) + " pixels";
}
