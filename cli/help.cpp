/*
 * Builds the help and version texts as strings and prints nothing; main writes them to stdout.
 * Each command's help is put together from paragraphs and option rows, and both kinds of block
 * pass through one word wrapper that keeps track of the current column. Many limits, choices and
 * defaults are read from the constants, choice tables and default-constructed settings that the
 * parser also uses, so those follow a change there, while figures written out in the prose have to
 * be kept in step by hand. The program's help is its own introduction followed by the three
 * command helps.
 */
#include "cli/help.h"

#include <algorithm>

#include "cli/options.h"
#include "encoding/jpeg_tables.h"
#include "generation/version.h"

namespace {

// A line may fill all 80 columns. Widths are counted in bytes, so the layout comes out right for
// plain ASCII text.
constexpr std::size_t kWidth = 80;   // columns the text is wrapped to
constexpr std::size_t kIndent = 22;  // where an option's text starts

// `text` wrapped at blanks to kWidth columns; it starts at column `column`,
// and every further line is indented by `indent`.
std::string Wrap(const std::string& text, std::size_t column, std::size_t indent)
{
    std::string out;
    std::size_t at = column;
    bool lineEmpty = true;
    // Each pass takes the word up to the next blank and steps past that blank. For "ab c" i goes
    // 0, 3, 5 and the loop ends, 5 being past the size of 4. The <= lets an empty text make one
    // pass that adds nothing, so the result is a bare newline.
    for (std::size_t i = 0; i <= text.size();) {
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(i, end - i);
        i = end + 1;
        // Blanks in a row give empty words, which are dropped: any run of blanks comes out as a
        // single one, so text aligned with blanks cannot go through here.
        if (word.empty())
            continue;
        // The 1 is the blank before the word. At column 74 a word of 5 letters fits exactly (74 +
        // 1 + 5 = 80), while one of 6 moves to the next line. A word too long for any line is
        // still placed when the line is empty, and sticks out, rather than leaving an empty line
        // before it.
        if (!lineEmpty && at + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            at = indent;
            lineEmpty = true;
        }
        // Skipped for the first word of a line, which would otherwise stand one column to the
        // right of the indent.
        if (!lineEmpty) {
            out += ' ';
            ++at;
        }
        out += word;
        at += word.size();
        lineEmpty = false;
    }
    return out + "\n";
}

std::string Paragraph(const std::string& text)
{
    // Wrap already ends the last line, so the second newline makes the empty line between
    // paragraphs.
    return Wrap(text, 0, 0) + "\n";
}

// "  --name NAME         text [default]", wrapped under the text's column.
std::string Row(const std::string& option, const std::string& text, const std::string& fallback = "")
{
    std::string left = "  " + option;
    // At least one blank must part the option from its text. An option of up to 21 characters, its
    // two leading blanks included, is padded to 22; a longer one keeps a line to itself and the
    // text starts below it. In both cases the text begins at column 22, which is what Wrap is
    // told.
    if (left.size() + 1 > kIndent)
        left += "\n" + std::string(kIndent, ' ');
    else
        left.resize(kIndent, ' ');
    // The default is joined on before wrapping, so it counts towards the line width and may itself
    // be broken at a blank. An empty fallback leaves the brackets out.
    return left + Wrap(fallback.empty() ? text : text + " [" + fallback + "]", kIndent, kIndent);
}

// One line per value of a table, under its option's text: "dir      text".
template <class T, std::size_t N, class F>
std::string ValueRows(const TChoice<T> (&table)[N], F describe)
{
    // The longest name has to be known before the first row is built, because it sets the column
    // at which every description starts.
    std::size_t longest = 0;
    for (const TChoice<T>& c : table)
        longest = std::max(longest, std::string(c.Name).size());
    // Two blanks of extra indent, the name, then two blanks of gap: with a longest name of 8
    // characters the text starts at 22 + 2 + 8 + 2 = 34.
    const std::size_t column = kIndent + 2 + longest + 2;
    std::string out;
    for (const TChoice<T>& c : table) {
        std::string name = c.Name;
        // This pads and does not cut, as no name is longer than `longest`.
        name.resize(longest + 2, ' ');
        out += std::string(kIndent + 2, ' ') + name + Wrap(describe(c.Value), column, column);
    }
    return out;
}

// The switch has no default label, so a compiler that warns about unhandled enumerators points
// here when a kind is added. The return after it serves values outside the enumeration.
const char* Describe(TStoreKind kind)
{
    switch (kind) {
    case TStoreKind::Dir:
        return "one file per tile";
    case TStoreKind::Block64:
        return "block files of up to 64 tiles, each with its index";
    case TStoreKind::Solid:
        return "one data file and one index for all tiles";
    }
    return "";
}

// Built like the overload above: a new compression needs its own case, or its row in the help has
// no text.
const char* Describe(TCompression compression)
{
    switch (compression) {
    case TCompression::Adaptive:
        return "each tile both ways, the smaller file kept (see below)";
    case TCompression::PNG:
        return "lossless";
    case TCompression::JPEG:
        return "baseline JPEG at --quality";
    }
    return "";
}

const char* const kCodePageText = "code page of the descriptor and the lists, an iconv name (iconv -l lists them)";

}  // namespace

std::string GenerateHelp()
{
    // ParseGenerateOptions starts from the same default-constructed struct, so the values shown in
    // brackets are those in force when an option is left out. Quality is read from `defaults`
    // further down because it is a member of the options and not of the settings.
    const TGenerateOptions defaults;
    const GenerationSettings& s = defaults.Settings;
    std::string text = "usage: tessellor-cli generate SOURCE... [options]\n\n";
    text += Paragraph("Cuts SOURCE, a BMP, PNG, JPEG or TIFF picture, into the tiles of a map for the Roamly viewer and writes, under the "
                      "output folder OUT: maps/NAME.map (the descriptor), data/NAME/ (the tiles), marks/NAME.txt and "
                      "points/NAME.txt (the lists). Several SOURCEs make one map each, named and captioned after its file "
                      "(--caption names one map and is refused with several), with the same options; a failed source does not stop the others, and the end lists every map. SOURCE may also "
                      "be a written map, its maps/NAME.map, to make it again with other tiles, compression or store: "
                      "its picture is read from its tiles, in the code page --codepage names, and its caption, depth hint "
                      "and lists are carried over unless --caption, --depth, --waymarks or --points are given.");
    text += "Options, with their defaults in brackets:\n";
    // The default is told in words, since it depends on the SOURCE given.
    text += Row("--name NAME", "map name", "SOURCE's file name less its last 4 characters");
    text += Row("--caption TEXT",
                "the map's caption in the viewer, at most " + std::to_string(kMaxCaptionCharacters) + " characters",
                std::string("\"") + kDefaultCaption + "\"");
    text += Row("--out DIR", "the output folder OUT", kDefaultOutputRoot);
    text += Row("--tile-width N", "width in pixels: " + TileSizeNames(), std::to_string(s.TileWidth));
    text += Row("--tile-height N", "height in pixels, the same sizes", std::to_string(s.TileHeight));
    // ChoiceOf finds the table entry of the default value, so the brackets show the word a user
    // would type.
    text += Row("--store KIND", "how the tiles are laid down", ChoiceOf(kStoreKinds, s.StoreKind).Name);
    // Describe is overloaded, so its bare name could not be passed as the template argument F; the
    // lambda's parameter type picks the overload.
    text += ValueRows(kStoreKinds, [](TStoreKind k) { return Describe(k); });
    text += Row("--compression KIND", "how each tile is compressed", ChoiceOf(kCompressions, s.Compression).Name);
    text += ValueRows(kCompressions, [](TCompression c) { return Describe(c); });
    text += Row("--quality Q", "JPEG quality, 0 to " + std::to_string(kMaxQuality), std::to_string(defaults.Quality));
    text += Row("--depth HINT",
                "colour-depth hint for the viewer (the tiles stay the same): " + ChoiceNames(kDepthHints),
                ChoiceOf(kDepthHints, s.DepthHint).Name);
    text += Row("--waymarks FILE", "the waymark list: one place a line, title:X,Y, in pixels of SOURCE", "none");
    text += Row("--points FILE", "the point list, likewise", "none");
    text += Row("--codepage NAME", kCodePageText, s.CodePage);
    // DefaultThreads is asked when the help is built, so this row differs between machines: with 8
    // cores it ends in "[one per core: 8]".
    text += Row("--threads N", "encoding threads, 1 to " + std::to_string(kMaxThreads),
                "one per core: " + std::to_string(DefaultThreads()));
    text += Row("--crop X,Y,W,H",
                "only this rectangle of each source (left, top, width, height in pixels); the lists' places move "
                "with it and those outside are left out",
                "the whole picture");
    text += Row("--jpeg-tables KIND",
                "Huffman tables of JPEG tiles: " + ChoiceNames(kJpegTables) +
                " (fitted to each tile: the same pixels in fewer bytes, a little slower)",
                ChoiceOf(kJpegTables, s.JpegTables).Name);
    text += Row("--memory SIZE",
                "the memory a run may use, in bytes or with K, M, G (powers of 1024): a picture that needs more "
                "is refused before anything is written, naming what it needs",
                "what the process can get (memory cgroup, ulimit -v, available memory) less a margin");
    text += Row("--quiet", "no progress line and no summary, only failures");
    text += Row("--dry-run",
                "write nothing: tell each map's size, tile grid, what its lists leave out, and about how large "
                "and how long the run would be with each compression, from a sample of tiles");
    text += Row("--help", "this text");
    text += "\n";
    text += Paragraph("List files may be UTF-8, with or without a byte-order mark, or in the code page. They are "
                      "written in the code page; a character it cannot hold is refused, naming its line.");
    // The figures come from bench/adaptive.sh.
    text += Paragraph(
        "Adaptive or not: adaptive encodes every tile both ways, and PNG is slow, so a run takes many times as "
        "long as with jpeg. It pays on pictures with large flat areas, such as charts, plans and maps of few "
        "colours, where PNG is smaller and keeps every pixel; photos, satellite pictures and scans of paper end up "
        "nearly all JPEG. Measured on the test maps (192-pixel tiles, 2 threads): a nautical chart of 9 colours "
        "became all PNG, a quarter of the bytes of jpeg (png makes the same map); a scanned map of 1689 became 119 "
        "of 120 tiles JPEG, 0.1% smaller than with jpeg; a satellite mosaic 102 of 120 JPEG, 6% smaller; a "
        "rendered street map 76 of 88 JPEG, 1% smaller. Adaptive took 9 to 25 times the time of jpeg on the chart, "
        "33 to 160 times on the others. When PNG wins almost no tile, the run says so.");
    text += Paragraph("On a terminal a line shows the progress; at the end one line sums up the tiles, the bytes, "
                      "the time and the map's descriptor, which is the path to give verify.");
    return text;
}

std::string VerifyHelp()
{
    std::string text = "usage: tessellor-cli verify OUT/maps/NAME.map [options]\n\n";
    text += Paragraph("Checks a map before it is copied to a phone: the descriptor, that the store holds NW x NH "
                      "tiles, that every index record is consistent with its data file, and that every tile is a "
                      "baseline one-scan JPEG or an 8-bit truecolour PNG, as generate writes, that decodes to exactly "
                      "the tile size; a caption or name with a control character is a fault too. Prints one line "
                      "and exits 0, or gives the number of faults, lists the first ten and exits 1. Files in the "
                      "store folder that the map does not use are named in a note and are no fault.");
    text += "Options, with their defaults in brackets:\n";
    // Read from the settings' default, as in GenerateHelp, so that a map made without --codepage
    // is checked in the same code page. The temporary settings object lives until Row has returned
    // its string.
    text += Row("--codepage NAME", "code page the descriptor was written in, as given to generate",
                GenerationSettings{}.CodePage);
    text += Row("--help", "this text");
    return text;
}

std::string ExportHelp()
{
    std::string text = "usage: tessellor-cli export OUT/maps/NAME.map --out PICTURE [options]\n\n";
    // "The first ten" stands for kNamedDamage in cli/export.cpp, and the status 1 for the last
    // return of Export; a change to either must be repeated here.
    text += Paragraph("Writes the map's picture, NW x TileW by NH x TileH pixels with the black edge padding, as PNG, "
                      "TIFF (BigTIFF past 4 GB) or BMP, chosen by PICTURE's extension (.png, .tif or .tiff, .bmp, in "
                      "any case). The rows go straight from the tiles to the file, so memory stays small for any "
                      "map. PICTURE is written under a temporary name beside it and replaced whole at the end, "
                      "keeping the permissions of the file it replaces; it may not lie inside the map. A tile that is "
                      "missing or does not decode is written as a grey tile with a red cross; the first ten are "
                      "named with their count, and the exit status is 1.");
    text += "Options, with their defaults in brackets:\n";
    // The place of the default is used to say that there is none: Export throws a UsageError when
    // --out is missing.
    text += Row("--out PICTURE", "the picture to write", "none: it must be given");
    text += Row("--width N", "a reduced copy N pixels wide, each pixel the average of the area it covers, with the "
                "map's aspect", "the map's own width");
    text += Row("--codepage NAME", "code page the descriptor was written in, as given to generate",
                GenerationSettings{}.CodePage);
    // The same constant is the upper bound Export gives to ParseInt, so the range shown is the
    // range accepted.
    text += Row("--threads N", "decoding threads, 1 to " + std::to_string(kMaxThreads),
                "one per core: " + std::to_string(DefaultThreads()));
    text += Row("--memory SIZE",
                "the memory the export may use, as for generate: a map whose rows need more is refused before "
                "anything is written, naming what it needs",
                "what the process can get (memory cgroup, ulimit -v, available memory) less a margin");
    // Export prints its damage report outside the test for quiet, which is why damaged tiles are
    // named here as an exception.
    text += Row("--quiet", "no progress line and no summary, only failures and damaged tiles");
    text += Row("--help", "this text");
    return text;
}

std::string ProgramHelp()
{
    // The version opens the sentence and is joined on before wrapping, so that its length counts
    // towards the first line.
    std::string text = Paragraph(VersionText() +
                                 ": makes a tiled map for Roamly, the offline map viewer for phones, from one large "
                                 "picture (BMP, PNG, JPEG or TIFF), checks it, and writes a map's picture back.");
    // These lines are laid out by hand and bypass Wrap, which would shrink the runs of blanks that
    // align the second column.
    text += "usage:\n"
            "  tessellor-cli generate SOURCE [options]   make a map\n"
            "  tessellor-cli verify OUT/maps/NAME.map    check a map\n"
            "  tessellor-cli export OUT/maps/NAME.map --out PICTURE\n"
            "                                            write the map's picture\n"
            "  tessellor-cli COMMAND --help              one command's help\n"
            "  tessellor-cli --version\n\n";
    // These numbers are produced in main and in the commands: main returns 2 for UsageError and
    // ESettingError and 1 for other exceptions derived from std::exception, while a stop by signal
    // 2 gives 128 + 2 = 130.
    text += Paragraph("Exit status: 0 done; 1 the run or the check failed; 2 bad arguments, nothing written; "
                      "128 + N stopped by signal N (130 for Ctrl-C), the store completed for the tiles written.");
    return text + GenerateHelp() + VerifyHelp() + ExportHelp();
}

std::string VersionText()
{
    // Without a newline, because ProgramHelp goes on with the sentence; main adds one for
    // --version.
    return std::string("tessellor-cli ") + kVersion;
}
