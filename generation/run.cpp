#include "generation/run.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

#include "encoding/tile_encoder.h"
#include "generation/descriptor.h"
#include "generation/stream_pipeline.h"
#include "generation/tile_pipeline.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/unnamed_file.h"
#include "stores/storage.h"

namespace {

// A share with two decimals and the given decimal separator, as "%3.2f" prints
// it; printf itself would follow whatever LC_NUMERIC the process has.
std::string Share(long double percent, char decimalPoint)
{
    const long long hundredths = std::llround(percent * 100.0L);
    char text[32];
    std::snprintf(text, sizeof text, "%lld%c%02lld", hundredths / 100, decimalPoint, hundredths % 100);
    return text;
}

}  // namespace

std::string ProgressText(int count, int png, int jpeg, char decimalPoint)
{
    if (png + jpeg == 0)
        return "Processed " + std::to_string(count);
    const long double total = static_cast<long double>(png) + jpeg;
    return "Processed " + std::to_string(count) + ", PNG " + Share(png * 100.0L / total, decimalPoint) +
           "%, JPEG " + Share(jpeg * 100.0L / total, decimalPoint) + "%";
}

void CheckMapName(const std::string& name)
{
    if (name.empty())
        throw ESettingError("The map name is empty");
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw ESettingError("The map name \"" + name + "\" cannot name a folder: it must not be \".\" or \"..\" "
                            "or hold \"/\" or \"\\\"");
}

std::string NormalizedOutputRoot(const std::string& root)
{
    if (root.empty() || root.back() == '/')
        return root;
    return root + "/";
}

namespace {

int TileCount(int pixels, int tile)
{
    return pixels / tile + (pixels % tile != 0 ? 1 : 0);
}

void SaveList(const std::string& bytes, const std::string& path)
{
    // A list of 3 characters or fewer is taken for empty and not saved.
    if (bytes.size() > 3)
        WriteWholeFile(path, bytes.data(), bytes.size());
}

// Everything about the settings that can be refused before a file is touched.
GenerationSettings CheckedSettings(const GenerationSettings& given)
{
    GenerationSettings s = given;
    s.OutputRoot = NormalizedOutputRoot(s.OutputRoot);
    if (!IsOfferedTileSize(s.TileWidth) || !IsOfferedTileSize(s.TileHeight))
        throw ESettingError("Tile size " + std::to_string(s.TileWidth) + " x " + std::to_string(s.TileHeight) +
                            " is not one of " + TileSizeNames());
    CheckMapName(s.MapName);
    // Everything the descriptor holds must fit the code page before anything is
    // written.
    ToCodePage(s.MapCaption, s.CodePage, "caption");
    ToCodePage(s.MapName, s.CodePage, "map name");
    return s;
}

void MakeFolders(const GenerationSettings& s)
{
    const std::string& root = s.OutputRoot;
    ForceDirectories(root + "data/" + s.MapName);
    ForceDirectories(root + "marks");
    ForceDirectories(root + "points");
    ForceDirectories(root + "maps");
}

// The tile grid: the fewest columns and rows that cover the picture.
void ComputeGrid(const GenerationSettings& s, const TPictureSource& source, int& nw, int& nh)
{
    nw = TileCount(source.Width(), s.TileWidth);
    nh = TileCount(source.Height(), s.TileHeight);
    const long long total = static_cast<long long>(nw) * nh;
    if (total > 0x7FFFFFFF)
        throw Exception("The picture \"" + s.SourcePath + "\" makes " + std::to_string(total) +
                        " tiles, more than a map can hold");
}

// The descriptor and the lists; the descriptor is closed last.
void WriteMapFiles(const GenerationSettings& s, int nw, int nh, const TStorage& store)
{
    const std::string& root = s.OutputRoot;
    const std::string ext = PointListExt[s.PointListFormat == 1 ? 1 : 0];
    TTextFileWriter descriptor(root + "maps/" + s.MapName + ".map");
    WriteMapDescriptor(descriptor, s, nw, nh, store);
    SaveList(s.WaymarkLines, root + "marks/" + s.MapName + "." + ext);
    SaveList(s.PointLines, root + "points/" + s.MapName + "." + ext);
    descriptor.Close();
}

// Every tile in tile order, as `take` gives it (nothing: the run is to stop),
// to the store.
template <class Take>
void StoreInOrder(const GenerationSettings& s, Take take, TStorage& store, TRunObserver& observer,
                  TRunResult& result)
{
    const char decimalPoint = *std::localeconv()->decimal_point;
    for (int i = 0; i < result.TilesTotal; ++i) {
        if (observer.CancelRequested()) {
            result.Cancelled = true;
            return;
        }
        const std::optional<TEncodedTile> tile = take(i);
        if (!tile) {
            result.Cancelled = true;
            return;
        }
        store.AddTile(tile->Bytes);
        if (s.Compression == TCompression::Adaptive)
            ++(tile->Format == TTileFormat::PNG ? result.PngTiles : result.JpegTiles);
        result.TilesStored = i + 1;
        observer.TileStored(result.TilesStored,
                            ProgressText(result.TilesStored, result.PngTiles, result.JpegTiles, decimalPoint));
    }
}

// Tiles from the pipeline that suits the source: strips read at random for a
// BMP, bands read in order for the others, their tiles spilled beside the
// map's store (or in the system's temporary folder) beyond the budget.
void StoreTiles(const GenerationSettings& s, TPictureSource& source, int nw, int nh, int threads,
                uint64_t budget, TStorage& store, TRunObserver& observer, TRunResult& result)
{
    if (result.TilesTotal == 0)
        return;
    if (source.Random) {
        TTilePipeline pipeline(*source.Random, s, nw, nh, threads, observer, budget);
        StoreInOrder(s, [&](int i) { return std::optional<TEncodedTile>(pipeline.Take(i)); }, store, observer, result);
        return;
    }
    TStreamPipeline pipeline(*source.Rows, s, nw, nh, threads, observer, budget,
                             {s.OutputRoot + "data/", SystemTempFolder()});
    StoreInOrder(s, [&](int i) { return pipeline.Take(i); }, store, observer, result);
}

// Completes the store whatever happened before; a failure to complete it is
// reported too, after the failure that came first.
void FinishStore(TStorage& store, std::exception_ptr failure)
{
    try {
        store.Finish();
    } catch (const std::exception& e) {
        if (!failure)
            throw;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& first) {
            throw Exception(std::string(first.what()) + "; then completing the store failed: " + e.what());
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace

TRunResult RunGeneration(const GenerationSettings& given, TRunObserver& observer, int threads, const TRunHooks& hooks)
{
    const GenerationSettings s = CheckedSettings(given);
    RefuseUnreadablePicture(s.SourcePath);
    MakeFolders(s);
    std::unique_ptr<TStorage> store = CreateStorage(s.StoreKind, s.OutputRoot + "data/" + s.MapName + "/");
    TRunResult result;
    std::exception_ptr failure;
    try {
        TPictureSource source = hooks.Open(s.SourcePath);
        int nw = 0, nh = 0;
        ComputeGrid(s, source, nw, nh);
        result.TilesTotal = nw * nh;
        observer.RunStarted(result.TilesTotal);
        WriteMapFiles(s, nw, nh, *store);
        StoreTiles(s, source, nw, nh, std::max(1, threads), hooks.Budget ? hooks.Budget : TTilePipeline::kDefaultBudget,
                   *store, observer, result);
    } catch (...) {
        failure = std::current_exception();
    }
    FinishStore(*store, failure);
    return result;
}
