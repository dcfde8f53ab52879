// cryptdialogs: Encrypt Files and Decrypt Files. The user picks files,
// types the key twice (the remembered one is filled in), and a progress
// window converts one file per turn of the event loop, listing each
// file's status line, and stops between files on Cancel.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "decode/cryptfiles.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zorvex {

class TMainWindow;

// The command: the file chooser (several files), then the key window.
void ChooseCryptFiles(TMainWindow& main, TFileCryptJob::TMode mode);
// The key window for files (the command's second step, after the chooser).
void OpenCryptKeys(TMainWindow& main, TFileCryptJob::TMode mode, std::vector<std::string> files);

class TCryptProgress final : public QDialog {
    Q_OBJECT

  public:
    TCryptProgress(TMainWindow& main, TFileCryptJob::TMode mode, std::string key,
                   std::vector<std::string> files);

  Q_SIGNALS:
    // After each file, with the count done.
    void FileDone(int done);

  protected:
    void reject() override;

  private:
    void Turn();

    TFileCryptJob Job;
    QListWidget* Lines = nullptr;
    QProgressBar* Bar = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QTimer* Timer = nullptr;
};

}  // namespace zorvex
