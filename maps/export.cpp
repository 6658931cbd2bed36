#include "maps/export.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/error.h"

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
    TReducedRows(std::unique_ptr<TPictureReader> source, int width, int height)
        : FSource(std::move(source)), FWidth(width), FHeight(height), FColumns(Shares(FSource->Width(), width)),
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
            while (FSourceNext < FSource->Height() && FRows[FSourceNext].First <= FDone)
                AddSourceRow();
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
    int FWidth, FHeight;
    std::vector<TShare> FColumns, FRows;
    std::vector<uint8_t> FSourceRow;
    std::vector<double> FLine, FNextLine;  // the output row being gathered and the one after it
    int FSourceNext = 0;
    int FDone = 0;
};

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The output's temporary name beside it, removed unless it was renamed.
class TTemporaryOutput {
public:
    explicit TTemporaryOutput(const std::string& out)
        : FPath(FolderOf(out) + "." + out.substr(FolderOf(out).size()) + "." + std::to_string(::getpid()) + ".tmp")
    {
    }
    ~TTemporaryOutput()
    {
        if (!FKept)
            std::remove(FPath.c_str());
    }
    const std::string& Path() const { return FPath; }
    void RenameTo(const std::string& out)
    {
        if (std::rename(FPath.c_str(), out.c_str()) != 0)
            throw EStreamError(SystemMessage("Cannot rename \"" + FPath + "\" to", out, errno));
        FKept = true;
    }

private:
    std::string FPath;
    bool FKept = false;
};

}  // namespace

int ReducedHeight(int mapWidth, int mapHeight, int width)
{
    const long long h = (static_cast<long long>(mapHeight) * width * 2 + mapWidth) / (2LL * mapWidth);
    return static_cast<int>(std::clamp<long long>(h, 1, mapHeight));
}

std::unique_ptr<TPictureReader> ReducedRows(std::unique_ptr<TPictureReader> source, int width, int height)
{
    return std::make_unique<TReducedRows>(std::move(source), width, height);
}

TExportResult ExportMap(const TExportSettings& s, TExportObserver& observer)
{
    TPictureFileFormat format;
    if (!PictureFileFormatOf(s.OutPath, format))
        throw Exception("The picture \"" + s.OutPath + "\" has no extension Tessellor writes: .png, .tif, .tiff or .bmp");
    auto map = std::make_shared<TMapReader>(s.MapPath, s.CodePage);
    map->SetFailOnChange(true);
    TExportResult result;
    result.Tiles = map->TileCount();
    if (s.Width < 0 || s.Width > map->Width())
        throw ESettingError("The width " + std::to_string(s.Width) + " is larger than the map's " +
                            std::to_string(map->Width()) + " pixels; --width makes a reduced copy");
    std::unique_ptr<TPictureReader> rows = OpenMapRows(map, s.Threads);
    if (s.Width > 0 && s.Width < map->Width())
        rows = ReducedRows(std::move(rows), s.Width, ReducedHeight(map->Width(), map->Height(), s.Width));
    result.Width = rows->Width();
    result.Height = rows->Height();

    TTemporaryOutput temporary(s.OutPath);
    std::unique_ptr<TPictureWriter> writer = CreatePictureWriter(format, temporary.Path(), result.Width, result.Height);
    result.BigTiff = writer->Big();
    observer.Started(result.Tiles);
    // A few rows at a time: enough to keep the writer's calls few, small
    // beside the band of tiles the map's reader holds.
    const std::size_t stride = static_cast<std::size_t>(result.Width) * 3;
    const int chunk = static_cast<int>(std::clamp<std::size_t>((std::size_t{1} << 20) / stride, 1, 64));
    std::vector<uint8_t> buffer(stride * chunk);
    for (int y = 0; y < result.Height; y += chunk) {
        if (observer.StopRequested()) {
            result.Stopped = true;
            return result;  // the temporary file goes with `temporary`
        }
        const int n = std::min(chunk, result.Height - y);
        rows->ReadRows(buffer.data(), stride, n);
        writer->WriteRows(buffer.data(), stride, n);
        observer.Progress(static_cast<int>(static_cast<long long>(result.Tiles) * (y + n) / result.Height));
    }
    writer->Finish();
    writer.reset();
    temporary.RenameTo(s.OutPath);
    result.Damage = map->Damage();
    return result;
}
