/*
 * Builds the catalog windows: a directory chooser, a setup window, a text setup window for header,
 * footer and title fonts and colours, and a progress window that drives a TCatalog. The File menu
 * command opens the chooser, OpenCatalogSetup lists the pictures and reads the settings from the
 * profile, and the setup window collects changes. Annotate edits a copy of the text settings, and
 * Ok or Print turns the controls into settings through After. Run hands the before and after
 * settings to Main.Engine_ to be saved and starts TCatalogProgress. That window steps the catalog
 * one cell per event-loop turn, pauses to ask for encryption keys, and can send each page to a
 * printer. Status messages from every window go through Main.Engine_ to the app's status line.
 */
#include "ui/catalogdialogs.h"

#include <sys/stat.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <ctime>

#include "app/newsapp.h"
#include "app/settings.h"
#include "app/statuslog.h"
#include "app/viewerkeyring.h"
#include "library/fileio.h"
#include "ui/commandsets.h"
#include "ui/cryptdialogs.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/selectiondialogs.h"
#include "ui/settingsform.h"

namespace zorvex {

namespace {

const char* const SETUP_TITLE = "Catalog Generation Setup";
const char* const TEXT_SETUP_TITLE = "Catalog Generation Text Setup";
const char* const PROGRESS_TITLE = "Processing Catalog Images";
const char* const NO_FILES_TEXT =
    "Please go to a directory with some images in it before executing this option.";
const char* const NO_FILES_CAPTION = "Error - No files to process!";
const char* const NO_BLEND_TEXT =
    "You must specify a blend name if you use the tiled or stretched blend backgrounds";
const char* const BLEND_MISSING_TEXT = "The blend name you entered does not exist";
const char* const PRINT_DOCUMENT = "Graphics Catalog";
// The text setup refuses a header or footer longer than this many bytes once converted by
// ToEngine.
constexpr int CATALOG_TEXT_LIMIT = 255;
// Upper bound for Initial Cat-Num; After accepts 0 up to this value.
constexpr int FIRST_NUMBER_MAX = 99999999;

// Style becomes the combo item's data. The setup window selects and reads back by that data, so a
// stored Background that matches no entry shows the first one.
struct TBackgroundChoice {
    const char* Text;
    int Style;
};
// In the order the window lists them.
constexpr TBackgroundChoice BACKGROUNDS[] = {
    {"Raised groupbox", BK_RAISED},
    {"Sunken Groupbox", BK_SUNKEN},
    {"Flat Gray", BK_GRAY},
    {"Flat Black", BK_BLACK},
    {"Flat White", BK_WHITE},
    {"Tiled \"Blend\" of image", BK_TILED},
    {"Stretched \"Blend\" of image", BK_STRETCHED},
};

// Digits is the combo item's data. A stored Padding that matches no entry is added as an item of
// its own, so it can still be shown and kept.
struct TPaddingChoice {
    const char* Text;
    int Digits;
};
constexpr TPaddingChoice PADDINGS[] = {
    {"Do not pad", 0}, {"Pad 2 digit", 2}, {"Pad 3 digits", 3}, {"Pad 4 digits", 4}};

// Name is the radio button's object name, and the entry's index is the button's id in SizeGroup.
struct TPageSize {
    const char* Name;
    int Width, Height;
};
constexpr TPageSize PAGE_SIZES[] = {{"pageSize320x200", 320, 200},
                                    {"pageSize640x480", 640, 480},
                                    {"pageSize800x600", 800, 600},
                                    {"pageSize1024x768", 1024, 768},
                                    {"pageSize1280x1024", 1280, 1024}};
// Equals the number of listed sizes (5). Ids 0 to 4 are the listed sizes and 5 is the Custom
// button; it is also the value shownSize keeps when no listed size matches.
constexpr int CUSTOM_SIZE = static_cast<int>(std::size(PAGE_SIZES));

// The Fast scaling box shows this bit inverted: it is checked when the bit is clear, so a
// ColorMode of 0x08 shows it unchecked.
constexpr uint32_t FAST_SCALING_OFF = 0x08;  // set: the careful scaling

// True whenever stat succeeds, for any kind of entry, directories included. After uses it to
// refuse a blend name that does not exist.
bool FileThere(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Turns a form label into the name used in error text: "&Columns:" gives "Columns".
QString Plain(const QString& label) {
    QString plain = label;
    plain.remove('&');
    if (plain.endsWith(':')) plain.chop(1);
    return plain;
}

// A whole number of a line edit from min to max; false with why.
bool NumberOf(const QLineEdit* edit, const QString& label, int min, int max, int* out,
              QString* error) {
    // The text is trimmed, then parsed as a long long before the range test, so an out-of-int
    // value such as "3000000000" fails the test instead of wrapping. The error quotes the
    // untrimmed text.
    bool ok = false;
    const qlonglong n = edit->text().trimmed().toLongLong(&ok);
    if (!ok || n < min || n > max) {
        *error = QString("%1 must be a whole number from %2 to %3; \"%4\" is not.")
                     .arg(Plain(label))
                     .arg(min)
                     .arg(max)
                     .arg(edit->text());
        return false;
    }
    *out = static_cast<int>(n);
    return true;
}

QLineEdit* NumberEdit(QWidget* parent, const char* name, int value) {
    auto* edit = new QLineEdit(QString::number(value), parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(90);
    return edit;
}

// Used to turn a chosen QFont back into a TLogFont. Without an app, or with a stored value of zero
// or less, it falls back to 96.
int DotsPerInch(TMainWindow& main) {
    const int dpi = main.App() ? main.App()->Settings().Display().DotsPerInchY : 0;
    return dpi > 0 ? dpi : 96;
}

// Button label such as "Arial, 12". The size is the pixel size when the font has one, otherwise
// the point size.
QString FontText(const TLogFont& font) {
    const QFont shown = QtFont(font, QApplication::font());
    const int size = shown.pixelSize() > 0 ? shown.pixelSize() : shown.pointSize();
    return QString("%1, %2").arg(shown.family()).arg(size);
}

// ---- the text setup ----

class TCatalogTextDialog final : public QDialog {
  public:
    // Edited starts as a copy of the caller's settings. The font and colour buttons write into it
    // as soon as a choice is made, while the header and footer texts reach it only through accept.
    TCatalogTextDialog(QWidget* parent, TMainWindow& main, const TCatalogSettings& settings)
        : QDialog(parent), Main(main), Edited(settings) {
        setObjectName("catalogTextSetup");
        setWindowTitle(TEXT_SETUP_TITLE);
        auto* box = new QVBoxLayout(this);
        auto* form = new QFormLayout;
        form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
        box->addLayout(form);
        // AddText stores the shown text in the "initial" property, which accept compares against.
        Header = AddText(form, "Header:", "catalogHeaderText", settings.Header);
        form->addRow("", Row(FontButton("catalogHeaderFont", &TCatalogSettings::HeaderFont),
                             ColorButton("catalogHeaderColor", &TCatalogSettings::HeaderColor)));
        Footer = AddText(form, "Footer:", "catalogFooterText", settings.Footer);
        form->addRow("", Row(FontButton("catalogFooterFont", &TCatalogSettings::FooterFont),
                             ColorButton("catalogFooterColor", &TCatalogSettings::FooterColor)));
        form->addRow("Titles:",
                     Row(FontButton("catalogTitleFont", &TCatalogSettings::TextFont),
                         ColorButton("catalogTitleColor", &TCatalogSettings::TextColor)));
        auto* note = new QLabel(
            "In the header and footer: %n page, %t pages, %f page file, %p output path, "
            "%i picture path, %d date.",
            this);
        note->setWordWrap(true);
        box->addWidget(note);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &TCatalogTextDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        box->addWidget(buttons);
    }

    const TCatalogSettings& Result() const { return Edited; }

    // Checks Header and then Footer. The first refused text shows its error and leaves the window
    // open. A text goes into Edited only when it differs from what was first shown, so an
    // untouched field keeps the stored value exactly as it was read.
    void accept() override {
        for (auto [edit, label, field] :
             {std::tuple{Header, "Header", &TCatalogSettings::Header},
              std::tuple{Footer, "Footer", &TCatalogSettings::Footer}}) {
            const std::string text = ToEngine(edit->text());
            QString error;
            if (text.size() > static_cast<size_t>(CATALOG_TEXT_LIMIT))
                error =
                    QString("%1 takes at most %2 characters.").arg(label).arg(CATALOG_TEXT_LIMIT);
            else if (text.find_first_of("\r\n") != std::string::npos)
                error = QString("%1 cannot hold a line break.").arg(label);
            if (!error.isEmpty()) {
                ShowError(this, error);
                return;
            }
            if (edit->text() != edit->property("initial").toString()) Edited.*field = text;
        }
        QDialog::accept();
    }

  private:
    // The Ok check measures the converted text, so the 255 limit counts bytes after ToEngine.
    QLineEdit* AddText(QFormLayout* form, const QString& label, const char* name,
                       const std::string& value) {
        auto* edit = new QLineEdit(FromEngine(value), this);
        edit->setObjectName(name);
        edit->setMinimumWidth(320);
        edit->setProperty("initial", edit->text());
        form->addRow(label, edit);
        return edit;
    }

    // No margins, so the pair lines up with the form's fields. The trailing stretch keeps both
    // buttons at the left.
    QWidget* Row(QWidget* a, QWidget* b) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(a);
        line->addWidget(b);
        line->addStretch(1);
        return row;
    }

    // The pointer-to-member lets one helper serve the header, footer and title fonts. The chooser
    // is window-modal and deletes itself on close; open() returns at once, and the choice arrives
    // through fontSelected.
    QPushButton* FontButton(const char* name, TLogFont TCatalogSettings::*field) {
        auto* button = new QPushButton(FontText(Edited.*field), this);
        button->setObjectName(name);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, button, field] {
            auto* chooser = new QFontDialog(this);
            chooser->setObjectName("fontChooser");
            chooser->setOption(QFontDialog::DontUseNativeDialog);
            chooser->setAttribute(Qt::WA_DeleteOnClose);
            chooser->setWindowModality(Qt::WindowModal);
            const QFont shown = QtFont(Edited.*field, QApplication::font());
            chooser->setCurrentFont(shown);
            connect(chooser, &QFontDialog::fontSelected, button,
                    [this, button, field, shown](const QFont& font) {
                        // Ok on the font as it was shown changes nothing.
                        if (font == shown) return;
                        // LogFontOf gets the previous TLogFont and the display DPI, so the new
                        // font is built from the old one.
                        Edited.*field = LogFontOf(font, Edited.*field, DotsPerInch(Main));
                        button->setText(FontText(Edited.*field));
                    });
            chooser->open();
        });
        return button;
    }

    // show paints a 28x14 swatch of the current colour and mirrors the value in the "colorRef"
    // property. It runs once here and again after every choice.
    QPushButton* ColorButton(const char* name, uint32_t TCatalogSettings::*field) {
        auto* button = new QPushButton("Colour...", this);
        button->setObjectName(name);
        button->setAutoDefault(false);
        auto show = [this, button, field] {
            QPixmap swatch(28, 14);
            swatch.fill(QtColor(static_cast<int32_t>(Edited.*field)));
            button->setIcon(QIcon(swatch));
            button->setProperty("colorRef", static_cast<int>(Edited.*field));
        };
        show();
        connect(button, &QPushButton::clicked, this, [this, field, show] {
            auto* chooser = new QColorDialog(QtColor(static_cast<int32_t>(Edited.*field)), this);
            chooser->setObjectName("colorChooser");
            chooser->setOption(QColorDialog::DontUseNativeDialog);
            chooser->setAttribute(Qt::WA_DeleteOnClose);
            chooser->setWindowModality(Qt::WindowModal);
            connect(chooser, &QColorDialog::colorSelected, this,
                    [this, field, show](const QColor& color) {
                        // Only the low 24 bits are kept: 0xFF0000FF is stored as 0x0000FF.
                        Edited.*field = static_cast<uint32_t>(ColorRefOf(color)) & 0xFFFFFF;
                        show();
                    });
            chooser->open();
        });
        return button;
    }

    TMainWindow& Main;
    TCatalogSettings Edited;
    QLineEdit* Header = nullptr;
    QLineEdit* Footer = nullptr;
};

// ---- the setup ----

class TCatalogSetupDialog final : public QDialog {
  public:
    // Before stays the settings as read, and Texts is a working copy that Annotate replaces. The
    // Initial* fields record what the controls first showed, so After can tell the user's changes
    // from untouched values.
    TCatalogSetupDialog(TMainWindow& main, std::string directory,
                        std::vector<TCatalogPicture> pictures, const TCatalogSettings& settings)
        : QDialog(&main),
          Main(main),
          Directory(std::move(directory)),
          Pictures(std::move(pictures)),
          Before(settings),
          Texts(settings) {
        setObjectName("catalogSetup");
        setWindowTitle(SETUP_TITLE);
        auto* box = new QVBoxLayout(this);
        auto* form = new QFormLayout;
        box->addLayout(form);

        Background = new QComboBox(this);
        Background->setObjectName("catalogBackground");
        for (const TBackgroundChoice& c : BACKGROUNDS) Background->addItem(c.Text, c.Style);
        // When findData gives -1, max picks the first entry.
        Background->setCurrentIndex(std::max(0, Background->findData(settings.Background)));
        form->addRow("Background:", Background);

        BlendName = new QLineEdit(FromEngine(settings.BlendName), this);
        BlendName->setObjectName("catalogBlendName");
        BlendName->setMinimumWidth(260);
        auto* browse = new QPushButton("Browse...", this);
        browse->setObjectName("catalogBlendBrowse");
        browse->setAutoDefault(false);
        connect(browse, &QPushButton::clicked, this, [this] { BrowseBlend(); });
        auto* blendRow = new QHBoxLayout;
        blendRow->addWidget(BlendName, 1);
        blendRow->addWidget(browse);
        form->addRow("Blend image:", blendRow);

        Padding = new QComboBox(this);
        Padding->setObjectName("catalogPadding");
        for (const TPaddingChoice& c : PADDINGS) Padding->addItem(c.Text, c.Digits);
        if (Padding->findData(settings.Padding) < 0)
            Padding->addItem(QString("Pad %1 digits").arg(settings.Padding), settings.Padding);
        Padding->setCurrentIndex(Padding->findData(settings.Padding));
        form->addRow("Page numbers:", Padding);

        // The first catalog number always starts at 1; it is not taken from the settings.
        FirstNumber = NumberEdit(this, "catalogFirstNumber", 1);
        form->addRow("Initial Cat-Num", FirstNumber);
        Columns = NumberEdit(this, "catalogColumns", settings.Columns);
        form->addRow("Columns", Columns);
        Rows = NumberEdit(this, "catalogRows", settings.Rows);
        form->addRow("Rows", Rows);

        auto* sizes = new QGroupBox("Page size", this);
        sizes->setObjectName("catalogPageSize");
        auto* grid = new QGridLayout(sizes);
        SizeGroup = new QButtonGroup(this);
        // Stays CUSTOM_SIZE when Width and Height match none of the listed sizes.
        int shownSize = CUSTOM_SIZE;
        for (int i = 0; i < CUSTOM_SIZE; ++i) {
            const TPageSize& size = PAGE_SIZES[i];
            auto* radio =
                new QRadioButton(QString("%1x%2").arg(size.Width).arg(size.Height), sizes);
            radio->setObjectName(size.Name);
            SizeGroup->addButton(radio, i);
            // Five sizes fill grid rows 0 and 1 (columns 0 to 2, then 0 to 1). The custom row goes
            // in row 2 across all three columns.
            grid->addWidget(radio, i / 3, i % 3);
            if (settings.Width == size.Width && settings.Height == size.Height) shownSize = i;
        }
        auto* custom = new QRadioButton("Custom:", sizes);
        custom->setObjectName("pageSizeCustom");
        SizeGroup->addButton(custom, CUSTOM_SIZE);
        CustomWidth = NumberEdit(sizes, "catalogCustomWidth", settings.CustomWidth);
        CustomHeight = NumberEdit(sizes, "catalogCustomHeight", settings.CustomHeight);
        // A size in use that is none of the list is the custom one.
        if (shownSize == CUSTOM_SIZE &&
            (settings.Width != settings.CustomWidth || settings.Height != settings.CustomHeight)) {
            // Example: settings 1000x700 with a stored custom size of 800x500 show 1000 and 700 in
            // the custom edits, with Custom checked.
            CustomWidth->setText(QString::number(settings.Width));
            CustomHeight->setText(QString::number(settings.Height));
        }
        auto* customRow = new QHBoxLayout;
        customRow->addWidget(custom);
        customRow->addWidget(CustomWidth);
        customRow->addWidget(new QLabel("x", sizes));
        customRow->addWidget(CustomHeight);
        customRow->addStretch(1);
        grid->addLayout(customRow, 2, 0, 1, 3);
        SizeGroup->button(shownSize)->setChecked(true);
        // The initial size and custom texts are taken after the edits were filled, so showing the
        // current size there does not count as typing.
        InitialSize = shownSize;
        InitialCustomWidth = CustomWidth->text();
        InitialCustomHeight = CustomHeight->text();
        box->addWidget(sizes);

        auto* quality = new QGroupBox("Quality", this);
        auto* qualityRow = new QHBoxLayout(quality);
        Normal = new QRadioButton("Normal", quality);
        Normal->setObjectName("catalogNormal");
        High = new QRadioButton("High", quality);
        High->setObjectName("catalogHigh");
        (settings.HighQuality ? High : Normal)->setChecked(true);
        qualityRow->addWidget(Normal);
        qualityRow->addWidget(High);
        qualityRow->addStretch(1);
        box->addWidget(quality);

        auto check = [this, box](const char* text, const char* name, bool on) {
            auto* c = new QCheckBox(text, this);
            c->setObjectName(name);
            c->setChecked(on);
            box->addWidget(c);
            return c;
        };
        Center =
            check("Center images", "catalogCenter", (settings.ColorMode & CATALOG_CENTER) != 0);
        // Checked when FAST_SCALING_OFF is clear.
        Fast = check("Fast scaling", "catalogFastScaling",
                     (settings.ColorMode & FAST_SCALING_OFF) == 0);
        TitlesAbove = check("Titles Above", "catalogTitlesAbove", settings.TitlesAbove != 0);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        QPushButton* annotate = buttons->addButton("Annotate", QDialogButtonBox::ActionRole);
        annotate->setObjectName("catalogAnnotate");
        QPushButton* print = buttons->addButton("Print", QDialogButtonBox::ActionRole);
        print->setObjectName("catalogPrint");
        connect(annotate, &QPushButton::clicked, this, [this] { Annotate(); });
        connect(print, &QPushButton::clicked, this, [this] { Print(); });
        // Ok goes through Run rather than accept, so a refused setup keeps the window open. A null
        // printer means pages go to files.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { Run(nullptr); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        box->addWidget(buttons);
        // Taken after all items exist, including any extra padding item added above.
        InitialBackground = Background->currentIndex();
        InitialPadding = Padding->currentIndex();
    }

    // What Ok would run with: the values as they were, with what the user
    // changed; empty error when it may run.
    TCatalogSettings After(int* firstNumber, QString* error) const {
        // Every text-setup field is copied from Texts, while each other control overrides Before
        // only when it differs from what it first showed. Checks stop at the first error; the
        // returned settings are then incomplete, and both callers drop them when error is set.
        TCatalogSettings s = Before;
        error->clear();
        s.Header = Texts.Header;
        s.Footer = Texts.Footer;
        s.HeaderColor = Texts.HeaderColor;
        s.FooterColor = Texts.FooterColor;
        s.TextColor = Texts.TextColor;
        s.TextFont = Texts.TextFont;
        s.HeaderFont = Texts.HeaderFont;
        s.FooterFont = Texts.FooterFont;
        if (Background->currentIndex() != InitialBackground)
            s.Background = Background->currentData().toInt();
        if (BlendName->text() != FromEngine(Before.BlendName))
            s.BlendName = ToEngine(BlendName->text());
        if (Padding->currentIndex() != InitialPadding) s.Padding = Padding->currentData().toInt();
        // Sets or clears one flag in ColorMode and leaves the other bits as they are.
        auto bit = [&s](bool on, uint32_t flag) {
            s.ColorMode = on ? s.ColorMode | flag : s.ColorMode & ~flag;
        };
        if (Center->isChecked() != ((Before.ColorMode & CATALOG_CENTER) != 0))
            bit(Center->isChecked(), CATALOG_CENTER);
        if (Fast->isChecked() != ((Before.ColorMode & FAST_SCALING_OFF) == 0))
            bit(!Fast->isChecked(), FAST_SCALING_OFF);
        if (High->isChecked() != (Before.HighQuality != 0))
            s.HighQuality = High->isChecked() ? 1 : 0;
        if (TitlesAbove->isChecked() != (Before.TitlesAbove != 0))
            s.TitlesAbove = TitlesAbove->isChecked() ? 1 : 0;

        // The first number is always parsed (0 to FIRST_NUMBER_MAX) and goes to firstNumber, not
        // into the settings.
        if (!NumberOf(FirstNumber, "Initial Cat-Num", 0, FIRST_NUMBER_MAX, firstNumber, error))
            return s;
        // Columns and Rows are parsed only when their text differs from the stored value, so an
        // unchanged value is not re-read. CatalogSettingsProblem sees the whole result at the end.
        if (Columns->text() != QString::number(Before.Columns) &&
            !NumberOf(Columns, "Columns", 1, CATALOG_CELLS_MAX, &s.Columns, error))
            return s;
        if (Rows->text() != QString::number(Before.Rows) &&
            !NumberOf(Rows, "Rows", 1, CATALOG_CELLS_MAX, &s.Rows, error))
            return s;
        // One button is always checked, because the constructor checks one and the group is
        // exclusive.
        const int size = SizeGroup->checkedId();
        const bool widthTyped = CustomWidth->text() != InitialCustomWidth;
        const bool heightTyped = CustomHeight->text() != InitialCustomHeight;
        int width = 0, height = 0;
        // A custom side is parsed when it was typed or when Custom is chosen. Its number is kept
        // for CustomWidth and CustomHeight even when a listed size is chosen.
        if ((widthTyped || size == CUSTOM_SIZE) &&
            !NumberOf(CustomWidth, "Custom width", 1, CATALOG_SIDE_MAX, &width, error))
            return s;
        if ((heightTyped || size == CUSTOM_SIZE) &&
            !NumberOf(CustomHeight, "Custom height", 1, CATALOG_SIDE_MAX, &height, error))
            return s;
        if (widthTyped) s.CustomWidth = width;
        if (heightTyped) s.CustomHeight = height;
        // Example: opened on 800x600 (id 2), the user picks Custom and leaves 640 and 480 showing,
        // so Width and Height become 640 and 480. Custom was already checked and nothing was
        // typed, so the size stays as it was.
        if (size == CUSTOM_SIZE && (size != InitialSize || widthTyped || heightTyped)) {
            s.Width = width;
            s.Height = height;
        } else if (size != CUSTOM_SIZE && size != InitialSize) {
            s.Width = PAGE_SIZES[size].Width;
            s.Height = PAGE_SIZES[size].Height;
        }
        // Tiled and stretched backgrounds need a blend file that exists. The test runs on the
        // result, so a stored name the user never touched is checked too.
        if (s.Background == BK_TILED || s.Background == BK_STRETCHED) {
            if (s.BlendName.empty()) {
                *error = NO_BLEND_TEXT;
                return s;
            }
            if (!FileThere(s.BlendName)) {
                *error = BLEND_MISSING_TEXT;
                return s;
            }
        }
        *error = FromEngine(CatalogSettingsProblem(s));
        return s;
    }

  private:
    // Choosing a file only fills BlendName. After then picks up the change by comparing that text
    // with the stored name.
    void BrowseBlend() {
        auto* chooser = new QFileDialog(this, "Blend image");
        chooser->setObjectName("catalogBlendChooser");
        chooser->setFileMode(QFileDialog::ExistingFile);
        chooser->setOption(QFileDialog::DontUseNativeDialog);
        chooser->setNameFilter("Pictures (*.jpg *.jpe *.jpeg *.bmp *.gif *.tga *.fts *.fits)");
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->setWindowModality(Qt::WindowModal);
        connect(chooser, &QFileDialog::fileSelected, this,
                [this](const QString& path) { BlendName->setText(path); });
        chooser->open();
    }

    // The text window edits its own copy of Texts, and Texts is replaced only when that window's
    // Ok succeeds. Cancel leaves it as it was.
    void Annotate() {
        auto* texts = new TCatalogTextDialog(this, Main, Texts);
        texts->setAttribute(Qt::WA_DeleteOnClose);
        texts->setWindowModality(Qt::WindowModal);
        connect(texts, &QDialog::accepted, this, [this, texts] { Texts = texts->Result(); });
        texts->open();
    }

    // Checks the setup first, so a refused setup never opens the printer dialog. The settings are
    // discarded here because Run computes them again. The lambda capture keeps the shared printer
    // alive until Run passes it on.
    void Print() {
        int first = 1;
        QString error;
        After(&first, &error);
        if (!error.isEmpty()) return ShowError(this, error);
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(PRINT_DOCUMENT);
        auto* ask = new QPrintDialog(printer.get(), this);
        ask->setObjectName("catalogPrintDialog");
        ask->setAttribute(Qt::WA_DeleteOnClose);
        ask->setWindowModality(Qt::WindowModal);
        connect(ask, &QDialog::accepted, this, [this, printer] { Run(printer); });
        ask->open();
    }

    // Does nothing without an app. After is run again because the controls may have changed since
    // Print checked them.
    void Run(std::shared_ptr<QPrinter> printer) {
        TNewsApp* app = Main.App();
        if (!app) return;
        int first = 1;
        QString error;
        const TCatalogSettings after = After(&first, &error);
        if (!error.isEmpty()) return ShowError(this, error);
        // Saving is handed to Main.Engine_ with copies of the profile path and both the read and
        // the new settings. A failure only reaches the status line, and the run starts either way.
        Main.Engine_([app, path = app->Settings().Path(), before = Before, after] {
            std::string why;
            if (!SaveCatalogSettingChanges(path, before, after, &why))
                app->Status().PrintStatus("Could not save the catalog settings: " + why);
        });
        // Pictures is moved into the run, and the window closes right after.
        StartCatalogRun(Main, after, std::move(Pictures), Directory, first, std::move(printer));
        QDialog::accept();
    }

    TMainWindow& Main;
    std::string Directory;
    std::vector<TCatalogPicture> Pictures;
    const TCatalogSettings Before;
    // Texts is applied whole in After, unlike the other controls.
    TCatalogSettings Texts;  // the text setup's part, as Annotate left it
    QComboBox* Background = nullptr;
    QLineEdit* BlendName = nullptr;
    QComboBox* Padding = nullptr;
    QLineEdit* FirstNumber = nullptr;
    QLineEdit* Columns = nullptr;
    QLineEdit* Rows = nullptr;
    QButtonGroup* SizeGroup = nullptr;
    QLineEdit* CustomWidth = nullptr;
    QLineEdit* CustomHeight = nullptr;
    QRadioButton* Normal = nullptr;
    QRadioButton* High = nullptr;
    QCheckBox* Center = nullptr;
    QCheckBox* Fast = nullptr;
    QCheckBox* TitlesAbove = nullptr;
    int InitialBackground = 0, InitialPadding = 0, InitialSize = 0;
    QString InitialCustomWidth, InitialCustomHeight;
};

// Starts in the download path, or the home directory when that is empty. Nothing happens without
// an app.
void ChooseCatalogDirectory(TMainWindow& main) {
    if (!main.App()) return;
    auto* chooser = new QFileDialog(&main, "Catalog Directory");
    chooser->setObjectName("catalogDirectory");
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    const std::string& download = main.App()->Settings().Settings().DownloadPath;
    chooser->setDirectory(
        FromEngine(download.empty() ? main.App()->StartupValues().HomeDir : download));
    // The window is the connection's context object, so the slot is dropped if the window is
    // destroyed first.
    TMainWindow* w = &main;
    QObject::connect(chooser, &QFileDialog::fileSelected, w, [w](const QString& path) {
        // The path is converted with toLocal8Bit. The empty picture list makes OpenCatalogSetup
        // list the directory itself.
        OpenCatalogSetup(*w, path.toLocal8Bit().toStdString(), {});
    });
    main.ShowDialog(chooser);
}

}  // namespace

// ---- the run ----

class TCatalogProgress::TOwner final : public TCatalogOwner {
  public:
    // Receives the catalog's callbacks and turns them into label text, status messages and printed
    // pages on the progress window.
    explicit TOwner(TCatalogProgress& progress) : Progress(progress) {}
    // Shows "(Printer) page 2 of 5" when printing, or the page file followed by "(page 2 of 5)"
    // otherwise.
    void PageStarted(const std::string& file, int page, int total) override {
        Progress.PageLabel->setText(
            Progress.Printer
                ? QString("(Printer) page %1 of %2").arg(page).arg(total)
                : QString("%1 (page %2 of %3)").arg(FromEngine(file)).arg(page).arg(total));
    }
    // A failed picture or a problem only goes to the status line; the run is not stopped here.
    void PictureFailed(const std::string&, const std::string& message) override {
        Progress.Tell(message);
    }
    void Problem(const std::string& message) override { Progress.Tell(message); }
    // Pages arrive only after HandPagesToOwner; PrintPage ignores them without a printer.
    void PageDrawn(const std::string&, const TBitmap& page) override { Progress.PrintPage(page); }

    // Passed to TCatalog together with the encryption key from the settings.
    TViewerKeyring Keyring;

  private:
    TCatalogProgress& Progress;
};

// Owner is built in the initializer list, before Drawing, which is given references to it and its
// Keyring. The key is empty without an app.
TCatalogProgress::TCatalogProgress(TMainWindow& main, const TCatalogSettings& settings,
                                   std::vector<TCatalogPicture> pictures,
                                   const std::string& outputPath, int firstNumber,
                                   std::shared_ptr<QPrinter> printer)
    : QDialog(&main),
      Main(main),
      Owner(std::make_unique<TOwner>(*this)),
      Printer(std::move(printer)) {
    setObjectName("catalogProgress");
    setWindowTitle(PROGRESS_TITLE);
    auto* box = new QVBoxLayout(this);
    // The window widens to the page's whole path instead of cutting it.
    box->setSizeConstraint(QLayout::SetMinimumSize);
    PageLabel = new QLabel(Printer ? "(Printer)" : "", this);
    PageLabel->setObjectName("catalogPageFile");
    box->addWidget(PageLabel);
    Bar = new QProgressBar(this);
    Bar->setObjectName("catalogProgressBar");
    // The bar holds the width; the label's own minimum is its whole text.
    Bar->setMinimumWidth(360);
    box->addWidget(Bar);
    CancelButton = new QPushButton("&Cancel", this);
    CancelButton->setObjectName("catalogCancel");
    connect(CancelButton, &QPushButton::clicked, this, &TCatalogProgress::Cancel);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(CancelButton);
    box->addLayout(row);

    TNewsApp* app = main.App();
    const std::string key = app ? app->Settings().Settings().EncryptionKey : std::string();
    TCatalogOwner& owner = *Owner;
    Drawing =
        std::make_unique<TCatalog>(settings, std::move(pictures), AddTrailingSlash(outputPath),
                                   firstNumber, owner, Owner->Keyring, key, std::time(nullptr));
    // With a printer, finished pages go to the owner and on to PrintPage.
    if (Printer) Drawing->HandPagesToOwner();
    // With zero cells the range becomes 0 to 1, because a range of 0 to 0 makes QProgressBar show
    // a busy indicator.
    Bar->setRange(0, std::max(Drawing->CellsTotal(), 1));
    Bar->setValue(0);
    // One cell per turn of the loop: the windows stay alive between cells.
    Timer = new QTimer(this);
    // A zero interval fires whenever the event loop is idle, which gives the one-cell-per-turn
    // pacing.
    Timer->setInterval(0);
    connect(Timer, &QTimer::timeout, this, &TCatalogProgress::Turn);
    Timer->start();
}

// Also covers a window destroyed while a page is still open on the printer.
TCatalogProgress::~TCatalogProgress() {
    // A window closed some other way ends the printed document too.
    if (Painter && Painter->isActive()) Painter->end();
}

// Does nothing while a key question is open or after the run has ended. When Step asks for a key,
// the run pauses before CellDone is emitted.
void TCatalogProgress::Turn() {
    if (Ended || Waiting) return;
    const bool more = Drawing->Step();
    Bar->setValue(Drawing->CellsDone());
    if (!Drawing->KeyWanted().empty()) {
        AskKey();
        return;
    }
    Q_EMIT CellDone(Drawing->CellsDone());
    // Ended is checked again after the signal, so a run ended by a receiver of CellDone is not
    // ended a second time.
    if (Ended) return;
    if (!more || Drawing->Finished()) End(false);
}

// The timer stops so Turn cannot step while the question is open. Without an app the answer is "no
// key" at once.
void TCatalogProgress::AskKey() {
    Waiting = true;
    Timer->stop();
    TNewsApp* app = Main.App();
    if (!app) return KeyAnswered(std::nullopt);
    // The QPointer lets the answer be dropped if the window is gone by the time it arrives.
    QPointer<TCatalogProgress> self(this);
    const std::string path = Drawing->KeyWanted();
    Main.Engine_([app, self, path] {
        app->Status().Questions().AskText("Encryption Key Required!", "The key for " + path,
                                          SETTINGS_NAME_MAX,
                                          [self](std::optional<std::string> key) {
                                              if (!self) return;
                                              // The answer is posted back as a queued call on the
                                              // window, so KeyAnswered runs from this window's
                                              // event loop and only if the window still exists.
                                              QMetaObject::invokeMethod(
                                                  self.data(),
                                                  [self, key] {
                                                      if (self) self->KeyAnswered(key);
                                                  },
                                                  Qt::QueuedConnection);
                                          });
    });
}

// An answer after the run has ended is ignored. A missing key is passed on to the catalog as
// nullopt, and the timer restarts.
void TCatalogProgress::KeyAnswered(std::optional<std::string> key) {
    if (Ended) return;
    Drawing->AnswerKey(std::move(key));
    Waiting = false;
    Timer->start();
}

// The first page begins the painter and each later page asks for a new page. If either fails, a
// message goes out and the drawing is cancelled.
void TCatalogProgress::PrintPage(const TBitmap& page) {
    if (!Printer || page.Width <= 0 || page.Height <= 0) return;
    if (!Painter) {
        Printer->setDocName(PRINT_DOCUMENT);
        Painter = std::make_unique<QPainter>();
        if (!Painter->begin(Printer.get())) {
            Tell("The catalog cannot be printed: the printer did not start");
            Drawing->Cancel();
            return;
        }
    } else if (!Printer->newPage()) {
        Tell("The catalog cannot be printed: the printer took no new page");
        Drawing->Cancel();
        return;
    }
    // QImage wraps the pixel buffer without copying it. A stride of Width*3 requires rows packed
    // as RGB bytes with no padding.
    const QImage image(page.Pixels.data(), page.Width, page.Height, page.Width * 3,
                       QImage::Format_RGB888);
    const QRect area = Painter->viewport();
    // The page is stretched to the painter's whole viewport; its aspect ratio is not kept.
    Painter->drawImage(QRect(0, 0, area.width(), area.height()), image);
}

// Without an app the line is dropped.
void TCatalogProgress::Tell(const std::string& line) {
    TNewsApp* app = Main.App();
    if (app) Main.Engine_([app, line] { app->Status().PrintStatus(line); });
}

// Runs only once: after the end it does nothing.
void TCatalogProgress::Cancel() {
    if (Ended) return;
    Drawing->Cancel();
    End(true);
}

// Escape and the close button go through Cancel, so the drawing is told to stop before the window
// closes.
void TCatalogProgress::reject() {
    Cancel();
}

// RunEnded is emitted before the window closes. QDialog::reject is called directly, so the
// overridden reject and Cancel are not entered again.
void TCatalogProgress::End(bool cancelled) {
    Ended = true;
    Timer->stop();
    if (Painter && Painter->isActive()) Painter->end();
    Q_EMIT RunEnded(cancelled);
    if (cancelled)
        QDialog::reject();
    else
        QDialog::accept();
}

// The window runs on its own once created; the pointer is returned so callers can connect to its
// signals.
TCatalogProgress* StartCatalogRun(TMainWindow& main, const TCatalogSettings& settings,
                                  std::vector<TCatalogPicture> pictures,
                                  const std::string& directory, int firstNumber,
                                  std::shared_ptr<QPrinter> printer) {
    auto* progress = new TCatalogProgress(main, settings, std::move(pictures), directory,
                                          firstNumber, std::move(printer));
    main.ShowDialog(progress);
    return progress;
}

// ---- the commands ----

void OpenCatalogSetup(TMainWindow& main, const std::string& directory,
                      std::vector<std::string> pictures) {
    // Names without a '/' are joined to the directory; any name with a '/' is used as it is. With
    // directory "/pics", "a.jpg" gives "/pics/a.jpg" and "x/b.jpg" stays "x/b.jpg".
    TNewsApp* app = main.App();
    if (!app) return;
    std::vector<TCatalogPicture> list;
    if (pictures.empty()) {
        list = ListCatalogPictures(directory);
    } else {
        const std::string base = AddTrailingSlash(directory);
        for (const std::string& p : pictures)
            list.push_back(CatalogPictureOf(p.find('/') == std::string::npos ? base + p : p));
    }
    // With no pictures, the setup window does not open and a message is shown instead.
    if (list.empty()) {
        main.Engine_([app] { app->Status().Questions().Tell(NO_FILES_TEXT, NO_FILES_CAPTION); });
        return;
    }
    TProfile profile;
    // An unreadable profile is reported, and the settings are then read from the empty profile.
    if (!profile.Load(app->Settings().Path()))
        main.Engine_([app] {
            app->Status().PrintStatus("Cannot read " + app->Settings().Path() +
                                      ": the catalog takes the default settings");
        });
    TCatalogSettings settings;
    settings.Read(profile, app->Settings().Display().SystemFont);
    main.ShowDialog(new TCatalogSetupDialog(main, directory, std::move(list), settings));
}

// Adds the three commands to the File menu, then moves them to follow catalogAllGroups, with a
// separator between the catalog command and the two file commands.
void InstallCatalogCommands(TMainWindow& window) {
    QMenu* file = window.Menu("fileMenu");
    if (!file || !window.App()) return;
    TMainWindow* w = &window;
    QAction* catalog = window.AddCommand(file, "catalogDirectory", "Ca&talog Directory...",
                                         [w] { ChooseCatalogDirectory(*w); });
    QAction* encrypt = window.AddCommand(file, "encryptFiles", "E&ncrypt Files...",
                                         [w] { ChooseCryptFiles(*w, TFileCryptJob::ENCRYPT); });
    QAction* decrypt = window.AddCommand(file, "decryptFiles", "Dec&rypt Files...",
                                         [w] { ChooseCryptFiles(*w, TFileCryptJob::DECRYPT); });
    // After the other catalog command, then the file commands in a group
    // of their own.
    const QList<QAction*> actions = file->actions();
    const qsizetype at = actions.indexOf(window.Action("catalogAllGroups"));
    // The move is skipped when catalogAllGroups is not in the menu, or when the new commands
    // already follow it directly. Example: catalogAllGroups at 4 and catalog at 5 gives 5 >= 5, so
    // they stay where they were added.
    if (at < 0 || at + 1 >= actions.indexOf(catalog)) return;
    QAction* before = actions[at + 1];
    // Each command is removed and then inserted before the action that followed catalogAllGroups,
    // giving catalog, separator, encrypt, decrypt in that order.
    for (QAction* a : {catalog, encrypt, decrypt}) file->removeAction(a);
    file->insertAction(before, catalog);
    file->insertSeparator(before);
    file->insertAction(before, encrypt);
    file->insertAction(before, decrypt);
}

}  // namespace zorvex
