/*
 * Builds a settings dialog whose rows bind Qt editors to members of the engine's settings block
 * through pointers to members, remembering the text or check state each row opened with. On Ok,
 * accept runs Preview, which applies the edited rows to a copy of the block and then runs
 * ExtraCheck. A bad value shows a non-blocking error box and keeps the window open. Otherwise the
 * optional Confirm callback is asked asynchronously, and Store packs only the changed rows as
 * value-capturing closures and hands them to the main window's Engine_ before closing.
 */
#include "ui/settingsform.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/news.h"
#include "app/newsapp.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"

namespace zorvex {

// open() returns at once, and window modality blocks only the parent window; WA_DeleteOnClose
// frees the box when it is dismissed.
void ShowError(QWidget* parent, const QString& text, const QString& caption) {
    auto* box = new QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box->setObjectName("formError");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Layout from top: the bound rows, then Below for notes and a window's own widgets, then
// Ok/Cancel. Cancel goes straight to QDialog::reject, so nothing is stored.
TSettingsForm::TSettingsForm(TMainWindow& window, const QString& title, const char* objectName)
    : QDialog(&window), Main(window) {
    setObjectName(objectName);
    setWindowTitle(title);
    auto* box = new QVBoxLayout(this);
    Fields = new QFormLayout;
    Fields->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    box->addLayout(Fields);
    Below = new QVBoxLayout;
    box->addLayout(Below);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TSettingsForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

// The live block, not a copy; the Add functions read each row's opening value from it.
TSettings& TSettingsForm::Block() { return Main.App()->Settings().Settings(); }

QLineEdit* TSettingsForm::AddText(const QString& label, std::string TSettings::*field,
                                  size_t maxLength, const char* name, bool secret) {
    TField f;
    f.Label = label;
    f.Text = field;
    f.MaxLength = maxLength;
    // Initial is the exact text shown; Apply, Changed and Store compare against it, so an
    // untouched row is never written back.
    f.Initial = FromEngine(Block().*field);
    f.Edit = new QLineEdit(f.Initial, this);
    f.Edit->setObjectName(name);
    f.Edit->setMinimumWidth(280);
    if (secret) f.Edit->setEchoMode(QLineEdit::Password);
    Fields->addRow(label, f.Edit);
    Bound.push_back(f);
    return f.Edit;
}

QLineEdit* TSettingsForm::AddNumber(const QString& label, int32_t TSettings::*field, int32_t min,
                                    int32_t max, const char* name) {
    TField f;
    f.Label = label;
    f.Number = field;
    f.Min = min;
    f.Max = max;
    // Held as decimal text, e.g. 30 becomes "30"; typing " 30" differs from it, so it is parsed
    // (trimmed to 30) and written.
    f.Initial = QString::number(Block().*field);
    f.Edit = new QLineEdit(f.Initial, this);
    f.Edit->setObjectName(name);
    f.Edit->setMaximumWidth(140);
    Fields->addRow(label, f.Edit);
    Bound.push_back(f);
    return f.Edit;
}

QCheckBox* TSettingsForm::AddCheck(const QString& label, int32_t TSettings::*field,
                                   const char* name) {
    TField f;
    f.Label = label;
    f.Number = field;
    // Any nonzero value shows as checked; a stored 2 stays 2 unless the box is toggled, since only
    // toggled boxes are written, as 0 or 1.
    f.InitialChecked = (Block().*field) != 0;
    f.Check = new QCheckBox(label, this);
    f.Check->setObjectName(name);
    f.Check->setChecked(f.InitialChecked);
    Fields->addRow(f.Check);
    Bound.push_back(f);
    return f.Check;
}

QLabel* TSettingsForm::AddNote(const QString& text) {
    auto* note = new QLabel(text, this);
    note->setWordWrap(true);
    Below->addWidget(note);
    return note;
}

bool TSettingsForm::Apply(TSettings& s, QString* error) const {
    // Turns a label into a name for messages, e.g. "&Port:" becomes "Port".
    auto name = [](const QString& label) {
        QString plain = label;
        plain.remove('&');
        if (plain.endsWith(':')) plain.chop(1);
        return plain;
    };
    // Stops at the first bad row in the order rows were added; rows before it are already written
    // into s, which is why Preview works on a copy.
    for (const TField& f : Bound) {
        if (f.Check) {
            if (f.Check->isChecked() != f.InitialChecked) s.*f.Number = f.Check->isChecked() ? 1 : 0;
            continue;
        }
        const QString text = f.Edit->text();
        // Unchanged text is neither validated nor written.
        if (text == f.Initial) continue;
        if (f.Text) {
            std::string value = text.toUtf8().toStdString();
            // The limit counts UTF-8 bytes, so "é" uses 2 of MaxLength.
            if (value.size() > f.MaxLength) {
                *error = QString("%1 takes at most %2 characters.").arg(name(f.Label)).arg(f.MaxLength);
                return false;
            }
            if (value.find_first_of("\r\n") != std::string::npos) {
                *error = QString("%1 cannot hold a line break.").arg(name(f.Label));
                return false;
            }
            s.*f.Text = value;
            continue;
        }
        bool ok = false;
        // Parsed as 64-bit, so "3000000000" fails the range check instead of wrapping; after the
        // check the value fits the int32 range given by Min and Max.
        const qlonglong n = text.trimmed().toLongLong(&ok);
        if (!ok || n < f.Min || n > f.Max) {
            *error = QString("%1 must be a whole number from %2 to %3; \"%4\" is not.")
                         .arg(name(f.Label))
                         .arg(f.Min)
                         .arg(f.Max)
                         .arg(text);
            return false;
        }
        s.*f.Number = static_cast<int32_t>(n);
    }
    return true;
}

TSettings TSettingsForm::Preview(QString* error) const {
    // A copy, so a failing Apply leaves the engine's block untouched. ExtraCheck runs only when
    // every row passed, and its string (empty means valid) becomes the error.
    TSettings copy = Main.App()->Settings().Settings();
    error->clear();
    if (!Apply(copy, error)) return copy;
    if (ExtraCheck) *error = ExtraCheck();
    return copy;
}

// Uses the same comparison as Store, so a true result means Ok would write at least one row.
bool TSettingsForm::Changed() const {
    for (const TField& f : Bound)
        if (f.Check ? f.Check->isChecked() != f.InitialChecked : f.Edit->text() != f.Initial)
            return true;
    return false;
}

void TSettingsForm::accept() {
    // Asking ignores further Ok presses while a confirmation is pending; without an app, Ok does
    // nothing.
    if (Asking || !Main.App()) return;
    QString error;
    TSettings after = Preview(&error);
    if (!error.isEmpty()) {
        ShowError(this, error);
        return;
    }
    if (!Confirm) {
        Store();
        return;
    }
    // Cleared in the callback. proceed(false) leaves the window open with its edits, and a later
    // Ok asks again.
    Asking = true;
    Confirm(Block(), after, [this](bool proceed) {
        Asking = false;
        if (proceed) Store();
    });
}

void TSettingsForm::Store() {
    QString error;
    // Gives the parsed values; checkbox rows carry Number, so they take the second branch below
    // and store 0 or 1.
    TSettings after = Preview(&error);
    // Only the changed fields, as values: the call may run after this
    // window is gone.
    std::vector<std::function<void(TSettings&)>> changes;
    for (const TField& f : Bound) {
        const bool changed =
            f.Check ? f.Check->isChecked() != f.InitialChecked : f.Edit->text() != f.Initial;
        if (!changed) continue;
        if (f.Text)
            changes.push_back([field = f.Text, value = after.*f.Text](TSettings& s) { s.*field = value; });
        else
            changes.push_back(
                [field = f.Number, value = after.*f.Number](TSettings& s) { s.*field = value; });
    }
    TNewsApp* app = Main.App();
    // Stored is copied into the closure, so it runs even after this dialog is gone;
    // SettingsChanged follows the writes and Stored.
    Main.Engine_([app, changes = std::move(changes), stored = Stored] {
        TSettings& s = app->Settings().Settings();
        for (const auto& change : changes) change(s);
        if (stored) stored();
        app->News().SettingsChanged();
    });
    // Closes as soon as the work is handed over, not when the engine has applied it.
    QDialog::accept();
}

}  // namespace zorvex
