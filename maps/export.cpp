#include "maps/export.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/path_text.h"
#include "platform/error.h"
#include "platform/memory.h"
#include "platform/output_file.h"
#include "platform/paths.h"

namespace {

// Area average with exact integer shares: source pixel x spans [x * out,
// (x + 1) * out) and output pixel o spans [o * in, (o + 1) * in), so each
// output pixel gathers `in` units of source, each source pixel touches at
// most two output pixels.
struct TShare {
    int First = 0;        // the first output pixel it touches
    uint64_t Weight = 0;  // its share of that one; the rest goes to First + 1
};

std::vector<TShare> Shares(int in, int out)
{
    std::vector<TShare> shares(static_cast<std::size_t>(in));
    for (int x = 0; x < in; ++x) {
        const uint64_t begin = static_cast<uint64_t>(x) * out, end = begin + out;
        const int first = static_cast<int>(begin / in);
        const uint64_t boundary = static_cast<uint64_t>(first + 1) * in;
        shares[x].First = first;
        shares[x].Weight = std::min(end, boundary) - begin;
    }
    return shares;
}

class TReducedRows final : public TPictureReader {
public:
    TReducedRows(std::unique_ptr<TPictureReader> source, int width, int height, TStopQuery stop)
        : FSource(std::move(source)), FStop(std::move(stop)), FWidth(width), FHeight(height),
          FColumns(Shares(FSource->Width(), width)),
          FRows(Shares(FSource->Height(), height)),
          FSourceRow(static_cast<std::size_t>(FSource->Width()) * 3),
          FLine(static_cast<std::size_t>(width) * 3), FNextLine(static_cast<std::size_t>(width) * 3)
    {
    }

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    bool HoldsWholePicture() const override { return false; }

    void ReadRows(uint8_t* out, std::size_t stride, int count) override
    {
        const double area = static_cast<double>(FSource->Width()) * FSource->Height();
        for (int i = 0; i < count; ++i, ++FDone) {
            // Every source row that touches output row FDone; each touches it
            // first, and perhaps the next one.
            // A reduced row may gather thousands of source rows: the stop is
            // asked before each.
            while (FSourceNext < FSource->Height() && FRows[FSourceNext].First <= FDone) {
                if (FStop && FStop())
                    throw EPictureStopped("Reducing the picture was stopped");
                AddSourceRow();
            }
            const double scale = 1.0 / area;
            uint8_t* o = out + static_cast<std::size_t>(i) * stride;
            for (std::size_t k = 0; k < FLine.size(); ++k)
                o[k] = static_cast<uint8_t>(std::min(255.0, std::floor(FLine[k] * scale + 0.5)));
            FLine.swap(FNextLine);
            std::fill(FNextLine.begin(), FNextLine.end(), 0.0);
        }
    }

private:
    // Adds the next source row to output row FDone and the one after it.
    void AddSourceRow()
    {
        const TShare row = FRows[FSourceNext];
        FSource->ReadRows(FSourceRow.data(), FSourceRow.size(), 1);
        ++FSourceNext;
        const uint64_t rowWeight = row.Weight;
        const uint64_t rowRest = static_cast<uint64_t>(FHeight) - rowWeight;
        for (int x = 0; x < FSource->Width(); ++x) {
            const TShare c = FColumns[x];
            const uint64_t colRest = static_cast<uint64_t>(FWidth) - c.Weight;
            const uint8_t* p = FSourceRow.data() + static_cast<std::size_t>(x) * 3;
            double* here = FLine.data() + static_cast<std::size_t>(c.First) * 3;
            double* below = FNextLine.data() + static_cast<std::size_t>(c.First) * 3;
            for (int k = 0; k < 3; ++k) {
                const double v = p[k];
                here[k] += v * static_cast<double>(c.Weight * rowWeight);
                if (colRest)
                    here[k + 3] += v * static_cast<double>(colRest * rowWeight);
                if (rowRest) {
                    below[k] += v * static_cast<double>(c.Weight * rowRest);
                    if (colRest)
                        below[k + 3] += v * static_cast<double>(colRest * rowRest);
                }
            }
        }
    }

    std::unique_ptr<TPictureReader> FSource;
    TStopQuery FStop;
    int FWidth, FHeight;
    std::vector<TShare> FColumns, FRows;
    std::vector<uint8_t> FSourceRow;
    std::vector<double> FLine, FNextLine;  // the output row being gathered and the one after it
    int FSourceNext = 0;
    int FDone = 0;
};

// Rows handed to the writer at once: enough to keep its calls few, small
// beside the band of tiles the map's reader holds.
int ChunkRows(std::size_t stride)
{
    return static_cast<int>(std::clamp<std::size_t>((std::size_t{1} << 20) / stride, 1, 64));
}

// Weighs what the export will hold against what it may have, before any
// file is made, and gives the band the map's rows may take. Refuses with
// EMemoryNeeded when even a band of one row does not fit.
uint64_t ExportBand(const TExportSettings& s, const TMapReader& map, TPictureFileFormat format, int width)
{
    const int threads = std::max(1, s.Threads);
    const uint64_t mapRow = TimesBytes(static_cast<uint64_t>(map.Width()), 3);
    uint64_t rest = PictureWriterBytes(format, width);
    rest = AddBytes(rest, TimesBytes(TimesBytes(static_cast<uint64_t>(width), 3), static_cast<uint64_t>(ChunkRows(
                                                                         static_cast<std::size_t>(width) * 3))));
    rest = AddBytes(rest, static_cast<uint64_t>(map.TileCount()) / 8);  // damaged tiles, a bit each, if any
    if (width < map.Width())
        rest = AddBytes(rest, ReducedRowsBytes(map.Width(), map.Height(), width));
    const uint64_t least = MapRowsBytes(map, threads, 0);
    const uint64_t need = AddBytes(rest, least);
    const TMemoryAvailable budget = RunMemoryBudget(s.MemoryLimit);
    if (need > budget.Bytes)
        throw EMemoryNeeded(
            "The map \"" + s.MapPath + "\" (" + std::to_string(map.Width()) + " x " + std::to_string(map.Height()) +
            " pixels) needs " + MemoryText(need) + " of memory to be exported to \"" + s.OutPath + "\" (" +
            MemoryText(mapRow) + " a row of its picture, held by its band of tiles " +
            (width < map.Width() ? "and the reduction" : "and the writer") + "), and " +
            MemoryText(budget.Bytes) + " is available (" + budget.Source + "). " +
            (format == TPictureFileFormat::Png ? "A TIFF or BMP picture or fewer threads (--threads) take less"
                                               : "Fewer threads (--threads) take less") +
            "; --memory SIZE sets the memory an export may use.");
    const uint64_t left = budget.Bytes - need + mapRow;  // for the band, its least row included
    return std::min(kMapRowsBandBytes, left);
}

bool SameEntry(const TFileStatus& a, const TFileStatus& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What the output would replace or add must not be part of the map being
// read: its store folder (any file in it), its descriptor or its lists. The
// folder and the file at the output's name are compared as the system finds
// them, so another spelling of the same path (a link to a folder, "..", a
// file system that ignores case) is caught as well.
void CheckOutsideMap(const TMapReader& map, const TOutputFile& output)
{
    const TFileStatus folder = output.FolderStatus();
    auto refuse = [&](const std::string& what) {
        throw ESettingError("The picture \"" + output.Path() + "\" would land inside the map \"" + map.Path() +
                            "\" being exported (" + what + "); choose a place outside the map");
    };
    TFileStatus st {};
    if (PathStatus(map.StoreFolder(), st) && SameEntry(st, folder))
        refuse("its store folder \"" + map.StoreFolder() + "\"");
    const std::pair<std::string, const char*> files[] = {
        {map.Path(), "its descriptor"}, {map.WaymarksPath(), "its waymarks"}, {map.PointsPath(), "its points"}};
    for (const auto& [path, what] : files) {
        const std::string named = std::string(what) + " \"" + path + "\"";
        if (output.Existing()) {
            // The entry itself, or what a link given as the map's path leads to.
            if ((LinkStatus(path, st) && SameEntry(st, *output.Existing())) ||
                (PathStatus(path, st) && SameEntry(st, *output.Existing())))
                refuse(named);
        }
        // A list the map would read once it is there.
        const std::string written = FolderOf(path);
        const std::string in = written.empty() ? "." : written;
        const std::string name = path.substr(written.size());
        const std::string outName = output.Path().substr(FolderOf(output.Path()).size());
        if (name == outName && PathStatus(in, st) && SameEntry(st, folder))
            refuse(named);
    }
}

}  // namespace

int ReducedHeight(int mapWidth, int mapHeight, int width)
{
    const long long h = (static_cast<long long>(mapHeight) * width * 2 + mapWidth) / (2LL * mapWidth);
    return static_cast<int>(std::clamp<long long>(h, 1, mapHeight));
}

std::unique_ptr<TPictureReader> ReducedRows(std::unique_ptr<TPictureReader> source, int width, int height,
                                            TStopQuery stop)
{
    return std::make_unique<TReducedRows>(std::move(source), width, height, std::move(stop));
}

uint64_t ReducedRowsBytes(int sourceWidth, int sourceHeight, int width)
{
    // A source row, a share for each source column and row, two rows of sums.
    uint64_t bytes = TimesBytes(static_cast<uint64_t>(sourceWidth), 3 + sizeof(TShare));
    bytes = AddBytes(bytes, TimesBytes(static_cast<uint64_t>(sourceHeight), sizeof(TShare)));
    return AddBytes(bytes, TimesBytes(static_cast<uint64_t>(width), 2 * 3 * sizeof(double)));
}

namespace {

TExportResult Export(const TExportSettings& s, TExportObserver& observer)
{
    TPictureFileFormat format;
    if (!PictureFileFormatOf(s.OutPath, format))
        throw Exception("The picture \"" + s.OutPath + "\" has no extension Tessellor writes: .png, .tif, .tiff or .bmp");
    CheckCodePage(s.CodePage);  // an unknown or unfit code page is the caller's mistake, not the map's
    auto map = std::make_shared<TMapReader>(s.MapPath, s.CodePage);
    map->SetFailOnChange(true);
    TExportResult result;
    result.Tiles = map->TileCount();
    if (s.Width < 0 || s.Width > map->Width())
        throw ESettingError("The width " + std::to_string(s.Width) + " is larger than the map's " +
                            std::to_string(map->Width()) + " pixels; --width makes a reduced copy");
    const bool reduced = s.Width > 0 && s.Width < map->Width();
    result.Width = reduced ? s.Width : map->Width();
    result.Height = reduced ? ReducedHeight(map->Width(), map->Height(), s.Width) : map->Height();
    const uint64_t band = ExportBand(s, *map, format, result.Width);
    const TStopQuery stop = [&observer] { return observer.StopRequested(); };
    std::unique_ptr<TPictureReader> rows = OpenMapRows(map, s.Threads, band, stop);
    if (reduced)
        rows = ReducedRows(std::move(rows), result.Width, result.Height, stop);

    TOutputFile output(s.OutPath);
    CheckOutsideMap(*map, output);
    output.Create();
    std::unique_ptr<TPictureWriter> writer = CreatePictureWriter(format, output.Duplicate(), result.Width, result.Height);
    result.BigTiff = writer->Big();
    observer.Started(result.Tiles);
    const std::size_t stride = static_cast<std::size_t>(result.Width) * 3;
    const int chunk = ChunkRows(stride);
    std::vector<uint8_t> buffer(stride * chunk);
    for (int y = 0; y < result.Height; y += chunk) {
        if (observer.StopRequested()) {
            result.Stopped = true;
            return result;  // the temporary file goes with `output`
        }
        const int n = std::min(chunk, result.Height - y);
        try {
            rows->ReadRows(buffer.data(), stride, n);
        } catch (const EPictureStopped&) {
            result.Stopped = true;
            return result;
        }
        writer->WriteRows(buffer.data(), stride, n);
        observer.Progress(static_cast<int>(static_cast<long long>(result.Tiles) * (y + n) / result.Height));
    }
    writer->Finish();
    writer.reset();
    output.PutInPlace();
    result.Damage = map->Damage();
    return result;
}

}  // namespace

TExportResult ExportMap(const TExportSettings& s, TExportObserver& observer)
{
    try {
        return Export(s, observer);
    } catch (const std::bad_alloc&) {  // no fault of the map: it is not called damaged
        throw Exception("Out of memory while exporting the map \"" + s.MapPath + "\" to \"" + s.OutPath + "\"");
    }
}
