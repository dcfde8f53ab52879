// catalogdialogs: contact sheets of one directory from the desktop. The
// setup window over [catalog] (with the text setup of the header, footer
// and titles), then a progress window that draws one cell per turn of the
// event loop, into page files or onto a printer, and stops between cells.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/catalog.h"

class QLabel;
class QPainter;
class QPrinter;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zorvex {

class TMainWindow;

// The setup window over the pictures of directory: pictures are their
// paths in the viewer's order, or empty for the directory's own listing.
// Without pictures the user is told to go where some are.
void OpenCatalogSetup(TMainWindow& main, const std::string& directory,
                      std::vector<std::string> pictures);

// A catalog being drawn, one cell per turn of the event loop.
class TCatalogProgress final : public QDialog {
    Q_OBJECT

  public:
    // printer null: the pages are written as files into outputPath.
    TCatalogProgress(TMainWindow& main, const TCatalogSettings& settings,
                     std::vector<TCatalogPicture> pictures, const std::string& outputPath,
                     int firstNumber, std::shared_ptr<QPrinter> printer);
    ~TCatalogProgress() override;

    TCatalog& Catalog() { return *Drawing; }
    // Stops between cells: the page being drawn is neither written nor printed.
    void Cancel();

  Q_SIGNALS:
    // After each cell drawn.
    void CellDone(int cellsDone);
    // The run is over (the window closes after it).
    void RunEnded(bool cancelled);

  protected:
    void reject() override;

  private:
    class TOwner;
    void Turn();
    void AskKey();
    void KeyAnswered(std::optional<std::string> key);
    void PrintPage(const TBitmap& page);
    void Tell(const std::string& line);
    void End(bool cancelled);

    TMainWindow& Main;
    std::unique_ptr<TOwner> Owner;
    std::unique_ptr<TCatalog> Drawing;
    std::shared_ptr<QPrinter> Printer;
    std::unique_ptr<QPainter> Painter;
    QLabel* PageLabel = nullptr;
    QProgressBar* Bar = nullptr;
    QPushButton* CancelButton = nullptr;
    QTimer* Timer = nullptr;
    bool Waiting = false;  // for the answer to a key question
    bool Ended = false;
};

// Starts a run as Ok (printer null) or Print of the setup window do; the
// window is shown at once and its turns follow.
TCatalogProgress* StartCatalogRun(TMainWindow& main, const TCatalogSettings& settings,
                                  std::vector<TCatalogPicture> pictures,
                                  const std::string& directory, int firstNumber,
                                  std::shared_ptr<QPrinter> printer = nullptr);

}  // namespace zorvex
