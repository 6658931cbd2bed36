#include "generation/run.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <exception>

#include "encoding/tile_encoder.h"
#include "generation/descriptor.h"
#include "generation/tile_pipeline.h"
#include "generation/tile_source.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/streams.h"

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

}  // namespace

TRunResult RunGeneration(const GenerationSettings& given, TRunObserver& observer, int threads)
{
    GenerationSettings s = given;
    s.OutputRoot = NormalizedOutputRoot(s.OutputRoot);
    if (!IsOfferedTileSize(s.TileWidth) || !IsOfferedTileSize(s.TileHeight))
        throw ESettingError("Tile size " + std::to_string(s.TileWidth) + " x " + std::to_string(s.TileHeight) +
                            " is not one of 64, 96, 128, 192, 256, 384, 512");
    CheckMapName(s.MapName);
    // Everything the descriptor holds must fit the code page before anything is
    // written.
    ToCodePage(s.MapCaption, s.CodePage, "caption");
    ToCodePage(s.MapName, s.CodePage, "map name");
    threads = std::max(1, threads);

    const char decimalPoint = *std::localeconv()->decimal_point;
    PngCount = 0;
    JpegCount = 0;

    const std::string root = s.OutputRoot;
    const std::string storePath = root + "data/" + s.MapName + "/";
    ForceDirectories(root + "data/" + s.MapName);
    ForceDirectories(root + "marks");
    ForceDirectories(root + "points");
    ForceDirectories(root + "maps");

    TRunResult result;
    std::unique_ptr<TStorage> store = CreateStorage(s.StoreKind, storePath);
    std::exception_ptr failure;
    try {
        std::unique_ptr<TTileSource> source = OpenTileSource(s.SourcePath);
        const int nw = TileCount(source->Width(), s.TileWidth);
        const int nh = TileCount(source->Height(), s.TileHeight);
        const long long total = static_cast<long long>(nw) * nh;
        if (total > 0x7FFFFFFF)
            throw Exception("The picture \"" + s.SourcePath + "\" makes " + std::to_string(total) +
                            " tiles, more than a map can hold");
        result.TilesTotal = static_cast<int>(total);
        observer.RunStarted(result.TilesTotal);

        const std::string ext = PointListExt[s.PointListFormat == 1 ? 1 : 0];
        TTextFileWriter descriptor(root + "maps/" + s.MapName + ".map");
        WriteMapDescriptor(descriptor, s, nw, nh, *store);
        SaveList(s.WaymarkLines, root + "marks/" + s.MapName + "." + ext);
        SaveList(s.PointLines, root + "points/" + s.MapName + "." + ext);
        descriptor.Close();

        if (result.TilesTotal > 0) {
            TTilePipeline pipeline(*source, s, nw, nh, threads, observer);
            for (int i = 0; i < result.TilesTotal; ++i) {
                if (observer.CancelRequested()) {
                    result.Cancelled = true;
                    break;
                }
                const TEncodedTile tile = pipeline.Take(i);
                store->AddTile(tile.Bytes);
                if (s.Compression == TCompression::Adaptive)
                    ++(tile.Format == TTileFormat::PNG ? PngCount : JpegCount);
                result.TilesStored = i + 1;
                observer.TileStored(result.TilesStored,
                                    ProgressText(result.TilesStored, PngCount, JpegCount, decimalPoint));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Clean-up: the store is completed whatever happened above.
    try {
        store->Finish();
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
    return result;
}
