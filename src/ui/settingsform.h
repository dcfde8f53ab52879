// settingsform: what every settings window shares. Each field is bound to
// a value of the settings block: shown from it when the window opens, and
// written back on Ok only when the user changed it, so a save writes
// nothing the user did not change. A bad value gets a message naming the
// field and what it takes; the window stays open and nothing is stored.
// Ok may first ask (a confirmation): the window waits for the answer
// without blocking the loop.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace zorvex {

class TMainWindow;

class TSettingsForm : public QDialog {
    Q_OBJECT

  public:
    TSettingsForm(TMainWindow& window, const QString& title, const char* objectName);

    // A text of at most maxLength bytes. secret: typed as a password.
    QLineEdit* AddText(const QString& label, std::string TSettings::*field, size_t maxLength,
                       const char* name, bool secret = false);
    // A whole number from min to max.
    QLineEdit* AddNumber(const QString& label, int32_t TSettings::*field, int32_t min,
                         int32_t max, const char* name);
    // A 0/1 value.
    QCheckBox* AddCheck(const QString& label, int32_t TSettings::*field, const char* name);
    // A line of explanation under the fields.
    QLabel* AddNote(const QString& text);
    // Room for a window's own widgets, below the fields.
    QVBoxLayout* Extra() { return Below; }

    // Asked on Ok once every field is valid, before anything is stored:
    // call proceed(true) to store, proceed(false) to stay open.
    using TProceed = std::function<void(bool)>;
    std::function<void(const TSettings& now, const TSettings& after, TProceed proceed)> Confirm;
    // Run after the values were stored (the engine's own follow-up); it may
    // run after the window closed, so it must not use the window.
    std::function<void()> Stored;
    // A value of its own that the window checks (one that is no field).
    std::function<QString()> ExtraCheck;

    // What Ok would store, applied to a copy of the block; empty error
    // when every field is valid, otherwise why not.
    TSettings Preview(QString* error) const;
    // Whether a field differs from the value it was opened with.
    bool Changed() const;
    TMainWindow& Window() { return Main; }

  public Q_SLOTS:
    void accept() override;

  protected:
    // The settings block of the engine.
    TSettings& Block();

  private:
    struct TField {
        QString Label;
        QLineEdit* Edit = nullptr;
        QCheckBox* Check = nullptr;
        std::string TSettings::*Text = nullptr;
        int32_t TSettings::*Number = nullptr;
        size_t MaxLength = 0;
        int32_t Min = 0, Max = 0;
        QString Initial;
        bool InitialChecked = false;
    };
    // Writes the changed fields into s; false with why on a bad value.
    bool Apply(TSettings& s, QString* error) const;
    void Store();

    TMainWindow& Main;
    QFormLayout* Fields = nullptr;
    QVBoxLayout* Below = nullptr;
    std::vector<TField> Bound;
    bool Asking = false;
};

// "Error" message box over parent that does not block.
void ShowError(QWidget* parent, const QString& text, const QString& caption = "Error");

}  // namespace zorvex
