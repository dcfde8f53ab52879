// Helpers of the desktop program's tests: a home directory of its own with
// a settings file, the program's start as main() does it, and the window
// that is open now.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "library/profile.h"
#include "ui/desktop.h"

namespace zorvex::uitest {

// A temporary home directory, removed with its files at the end.
class TTempHome {
  public:
    TTempHome() {
        char name[] = "/tmp/zorvex-ui-XXXXXX";
        Dir = mkdtemp(name) ? name : "";
    }
    ~TTempHome() {
        if (!Dir.empty()) QDir(QString::fromStdString(Dir)).removeRecursively();
    }
    const std::string& Path() const { return Dir; }
    std::string File(const std::string& name) const { return Dir + "/" + name; }
    // Writes the settings file as it is given, with the tip of the day off
    // unless the text says otherwise: the tip opens 100 ms after start and
    // moves [tips] lasttip, which a test comparing the file would see.
    void WriteSettings(std::string text) const {
        if (text.find("[tips]") == std::string::npos) text += "\n[tips]\nshowtips=0\n";
        QFile f(QString::fromStdString(File("vantrel.ini")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string ReadFile(const std::string& name) const {
        QFile f(QString::fromStdString(File(name)));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll().toStdString();
    }
    // A value of the settings file as it is on disk now.
    std::string Value(const std::string& section, const std::string& key) const {
        TProfile profile;
        profile.Load(File("vantrel.ini"));
        return profile.Get(section, key).value_or("<absent>");
    }

  private:
    std::string Dir;
};

// The program works in its home directory, as when started there.
inline TStartup StartupFor(const TTempHome& home, std::vector<std::string> words = {"-noabout"}) {
    if (chdir(home.Path().c_str()) != 0) qWarning("cannot enter %s", home.Path().c_str());
    std::vector<const char*> argv{"zorvex"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    return PrepareStartup(static_cast<int>(argv.size()), argv.data(), home.Path());
}

// The program as main() starts it, in home.
inline std::unique_ptr<TDesktop> StartDesktop(const TTempHome& home,
                                              std::vector<std::string> words = {"-noabout"}) {
    auto desktop = std::make_unique<TDesktop>(StartupFor(home, std::move(words)));
    TStartResult started = desktop->Start();
    if (started.ExitCode != 0) {
        qWarning("the program did not start: %s", started.Error.c_str());
        return nullptr;
    }
    return desktop;
}

// The settings file as "section/key" -> value, names in lower case.
inline QMap<QString, QString> IniValues(const std::string& text) {
    QMap<QString, QString> values;
    QString section;
    for (QString line : QString::fromStdString(text).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq < 0) continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        values.insert(section + "/" + line.left(eq).trimmed().toLower(), value);
    }
    return values;
}

// The keys that differ, as "section/key=value" (value "<absent>" when gone),
// sorted.
inline QStringList Differences(const QMap<QString, QString>& before,
                               const QMap<QString, QString>& after) {
    QStringList changed;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            changed << it.key() + "=" + it.value();
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key())) changed << it.key() + "=<absent>";
    changed.sort();
    return changed;
}

// Only the names of the keys that differ between two settings files,
// "section/key", sorted.
inline QStringList ChangedKeys(const std::string& before, const std::string& after) {
    QStringList keys;
    for (const QString& change : Differences(IniValues(before), IniValues(after)))
        keys << change.left(change.indexOf('='));
    return keys;
}

// The whole settings file as a save of every part writes it now.
inline std::string SaveAll(TDesktop& desktop, const TTempHome& home) {
    if (!desktop.Engine().Settings().SaveWithSet(0xFF)) qWarning("the save failed");
    return home.ReadFile("vantrel.ini");
}
inline QMap<QString, QString> SavedWhole(TDesktop& desktop, const TTempHome& home) {
    return IniValues(SaveAll(desktop, home));
}

// The window of ours open now (a question or a settings window), waiting
// up to a second for it to appear.
inline QDialog* OpenDialog(TMainWindow& window, int waitMs = 1000) {
    for (int waited = 0; waited <= waitMs; waited += 10) {
        QDialog* open = window.OpenDialog();
        if (open && open->isVisible()) return open;
        QTest::qWait(10);
    }
    return nullptr;
}

// Presses a standard button of the open message box; false when none is
// open or it has no such button.
inline bool Answer(TMainWindow& window, QMessageBox::StandardButton button) {
    auto* box = qobject_cast<QMessageBox*>(OpenDialog(window));
    if (!box || !box->button(button)) return false;
    box->button(button)->click();
    QTest::qWait(1);
    return true;
}

// The text of the open message box, empty when none.
inline QString OpenBoxText(TMainWindow& window) {
    auto* box = qobject_cast<QMessageBox*>(OpenDialog(window));
    return box ? box->text() : QString();
}

// A visible child window of parent of type T (and name, when given),
// waiting up to a second for it.
template <class T>
T* Shown(QWidget* parent, const QString& name = QString()) {
    for (int waited = 0; waited <= 1000; waited += 10) {
        for (T* child : parent->findChildren<T*>())
            if (child->isVisible() && (name.isEmpty() || child->objectName() == name)) return child;
        QTest::qWait(10);
    }
    return nullptr;
}

// The message box open over parent: its caption and text, answered with
// button. Empty texts when none is open.
struct TBox {
    QString Caption, Text;
};
inline TBox AnswerBox(QWidget* parent, QMessageBox::StandardButton button = QMessageBox::Ok) {
    QMessageBox* box = Shown<QMessageBox>(parent);
    if (!box) return {};
    TBox seen{box->windowTitle(), box->text()};
    if (QAbstractButton* b = box->button(button)) b->click();
    QTest::qWait(1);
    return seen;
}

// Clicks a standard button of the dialog's button box.
inline void Press(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    for (QDialogButtonBox* buttons : dialog->findChildren<QDialogButtonBox*>())
        if (QPushButton* b = buttons->button(which)) {
            b->click();
            return;
        }
    qWarning("no such button in %s", qPrintable(dialog->objectName()));
}

// Clicks the dialog's button of that object name.
inline void Click(QWidget* dialog, const char* name) {
    auto* button = dialog->findChild<QAbstractButton*>(name);
    if (!button)
        qWarning("no button %s", name);
    else
        button->click();
}

// A list window's Test: types text into the "Test String Matcher" and
// returns the boxes that answer ("title: text"), count of them, each
// answered Ok. Empty when the matcher did not open as it should.
inline QStringList MatcherAnswers(TMainWindow& window, QDialog* list, const QString& typed,
                                  int count) {
    Click(list, "test");
    auto* ask = qobject_cast<QInputDialog*>(OpenDialog(window));
    if (!ask || ask->windowTitle() != "Test String Matcher" ||
        ask->labelText() != "Enter a string, Zorvex will tell which groups match:")
        return {};
    ask->setTextValue(typed);
    ask->accept();
    QStringList seen;
    for (int i = 0; i < count; ++i) {
        auto* box = qobject_cast<QMessageBox*>(OpenDialog(window));
        if (!box) break;
        seen << box->windowTitle() + ": " + box->text();
        if (!Answer(window, QMessageBox::Ok)) break;
        QTest::qWait(20);
    }
    return seen;
}

}  // namespace zorvex::uitest
