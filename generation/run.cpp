#include "generation/run.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <new>

#include "encoding/tile_encoder.h"
#include "generation/crop.h"
#include "generation/descriptor.h"
#include "generation/map_replace.h"
#include "generation/memory_plan.h"
#include "generation/stream_pipeline.h"
#include "generation/test_hook.h"
#include "generation/tile_pipeline.h"
#include "generation/tile_source.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/unnamed_file.h"
#include "points/pointlist.h"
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

namespace {

// A descriptor line ends at CR or LF and splits at TAB: such characters would
// make lines of their own.
void CheckNoControlCharacter(const std::string& text, const std::string& what)
{
    const std::string found = ControlCharacterIn(text);
    if (!found.empty())
        throw ESettingError("The " + what + " holds the control character " + found +
                            ", which a map descriptor cannot hold");
}

}  // namespace

void CheckMapName(const std::string& name)
{
    if (name.empty())
        throw ESettingError("The map name is empty");
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw ESettingError("The map name \"" + name + "\" cannot name a folder: it must not be \".\" or \"..\" "
                            "or hold \"/\" or \"\\\"");
    // The run's own hidden names (".NAME.PID.tmp", ".NAME.lock") start with
    // ".", so no map can take them.
    if (name[0] == '.')
        throw ESettingError("The map name \"" + name + "\" starts with \".\"; such names are kept for the files "
                            "a run makes while it works");
    CheckNoControlCharacter(name, "map name");
    if (name.size() > static_cast<std::size_t>(kMapNameMaxBytes))
        throw ESettingError("The map name is " + std::to_string(name.size()) + " bytes long; the names of its files " +
                            "must fit in 255 bytes, which leaves it " + std::to_string(kMapNameMaxBytes));
}

std::string NormalizedOutputRoot(const std::string& root)
{
    if (root.empty() || root.back() == '/')
        return root;
    return root + "/";
}

std::string StoppedRunText(const TRunResult& r)
{
    const std::string of = std::to_string(r.TilesStored) + " of " + std::to_string(r.TilesTotal) + " tiles";
    if (!r.Kept.empty())
        return "Interrupted after " + of + ": " + r.Kept + "; this run's files were removed.";
    if (r.TilesStored == 0)
        return "Interrupted before the first tile: nothing was written.";
    return "Interrupted: the store holds the first " + of + " and is complete for them.";
}

std::string CarriedText(const TRunResult& r)
{
    if (r.Carried.empty())
        return "";
    std::string text = "Kept in the map's store folder, not being the store's:";
    for (std::size_t i = 0; i < r.Carried.size(); ++i)
        text += (i == 0 ? " \"" : ", \"") + r.Carried[i] + "\"";
    return text;
}

int TileCount(int pixels, int tile)
{
    return tile <= 0 ? 0 : pixels / tile + (pixels % tile != 0 ? 1 : 0);
}

namespace {

const char* ListExt(const GenerationSettings& s)
{
    return PointListExt[s.PointListFormat == 1 ? 1 : 0];
}

void CheckListSize(const std::string& bytes, const char* what)
{
    if (bytes.size() > kPointListMaxBytes)
        throw ESettingError("The " + std::string(what) + " is " + std::to_string(bytes.size()) +
                            " bytes long; a list may have at most " + std::to_string(kPointListMaxBytes));
}

// Counted in characters (UTF-8 code points), as the window's box counts them.
void CheckCaptionLength(const std::string& caption)
{
    std::size_t characters = 0;
    for (const char c : caption)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters > static_cast<std::size_t>(kMaxCaptionCharacters))
        throw ESettingError("The caption has " + std::to_string(characters) + " characters; a caption may have at most " +
                            std::to_string(kMaxCaptionCharacters));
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
    CheckNoControlCharacter(s.MapCaption, "caption");
    CheckCaptionLength(s.MapCaption);
    CheckCodePage(s.CodePage);
    // Everything the descriptor holds must fit the code page before anything is
    // written.
    ToCodePage(s.MapCaption, s.CodePage, "caption");
    ToCodePage(s.MapName, s.CodePage, "map name");
    CheckListSize(s.WaymarkLines, "waymark list");
    CheckListSize(s.PointLines, "point list");
    return s;
}

// The picture, recognised by its first bytes, and cut to the crop if there is
// one (a crop that does not fit the picture is refused here).
TPictureSource OpenSource(const GenerationSettings& s, const TRunHooks& hooks, TMemoryPlan& memory,
                          TRunObserver& observer, std::vector<std::string>& notes)
{
    try {
        // A map whose replacement a killed run left half done is completed
        // first, so that it can be read (re-tiling it in place, say).
        FinishInterruptedReplacement(s.SourcePath);
        const TReaderOptions options{memory.Gate(), [&observer] { return observer.CancelRequested(); }, s.CodePage,
                                     [&notes](const std::string& note) { notes.push_back(note); }};
        TPictureSource source =
            hooks.Open ? hooks.Open(s.SourcePath, options) : OpenPictureSource(s.SourcePath, options);
        memory.CheckSource(source);
        if (s.Crop)
            return CropPictureSource(std::move(source), *s.Crop, s.SourcePath);
        return source;
    } catch (const std::bad_alloc&) {
        throw Exception("Out of memory while reading the picture \"" + s.SourcePath + "\"");
    }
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

// The descriptor and the lists, under the run's temporary names.
void WriteMapFiles(const GenerationSettings& s, int nw, int nh, const TStorage& store, const TMapReplacement& map)
{
    TTextFileWriter descriptor(map.CreateDescriptor());
    WriteMapDescriptor(descriptor, s, nw, nh, store);
    const auto writeList = [](TFileHandle file, const std::string& bytes) {
        file.WriteAt(0, bytes.data(), bytes.size(), "Stream write error");
        file.Close("Stream write error");
    };
    if (ListSaved(s.WaymarkLines))
        writeList(map.CreateWaymarks(), s.WaymarkLines);
    if (ListSaved(s.PointLines))
        writeList(map.CreatePoints(), s.PointLines);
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
        try {
            const std::optional<TEncodedTile> tile = take(i);
            if (!tile) {
                result.Cancelled = true;
                return;
            }
            store.AddTile(tile->Bytes);
            result.BytesStored += tile->Bytes.Size();
            if (s.Compression == TCompression::Adaptive)
                ++(tile->Format == TTileFormat::PNG ? result.PngTiles : result.JpegTiles);
            result.TilesStored = i + 1;
            observer.FormatsCounted(result.PngTiles, result.JpegTiles);
            observer.TileStored(result.TilesStored,
                                ProgressText(result.TilesStored, result.PngTiles, result.JpegTiles, decimalPoint));
        } catch (const std::bad_alloc&) {
            throw Exception("Out of memory while storing tile " + std::to_string(i));
        }
        if (i == 0)
            TestStopPoint("tile");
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

// Completes the store whatever happened before; true when it is complete. A
// failure to complete it joins the run's failure, after the one that came
// first.
bool FinishStore(TStorage& store, std::exception_ptr& failure)
{
    try {
        store.Finish();
        return true;
    } catch (const std::exception& e) {
        if (!failure) {
            failure = std::current_exception();
            return false;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& first) {
            failure = std::make_exception_ptr(
                Exception(std::string(first.what()) + "; then completing the store failed: " + e.what()));
        }
    }
    return false;
}

std::string WhatOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The run failed for an unknown reason";
    }
}

}  // namespace

bool ListSaved(const std::string& bytes)
{
    return bytes.size() > 3;
}

void CheckSettings(const GenerationSettings& settings)
{
    CheckedSettings(settings);
}

void RemoveMapOf(const GenerationSettings& s)
{
    RemoveMap(NormalizedOutputRoot(s.OutputRoot), s.MapName, ListExt(s));
}

TRunResult RunGeneration(const GenerationSettings& given, TRunObserver& observer, int threads, const TRunHooks& hooks)
{
    // Checks first: a failure here changes nothing on disk.
    GenerationSettings s;
    TPictureSource source;
    int nw = 0, nh = 0;
    std::optional<TMapReplacement> map;
    std::optional<TMemoryPlan> memory;
    std::vector<std::string> notes;
    try {
        s = CheckedSettings(given);
        memory.emplace(s, std::max(1, threads));
        source = OpenSource(s, hooks, *memory, observer, notes);
        ComputeGrid(s, source, nw, nh);
        CheckMapFolders(s.OutputRoot, s.MapName, ListExt(s));
        map.emplace(s.OutputRoot, s.MapName, ListExt(s));
    } catch (const std::bad_alloc&) {
        throw Exception("Out of memory while preparing the run");
    } catch (const EPictureStopped&) {  // during a whole decode at opening: nothing was written
        TRunResult stopped;
        stopped.Cancelled = true;
        return stopped;
    }
    TRunResult result;
    result.Notes = std::move(notes);
    result.TilesTotal = nw * nh;
    observer.RunStarted(result.TilesTotal);
    std::unique_ptr<TStorage> store;
    std::exception_ptr failure;
    try {
        store = CreateStorage(s.StoreKind, map->MakeStoreFolder(), result.TilesTotal);
        WriteMapFiles(s, nw, nh, *store, *map);
        StoreTiles(s, source, nw, nh, std::max(1, threads),
                   memory->WaitingBudget(hooks.Budget ? hooks.Budget : TTilePipeline::kDefaultBudget), *store,
                   observer, result);
    } catch (const std::bad_alloc&) {
        failure = std::make_exception_ptr(Exception("Out of memory while writing the map"));
    } catch (...) {
        failure = std::current_exception();
    }
    const bool complete = store && FinishStore(*store, failure);
    TestStopPoint("completed");
    // The source may be the very map being replaced: its files are closed
    // first, as Windows replaces no file that is open.
    source = TPictureSource();

    const bool finished = !failure && !result.Cancelled;
    const bool partial = complete && result.TilesStored > 0 && !map->EarlierMapExists();
    if (complete && (finished || partial)) {
        try {
            map->PutInPlace(ListSaved(s.WaymarkLines), ListSaved(s.PointLines));
            result.Carried = map->Carried();
        } catch (const std::exception& e) {
            failure = std::make_exception_ptr(Exception(
                failure ? WhatOf(failure) + "; then putting the map in place failed: " + e.what() : e.what()));
        }
    } else {
        map->Discard();
        if (map->EarlierMapExists()) {
            if (failure)
                failure = std::make_exception_ptr(Exception(WhatOf(failure) + "; " + map->KeptText()));
            else
                result.Kept = map->KeptText();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return result;
}
