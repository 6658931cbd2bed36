/*
 * Builds the panel of map settings at fixed coordinates, keeps the boxes in step with the source,
 * and turns them into a TMapRequest. A new source comes by typing in Edit1 or through SetSources;
 * both ways call SwitchPicture, which puts away the old picture's name and crop and fetches the
 * new one's, and then SetSetMode. FSources is filled only while several pictures are chosen, FKey
 * names the source in hand, and FNameEdited tells a typed name from one that follows the source.
 * Save and Load keep these between starts.
 */
#include "ui/settings_panel.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <cmath>

#include "generation/crop.h"
#include "generation/settings.h"
#include "platform/codepage.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/trackbar.h"

namespace {

// The items of a choice's list, in the table's order.
template <class T, std::size_t N>
QStringList ChoiceLabels(const TChoice<T> (&table)[N])
{
    QStringList items;
    for (const TChoice<T>& c : table)
        items << QString::fromUtf8(c.Label);
    return items;
}

template <class T, std::size_t N>
int ChoiceIndex(const TChoice<T> (&table)[N], T value)
{
    // ChoiceOf must return a reference into this very table: the distance from its start is the
    // index, 2 for the third entry. The lists are filled in the table's order, so it is the box's
    // index too.
    return static_cast<int>(&ChoiceOf(table, value) - table);
}

QStringList TileSizeItems()
{
    // Plain numbers, since the chosen text is read back with toInt.
    QStringList items;
    for (int size : kTileSizes)
        items << QString::number(size);
    return items;
}

int TileSizeIndex(int size)
{
    // A size that is not in the table gives the table's length, which is no item's index.
    return static_cast<int>(std::find(std::begin(kTileSizes), std::end(kTileSizes), size) - std::begin(kTileSizes));
}

// Code pages offered in the list; any other iconv name of a one-byte code
// page may be typed, as --codepage takes it.
const char* const kOfferedCodePages[] = {
    kDefaultCodePage, "WINDOWS-1250", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1257",
    "ISO-8859-1",     "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-15",  "KOI8-R",       "KOI8-U",
    "CP866",          "CP437",        "CP850",
};

// The picture filter of the source boxes: the formats read and written maps,
// then BMP alone as before, maps alone, then everything (a picture is told by
// its content, not its name).
const QString kPictureFilter = QStringLiteral(
    "pictures and maps (*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.map);;bitmaps (*.bmp);;maps (*.map);;all files (*)");

// The default name of a map of the picture at `path`.
QString MapNameOf(const QString& path)
{
    return QString::fromStdString(DefaultMapName(path.toStdString()));
}

}  // namespace

TSettingsPanel::TSettingsPanel(TDialogs& dialogs, QWidget* parent) : QWidget(parent), FDialogs(dialogs)
{
    setObjectName(QStringLiteral("SettingsPanel"));
    // The controls come first: the names and tooltips are given through the pointers set here.
    CreateControls();
    NameControls();
    SetToolTips();
    // Client coordinates of the design: the panel lies at the window's corner.
    setGeometry(0, 0, 466, 254);
}

void TSettingsPanel::CreateControls()
{
    Label1 = NewLabel(QStringLiteral("source picture (BMP, PNG, JPEG, TIFF)"), this, 8, 0);
    Edit1 = NewEdit(QString(), this, 8, 16, 433, 21);
    Button2 = NewButton(QStringLiteral("..."), this, 436, 16, 29, 21);

    // The boxes start from the defaults of GenerationSettings, so a default is changed there and
    // not here.
    const GenerationSettings defaults;
    ComboBox2 = NewComboBox(TileSizeItems(), TileSizeIndex(defaults.TileWidth), this, 47, 45, 90);
    // Each box is made before its label, because the label is placed by the box's left edge.
    Label2 = NewLabelBefore(QStringLiteral("tileW"), this, 18, 48, ComboBox2->x());
    Label13 = NewLabel(QString(), this, 144, 48);
    ComboBox3 = NewComboBox(TileSizeItems(), TileSizeIndex(defaults.TileHeight), this, 47, 69, 90);
    Label3 = NewLabelBefore(QStringLiteral("tileH"), this, 19, 74, ComboBox3->x());

    Edit2 = NewEdit(QString::fromUtf8(kDefaultCaption), this, 47, 93, 240, 21);
    Edit2->setMaxLength(kMaxCaptionCharacters);
    Label5 = NewLabelBefore(QStringLiteral("Caption"), this, 9, 96, Edit2->x());
    // Wider than the design's 121: long file names are the rule for maps.
    Edit4 = NewEdit(QString(), this, 48, 118, 195, 21);
    Label15 = NewLabelBefore(QStringLiteral("Name"), this, 12, 122, Edit4->x());
    Edit3 = NewEdit(QString(), this, 48, 149, 385, 21);
    Label6 = NewLabelBefore(QStringLiteral("save to"), this, 6, 152, Edit3->x());
    Button6 = NewButton(QStringLiteral("..."), this, 436, 149, 29, 21);

    ComboBox7 = new QComboBox(this);
    // A code page may be typed, but typing one does not add it to the list.
    ComboBox7->setEditable(true);
    ComboBox7->setInsertPolicy(QComboBox::NoInsert);
    for (const char* name : kOfferedCodePages)
        ComboBox7->addItem(QString::fromLatin1(name));
    ComboBox7->setCurrentText(QString::fromLatin1(defaults.CodePage.c_str()));
    ComboBox7->setGeometry(320, 118, 145, ComboBox7->sizeHint().height());
    Label16 = NewLabelBefore(QStringLiteral("Code page"), this, 250, 122, ComboBox7->x());
    Edit5 = NewEdit(QString(), this, 320, 69, 145, 21);
    Edit5->setPlaceholderText(QStringLiteral("X,Y,W,H"));
    Label17 = NewLabelBefore(QStringLiteral("Crop"), this, 250, 74, Edit5->x());

    // "Storage type" and the two-line "Compression algorithm:" are wider in
    // this face than in the design's: their boxes move right as far as the
    // longest word needs (from 66 to 80 in DejaVu Sans at 8 points), keeping
    // their right edges, and so the gap to the slider, where they were.
    const QFontMetrics metrics(font());
    const int label8Width =
        std::max({60, metrics.horizontalAdvance(QStringLiteral("Compression")) + 2,
                  metrics.horizontalAdvance(QStringLiteral("algorithm:")) + 2});
    const int label4Width = metrics.horizontalAdvance(QStringLiteral("Storage type")) + 2;
    const int boxLeft = std::max({66, 1 + label4Width + kLabelGap, 3 + label8Width + kLabelGap});
    // The right edge stays at 66 + 119 = 185 whatever the font: with boxLeft at 80 the width is
    // 105.
    const int boxWidth = 66 + 119 - boxLeft;
    ComboBox1 = NewComboBox(ChoiceLabels(kStoreKinds), ChoiceIndex(kStoreKinds, defaults.StoreKind), this, boxLeft, 173, boxWidth);
    Label4 = NewLabelBefore(QStringLiteral("Storage type"), this, 1, 176, ComboBox1->x());
    ComboBox4 = NewComboBox(ChoiceLabels(kCompressions), ChoiceIndex(kCompressions, defaults.Compression), this, boxLeft, 198, boxWidth);
    Label8 = new QLabel(QStringLiteral("Compression algorithm:"), this);
    Label8->setTextFormat(Qt::PlainText);
    Label8->setWordWrap(true);
    Label8->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // High enough for two lines of the font in use, and never less than 26.
    Label8->setGeometry(std::min(3, boxLeft - kLabelGap - label8Width), 195, label8Width,
                        std::max(26, 2 * metrics.lineSpacing()));

    Label10 = NewLabel(QStringLiteral("JPEG quality(0..100)"), this, 208, 185);
    Label12 = NewLabel(QStringLiteral("<...>"), this, 364, 184);
    TrackBar1 = new TTrackBar(this);
    TrackBar1->setRange(0, 100);
    TrackBar1->setValue(70);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(5);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->SetSelection(30, 70);
    TrackBar1->setGeometry(200, 200, 265, 33);

    ComboBox6 = NewComboBox(ChoiceLabels(kDepthHints), ChoiceIndex(kDepthHints, defaults.DepthHint), this, 64, 224, 121);
    Label14 = NewLabelBefore(QStringLiteral("Quality"), this, 27, 227, ComboBox6->x());

    // Labels written later get room for their longest texts.
    Label13->resize(300, Label1->height());
    Label12->resize(96, Label1->height());

    connect(Button2, &QPushButton::clicked, this, [this] { Guarded(FDialogs, this, [this] { Button2Click(); }); });
    connect(Button6, &QPushButton::clicked, this, [this] { Guarded(FDialogs, this, [this] { Button6Click(); }); });
    // The three boxes share one slot, as width, height and colour depth all enter the memory
    // figure.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
    connect(ComboBox6, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
    connect(ComboBox4, &QComboBox::currentIndexChanged, this, [this] { ComboBox4Change(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this](int value) {
        // The number beside the slider is written before the signal goes out, so a listener finds
        // the panel already up to date.
        TrackBar1Change();
        emit qualityChanged(value);
    });
    // textChanged also comes for text set by code, and SetSources relies on that for a single
    // path.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { SourceChanged(); });
    for (QLineEdit* edit : {Edit3, Edit4})
        connect(edit, &QLineEdit::textChanged, this, &TSettingsPanel::targetChanged);
    // Typed by the user: the name is theirs; emptied, it follows again.
    connect(Edit4, &QLineEdit::textEdited, this, [this](const QString& text) { FNameEdited = !text.isEmpty(); });
    // Left empty, the name box refills from the source.
    connect(Edit4, &QLineEdit::editingFinished, this, [this] {
        // Comes on Enter or when the box loses the focus, so a name may be emptied and retyped
        // without interference. In a set the box is empty on purpose and stays so.
        if (Edit4->text().isEmpty() && !FSetMode) {
            FNameEdited = false;
            Edit4->setText(MapNameOf(Edit1->text()));
        }
    });
    // Enter in a one-line field generates, as the default button would.
    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4, Edit5})
        connect(edit, &QLineEdit::returnPressed, this, &TSettingsPanel::generateRequested);
    // The starting values were set before the signals were connected, so the texts and enabled
    // states that depend on them are worked out once here.
    TrackBar1Change();
    ComboBox2Change();
    ComboBox4Change();
}

// The designer names, which tests and style sheets find the controls by.
void TSettingsPanel::NameControls()
{
    const std::pair<QWidget*, const char*> names[] = {
        {Label1, "Label1"},       {Edit1, "Edit1"},         {Button2, "Button2"},     {Label2, "Label2"},
        {ComboBox2, "ComboBox2"}, {Label13, "Label13"},     {Label3, "Label3"},       {ComboBox3, "ComboBox3"},
        {Label5, "Label5"},       {Edit2, "Edit2"},         {Label15, "Label15"},     {Edit4, "Edit4"},
        {Label6, "Label6"},       {Edit3, "Edit3"},         {Label4, "Label4"},       {ComboBox1, "ComboBox1"},
        {Label8, "Label8"},       {ComboBox4, "ComboBox4"}, {Label10, "Label10"},     {Label12, "Label12"},
        {TrackBar1, "TrackBar1"}, {Label14, "Label14"},     {ComboBox6, "ComboBox6"}, {Label16, "Label16"},
        {ComboBox7, "ComboBox7"}, {Label17, "Label17"},     {Edit5, "Edit5"},         {Button6, "Button6"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));
}

void TSettingsPanel::SetToolTips()
{
    const std::pair<QWidget*, const char*> tips[] = {
        {Edit1, "The picture to make the map of: BMP, PNG, JPEG or TIFF, told by its content. "
                "Several pictures (chosen or dropped together) make one map each. Ctrl+O chooses."},
        {Button2, "Choose the source picture, or several (Ctrl+O)."},
        {ComboBox2, "Tile width in pixels. Larger tiles make fewer files, but the phone holds a whole tile "
                    "to show part of it: see the memory needed beside it. 192 or 256 suit older phones."},
        {ComboBox3, "Tile height in pixels; as the width, it sets the memory the phone needs."},
        {Edit5, "Make the map of a rectangle of the picture only: X,Y,W,H in pixels (left, top, width, "
                "height). Empty: the whole picture. The places of the lists move with it; those outside "
                "are left out. Shift+drag in \"Add points...\" draws it."},
        {Edit2, "The map's caption, shown by the viewer (at most 32 characters, in the code page)."},
        {Edit4, "The map's name: its files are maps/NAME.map and data/NAME. Follows the source picture "
                "until you type a name of your own."},
        {ComboBox7, "The code page of the descriptor and the lists, as the phone reads them: WINDOWS-1251 "
                    "for Cyrillic, WINDOWS-1252 for Western names (é, ü, ß), WINDOWS-1250 for Central "
                    "European. Any one-byte iconv code page may be typed."},
        {Edit3, "The folder the map is written under (maps/, data/, marks/, points/): copy these to the "
                "phone's map folder."},
        {Button6, "Choose the folder the maps are written under."},
        {ComboBox1, "How tiles are stored. block64: files of 64 tiles, right for almost every map. dir: one "
                    "file a tile, slow to copy for large maps. solid: one file, fastest to copy, up to 2 GiB."},
        {ComboBox4, "<adaptive>: every tile both ways, the smaller kept: PNG's time and JPEG's together, "
                    "often ten times JPEG's alone; worth it for maps mixing flat areas and photos. PNG: exact "
                    "pixels, small for plans and charts of few colours, slow. JPEG: fast and small for photos "
                    "and scans. \"What the run will do\" below weighs all three for the picture."},
        {TrackBar1, "JPEG quality: higher keeps more detail in larger tiles; 30 to 70 is the usual range. "
                    "A change during a run applies to the tiles encoded after it."},
        {ComboBox6, "Colour-depth hint for the viewer: <auto> lets it choose; 16 bit doubles the memory "
                    "the phone needs. It does not change the tiles."},
    };
    // The tips hold letters outside ASCII, so they are read as UTF-8.
    for (const auto& [control, tip] : tips)
        control->setToolTip(QString::fromUtf8(tip));
}

void TSettingsPanel::ComboBox2Change()
{
    const int width = ComboBox2->currentText().toInt();
    const int height = ComboBox3->currentText().toInt();
    // The depth box must have an item chosen, as its index goes straight into the table. For tiles
    // of 256 by 256 the figure is 256 * 256 * 5 / 1024 = 320 kb, and 640 with the 16 bit hint.
    const int factor = kDepthHints[ComboBox6->currentIndex()].Value == TDepthHint::Bit16 ? 2 : 1;
    // The default rounding mode rounds ties to the even neighbour.
    const long long kb = std::llrint(static_cast<double>(factor * width * height * 5) / 1024.0);
    Label13->setText(QStringLiteral("Min %1kb free RAM required on phone").arg(kb));
}

void TSettingsPanel::ComboBox4Change()
{
    // The slider stays in use for adaptive as well, since that encodes every tile as JPEG too; PNG
    // alone has no use for it.
    const bool jpeg = kCompressions[ComboBox4->currentIndex()].Value != TCompression::PNG;
    for (QWidget* w : std::initializer_list<QWidget*>{TrackBar1, Label10, Label12})
        w->setEnabled(jpeg);
}

void TSettingsPanel::TrackBar1Change()
{
    Label12->setText(QString::number(TrackBar1->value()));
}

void TSettingsPanel::Button2Click()
{
    // In the folder of the picture in hand.
    const QString current = FSources.isEmpty() ? Edit1->text().trimmed() : FSources.first();
    // For a set the folder is that of its first picture, as Edit1 then holds a quoted list that is
    // no path. With no source at all, the dialog gets an empty folder.
    const QStringList paths =
        FDialogs.OpenFiles(this, kPictureFilter, current.isEmpty() ? QString() : QFileInfo(current).absolutePath());
    // An empty answer means nothing was chosen, and the source in hand stays.
    if (!paths.isEmpty())
        SetSources(paths);
}

void TSettingsPanel::ApplyMap(const GenerationSettings& s)
{
    // This must come first. Emptying the box runs SourceChanged, which stores the name and crop
    // under the old picture and ends a set; done after the lines below, it would store the map's
    // name there and then overwrite it.
    Edit1->clear();
    Edit5->clear();  // a map keeps no crop: its lists are in its own pixels
    Edit4->setText(QString::fromStdString(s.MapName));
    // The map's name counts as typed, so choosing the picture does not replace it with the file's
    // name.
    FNameEdited = true;
    // Set after the source was emptied, because SwitchPicture resets it. It makes the next picture
    // take over this name even if one of its own is remembered. The compression, quality and code
    // page boxes are left as they were.
    FReopened = true;
    Edit2->setText(QString::fromStdString(s.MapCaption));
    Edit3->setText(QString::fromStdString(s.OutputRoot));
    ComboBox2->setCurrentIndex(TileSizeIndex(s.TileWidth));
    ComboBox3->setCurrentIndex(TileSizeIndex(s.TileHeight));
    ComboBox1->setCurrentIndex(ChoiceIndex(kStoreKinds, s.StoreKind));
    ComboBox6->setCurrentIndex(ChoiceIndex(kDepthHints, s.DepthHint));
    Edit1->setPlaceholderText(QStringLiteral("choose the picture of the map \"%1\" (Ctrl+O)").arg(Edit4->text()));
    // Connected after the clear above, so that it waits for the next change of the source; the
    // hint then goes for good.
    connect(Edit1, &QLineEdit::textChanged, Edit1, [this] { Edit1->setPlaceholderText(QString()); },
            Qt::SingleShotConnection);
    Edit1->setFocus();
}

void TSettingsPanel::Button6Click()
{
    const QString folder = FDialogs.ChooseFolder(this, Edit3->text());
    // The path is kept with a slash at its end: "/home/maps" becomes "/home/maps/". An empty
    // answer changes nothing.
    if (!folder.isEmpty())
        Edit3->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void TSettingsPanel::SetSources(const QStringList& paths)
{
    // Nothing chosen leaves the source in hand as it is.
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        // The change of text runs SourceChanged, which does the rest. Setting the same text again
        // sends no signal and so changes nothing.
        Edit1->setText(paths.first());
        return;
    }
    // A set: one map each, named after its file, as "generate SOURCE..." does.
    FSources = paths;
    {
        // Without this, setting the text would run SourceChanged, which empties FSources and so
        // ends the set just begun.
        const QSignalBlocker block(Edit1);
        QStringList quoted;
        for (const QString& path : paths)
            quoted << QLatin1Char('"') + path + QLatin1Char('"');
        Edit1->setText(quoted.join(QLatin1Char(' ')));
    }
    // Before SetSetMode, which empties the name box: the old picture's name is read from that box
    // and would be lost.
    SwitchPicture(SourceKey());
    SetSetMode(true);
    // Sent by hand, since the change of Edit1 was kept silent.
    emit sourceChanged();
}

// The name follows the source, whichever way the source came (chosen, typed,
// pasted, dropped), unless the user typed a name of their own for it.
void TSettingsPanel::SourceChanged()
{
    // The set's text was edited: it is one path again.
    FSources.clear();
    // FSources has to be empty by now, as SourceKey would otherwise still give the set's key.
    SwitchPicture(SourceKey());
    SetSetMode(false);
    // Also needed after SwitchPicture, which leaves the name alone when the key is unchanged or
    // when the boxes are carried over.
    if (!FNameEdited)
        Edit4->setText(MapNameOf(Edit1->text()));
    emit sourceChanged();
}

QString TSettingsPanel::SourceKey() const
{
    // One picture's key is its path without spaces around it; a set's is its paths, one to a line.
    // A set can thus have a crop of its own, apart from those of its pictures.
    return FSources.isEmpty() ? Edit1->text().trimmed() : FSources.join(QLatin1Char('\n'));
}

// A typed name and a crop belong to the picture they were made for: another
// picture starts from its own (or from none), and going back restores them.
// Typed before any picture was given, they go to the first one.
void TSettingsPanel::SwitchPicture(const QString& key)
{
    if (key == FKey)
        return;
    // Read before the boxes are overwritten below. The name counts only if typed; one that follows
    // the source can be made again.
    const TPictureSettings old{FNameEdited ? Edit4->text() : QString(), Edit5->text().trimmed()};
    // A map's settings reopened go to the picture chosen next, whatever it had.
    const bool carry = FKey.isEmpty() && (FReopened || !FPictures.contains(key));
    // Used up by this one switch, so the picture after it is treated as usual.
    FReopened = false;
    if (!FKey.isEmpty()) {
        // Taken out and appended again, so the list runs from the picture left longest ago to the
        // latest, and Save can cut it at the front. A picture with neither name nor crop needs no
        // entry and is dropped.
        FPictureOrder.removeAll(FKey);
        if (old.Name.isEmpty() && old.Crop.isEmpty()) {
            FPictures.remove(FKey);
        } else {
            FPictures[FKey] = old;
            FPictureOrder << FKey;
        }
    }
    FKey = key;
    // The boxes stay as they are: a name typed while the source was empty goes to the picture now
    // given, unless that one has settings remembered and no map was reopened.
    if (carry)
        return;
    // An unknown key gives empty settings: the crop is cleared and the name follows the source
    // again.
    const TPictureSettings now = FPictures.value(key);
    Edit5->setText(now.Crop);
    // A set has a crop but no name, so FNameEdited is false for it and the name box is left to
    // SetSetMode.
    FNameEdited = FSources.isEmpty() && !now.Name.isEmpty();
    if (FSources.isEmpty())
        Edit4->setText(FNameEdited ? now.Name : MapNameOf(Edit1->text()));
}

void TSettingsPanel::SetSetMode(bool set)
{
    // Not just a shortcut: a second call with `true` would put the emptied caption aside in place
    // of the user's.
    if (set == FSetMode)
        return;
    FSetMode = set;
    if (set) {
        // Kept because the box is blanked for the set; it is put back when one picture follows,
        // and Save reads it meanwhile. The name needs no such care: SwitchPicture brings it back.
        FCaptionAside = Edit2->text();
        Edit2->setText(QString());
        Edit4->setText(QString());
    } else {
        Edit2->setText(FCaptionAside);
    }
    Edit4->setPlaceholderText(set ? QStringLiteral("each map is named after its picture") : QString());
    Edit2->setPlaceholderText(set ? QStringLiteral("each map is captioned with its name") : QString());
    Edit4->setEnabled(!set);
    Edit2->setEnabled(!set);
}

void TSettingsPanel::SetRunning(bool running)
{
    // The slider is not in the list, because the quality may be changed while a run goes on.
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Button2, ComboBox2, ComboBox3, Edit5, ComboBox7,
                                                      Edit3, Button6, ComboBox1, ComboBox4, ComboBox6})
        w->setEnabled(!running);
    // A set's maps are named and captioned after their pictures.
    Edit4->setEnabled(!running && !FSetMode);
    Edit2->setEnabled(!running && !FSetMode);
}

void TSettingsPanel::Widen(int dx)
{
    // `dx` is the extra width over the design's 466, not over the present width, so repeated calls
    // do not add up: with 100 the panel is 566 wide and the "..." buttons stand at 536.
    resize(466 + dx, height());
    Edit1->resize(433 + dx, Edit1->height());
    Button2->move(436 + dx, Button2->y());
    Edit3->resize(385 + dx, Edit3->height());
    Button6->move(436 + dx, Button6->y());
}

std::string TSettingsPanel::CodePage() const
{
    const QString text = ComboBox7->currentText().trimmed();
    // An emptied box means the default code page, so the result is never empty.
    return text.isEmpty() ? std::string(kDefaultCodePage) : text.toStdString();
}

TMapRequest TSettingsPanel::Request() const
{
    // The JPEG quality is not part of the request; it goes out through qualityChanged.
    TMapRequest r;
    if (FSources.isEmpty()) {
        // The text is passed on even when empty; no check of the source is made here.
        r.Sources = {Edit1->text().toStdString()};
        // An emptied name box names the map after its source, as it refills.
        if (!Edit4->text().isEmpty())
            r.Name = Edit4->text().toStdString();
    } else {
        // The name is left unset for a set, since one name cannot serve several maps.
        for (const QString& source : FSources)
            r.Sources.push_back(source.toStdString());
    }
    GenerationSettings& s = r.Settings;
    s.OutputRoot = Edit3->text().toStdString();
    s.TileWidth = ComboBox2->currentText().toInt();
    s.TileHeight = ComboBox3->currentText().toInt();
    s.StoreKind = kStoreKinds[ComboBox1->currentIndex()].Value;
    s.Compression = kCompressions[ComboBox4->currentIndex()].Value;
    s.CodePage = CodePage();
    const QString crop = Edit5->text().trimmed();
    // An empty box leaves the crop at its default, which stands for the whole picture.
    if (!crop.isEmpty())
        s.Crop = ParseCrop(crop.toStdString());
    // The box starts with the default caption and "<auto>": left so, a map read
    // as the source keeps its own caption and depth hint, as without
    // --caption and --depth.
    if (!FSetMode && Edit2->text() != QString::fromUtf8(kDefaultCaption))
        r.Caption = Edit2->text().toStdString();
    if (kDepthHints[ComboBox6->currentIndex()].Value != TDepthHint::Auto)
        r.DepthHint = kDepthHints[ComboBox6->currentIndex()].Value;
    return r;
}

namespace {

// Picture settings kept between starts: the pictures shown last.
constexpr int kKeptPictures = 50;

}  // namespace

void TSettingsPanel::Save(QSettings& settings) const
{
    // Kept as a list even for one picture, so that Load reads both cases alike.
    settings.setValue(QStringLiteral("source"), FSources.isEmpty() ? QStringList{Edit1->text()} : FSources);
    // During a set the caption box is blank and the user's caption is the one put aside.
    settings.setValue(QStringLiteral("caption"), FSetMode ? FCaptionAside : Edit2->text());
    settings.setValue(QStringLiteral("out"), Edit3->text());
    settings.setValue(QStringLiteral("tileWidth"), ComboBox2->currentText());
    settings.setValue(QStringLiteral("tileHeight"), ComboBox3->currentText());
    settings.setValue(QStringLiteral("store"), ComboBox1->currentIndex());
    settings.setValue(QStringLiteral("compression"), ComboBox4->currentIndex());
    settings.setValue(QStringLiteral("quality"), TrackBar1->value());
    settings.setValue(QStringLiteral("depth"), ComboBox6->currentIndex());
    settings.setValue(QStringLiteral("codepage"), ComboBox7->currentText());
    // The name and the crop are the picture's, kept with its path.
    settings.remove(QStringLiteral("name"));
    // Load still takes a name and crop from these two keys for a picture missing from the list;
    // left here, they would bring back what the user has since emptied.
    settings.remove(QStringLiteral("crop"));
    // Copies, because saving must not change the panel.
    QHash<QString, TPictureSettings> pictures = FPictures;
    QStringList order = FPictureOrder;
    // The picture in hand is entered only when it is left, so its present name and crop are added
    // here, at the end as the latest. An entry it had before is replaced, or dropped if both are
    // now empty.
    const TPictureSettings now{FNameEdited ? Edit4->text() : QString(), Edit5->text().trimmed()};
    order.removeAll(FKey);
    pictures.remove(FKey);
    if (!FKey.isEmpty() && (!now.Name.isEmpty() || !now.Crop.isEmpty())) {
        pictures[FKey] = now;
        order << FKey;
    }
    // Cuts the oldest from the front: of 53 pictures the first 3 go, of 20 none.
    order = order.mid(std::max<qsizetype>(0, order.size() - kKeptPictures));
    // The size is written with the array, so Load reads just this many entries even if a longer
    // list was kept before.
    settings.beginWriteArray(QStringLiteral("pictures"), static_cast<int>(order.size()));
    for (qsizetype i = 0; i < order.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue(QStringLiteral("source"), order[i]);
        settings.setValue(QStringLiteral("name"), pictures[order[i]].Name);
        settings.setValue(QStringLiteral("crop"), pictures[order[i]].Crop);
    }
    settings.endArray();
}

void TSettingsPanel::Load(QSettings& settings)
{
    auto index = [&settings](const char* key, QComboBox* box) {
        // A missing key gives the present index, and one outside the list is ignored: in both
        // cases the box stays as it is.
        const int i = settings.value(QLatin1String(key), box->currentIndex()).toInt();
        if (i >= 0 && i < box->count())
            box->setCurrentIndex(i);
    };
    auto text = [&settings](const char* key, QComboBox* box) {
        // Tile sizes are matched by their text, so they survive a change in the list's order; a
        // size no longer offered is ignored.
        const int i = box->findText(settings.value(QLatin1String(key), box->currentText()).toString());
        if (i >= 0)
            box->setCurrentIndex(i);
    };
    if (settings.contains(QStringLiteral("out")))
        Edit3->setText(settings.value(QStringLiteral("out")).toString());
    // Before SetSources at the end: if a set is restored, SetSetMode puts this caption aside and
    // blanks the box.
    if (settings.contains(QStringLiteral("caption")))
        Edit2->setText(settings.value(QStringLiteral("caption")).toString());
    text("tileWidth", ComboBox2);
    text("tileHeight", ComboBox3);
    index("store", ComboBox1);
    index("compression", ComboBox4);
    index("depth", ComboBox6);
    if (settings.contains(QStringLiteral("quality")))
        TrackBar1->setValue(std::clamp(settings.value(QStringLiteral("quality")).toInt(), 0, 100));
    if (settings.contains(QStringLiteral("codepage")))
        ComboBox7->setCurrentText(settings.value(QStringLiteral("codepage")).toString());
    // The pictures have to be read before SetSources, which looks up the restored source's name
    // and crop among them.
    const int count = settings.beginReadArray(QStringLiteral("pictures"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString source = settings.value(QStringLiteral("source")).toString();
        if (source.isEmpty())
            continue;
        FPictures[source] = {settings.value(QStringLiteral("name")).toString(),
                             settings.value(QStringLiteral("crop")).toString()};
        // If a path occurs twice, the later entry wins, both in its values and in its place in the
        // order.
        FPictureOrder.removeAll(source);
        FPictureOrder << source;
    }
    settings.endArray();
    const QStringList sources = settings.value(QStringLiteral("source")).toStringList();
    // Kept by an earlier version beside the source they were made for.
    const QString key = sources.join(QLatin1Char('\n')).trimmed();
    const QString name = settings.value(QStringLiteral("name")).toString();
    const QString crop = settings.value(QStringLiteral("crop")).toString();
    // An entry in the list is the newer one and is not overwritten.
    if (!key.isEmpty() && !FPictures.contains(key) && (!name.isEmpty() || !crop.isEmpty())) {
        // A name is taken over only for a single source, as a set has none; the crop is taken over
        // in either case.
        FPictures[key] = {sources.size() == 1 ? name : QString(), crop};
        FPictureOrder << key;
    }
    // Last, because it sets off the switch to the restored picture, which needs the caption and
    // the remembered pictures in place. An empty list does nothing.
    SetSources(sources);
}
