// receivedwindow: the "Received Files" window. On the left the master list
// and every group with a file, on the right the files of the entry
// selected; View, Info, Delete and Lockout act on the file selected. It
// follows the files the engine files while it is open by a cheap check of
// the list's revision on a timer of the window loop.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <vector>

#include "extras/receivedfiles.h"

class QListWidget;
class QTimer;

namespace zorvex {

class TMainWindow;

class TReceivedFilesDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit TReceivedFilesDialog(TMainWindow& window);

    QListWidget* EntryList() const { return Entries; }
    QListWidget* FileList() const { return Files; }
    // Draws again when the engine's list changed since the last drawing;
    // the timer calls it, and so may a test.
    void Poll();
    // Draws both lists again, keeping the entry and the file selected and
    // the file list's scroll position.
    void Refresh();

  private:
    struct TEntryRow {
        TReceivedEntry Entry;
        QString Text;
    };
    struct TFileRow {
        TReceivedId Id;
        QString Text;
    };
    void ShowEntries(const std::vector<TEntryRow>& entries);
    void ShowFiles(const std::vector<TFileRow>& files);
    // The files of the entry selected (the master list when none is).
    void LoadFiles();
    TReceivedEntry SelectedEntry() const;
    std::optional<TReceivedId> SelectedFile() const;
    // Runs act on the file selected; without one it says so.
    void OnFile(void (TReceivedFilesDialog::*act)(TReceivedId));
    void View(TReceivedId id);
    void Info(TReceivedId id);
    void Delete(TReceivedId id);
    void Lockout(TReceivedId id);

    TMainWindow& Main;
    QListWidget* Entries = nullptr;
    QListWidget* Files = nullptr;
    QTimer* Watch = nullptr;
    uint64_t Drawn = 0;  // the revision last drawn
    bool Drawing = false;
};

}  // namespace zorvex
