// picturewindow: the picture windows. A picture window shows one picture
// of a directory at a time (fit to the window or 1:1) and steps through
// the others; the slideshow steps by itself; the thumbnail index
// (indexwindow.h) shows a directory at a glance. Every picture is read on
// the loader's thread and arrives through the event loop: no window ever
// waits on a load.
#pragma once

#include <QImage>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/catalog.h"
#include "image/loader.h"

class QAction;
class QLabel;
class QTimer;

namespace zorvex {

class TMainWindow;

// One picture, fit to the area or at 1:1 with scroll bars; or, instead,
// the text of why it could not be shown.
class TPictureView final : public QScrollArea {
    Q_OBJECT

  public:
    explicit TPictureView(QWidget* parent = nullptr);
    void SetImage(const QImage& image);
    void SetMessage(const QString& text);
    void SetFit(bool fit);
    bool Fit() const { return Fitted; }
    // The whole picture as loaded (null while a message is shown).
    const QImage& Image() const { return Picture; }
    QString Message() const;
    QLabel* Label() { return Shown; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Redraw();

    QLabel* Shown;
    QImage Picture;
    bool Fitted = true;
};

// The pictures of path's directory (what the readers read) and where path
// stands among them: its index, or, when it is not one of them, the index
// of the first that sorts after it (possibly the size).
struct TDirectoryPictures {
    std::vector<TCatalogPicture> Pictures;
    int At = 0;
    bool Listed = false;  // path is one of them
    static TDirectoryPictures Of(const std::string& path);
    // The neighbour step away (+1 / -1), wrapping; empty when none.
    std::string Neighbour(int step) const;
};

// A picture with its look-ahead: Show asks for one, and the next one in
// the direction of travel is read while it is looked at. Enciphered files
// are read with the keys the session knows; only when none fits is the
// caller asked (NeedsKey).
class TPictureFeed {
  public:
    struct TShown {
        std::string Path;
        int Code = PIC_OK;
        std::string Error;
        QImage Image;
        int Width = 0, Height = 0;  // in the file
        bool Encrypted = false;
        std::string Key;  // the key it was read with
    };
    TPictureFeed(TMainWindow& main, TPictureKeyring& keyring);
    ~TPictureFeed();
    // Reads path (with key, or else the keys known) and calls Arrived when
    // it is in; the look-ahead is then asked for ahead, unless empty.
    void Show(const std::string& path, const std::string& ahead, const std::string& key = {});
    std::function<void(TShown&)> Arrived;
    // The keys known failed: the caller asks the user, then calls Show
    // with the key.
    std::function<void(const std::string& path, bool wrongKeyGiven)> NeedsKey;
    bool Waiting() const { return WantId != 0; }
    // True when path has been read ahead and waits to be shown.
    bool ReadAhead(const std::string& path) const { return AheadResult && AheadPath == path; }
    TPictureLoader& Loader() { return Reader; }

  private:
    void Ask(const std::string& path, const std::string& key, bool forShow);
    void Done(TPictureRequestId id, TPictureResult& result);
    void Present(TPictureResult& result, const std::string& key);
    void AskAhead();

    TMainWindow& Main;
    TPictureLoader Reader;
    // The picture wanted now, and the keys still to try for it.
    std::string WantPath, WantKey, WantAhead;
    TPictureRequestId WantId = 0;
    std::vector<std::string> KeysLeft;
    bool KeyGiven = false;
    // The look-ahead: asked, or read and kept until it is wanted.
    std::string AheadPath, AheadKey;
    TPictureRequestId AheadId = 0;
    std::unique_ptr<TPictureResult> AheadResult;
};

class TPictureWindow final : public QMainWindow {
    Q_OBJECT

  public:
    // Empty path: an empty window with its Open command.
    explicit TPictureWindow(TMainWindow& main, const QString& path = QString());
    ~TPictureWindow() override;

    void OpenPath(const QString& path);
    void Next() { Step(1); }
    void Previous() { Step(-1); }
    void SetFit(bool fit);
    void ShowInformation();
    void OpenIndex();
    void OpenCatalog();
    void StartSlideshow();
    void ChooseFile();

    // For the tests and the screenshots.
    TPictureView* View() { return Picture; }
    // The picture asked for last (shown, or on its way).
    QString Path() const { return QString::fromStdString(Asked); }
    // True while the picture asked for has not arrived.
    bool Loading() const { return Feed.Waiting(); }
    // The key question or the information box open now, null when none.
    QInputDialog* KeyQuestion() const { return KeyAsk; }
    QMessageBox* InformationBox() const { return Information; }
    TPictureFeed& PictureFeed() { return Feed; }

  private:
    void Step(int step);
    void Load(const std::string& path, const std::string& key = {});
    void Arrived(TPictureFeed::TShown& shown);
    void AskKey(const std::string& path, bool wrongKeyGiven);
    void UpdateTitle();
    QAction* Command(QMenu* menu, const char* name, const QString& text,
                     void (TPictureWindow::*slot)(), const QList<QKeySequence>& keys = {});

    TMainWindow& Main;
    TPictureFeed Feed;
    TPictureView* Picture = nullptr;
    QAction* FitAction = nullptr;
    TDirectoryPictures Directory;
    std::string Asked;  // the path asked for last
    int Direction = 1;  // of the last step, for the look-ahead
    TPictureFeed::TShown Shown;
    uint64_t FileSize = 0;
    QPointer<QInputDialog> KeyAsk;
    QPointer<QMessageBox> Information;
};

// The pictures of a directory one after another, from the one given.
class TSlideshow final : public QWidget {
    Q_OBJECT

  public:
    TSlideshow(TMainWindow& main, const QString& path);
    ~TSlideshow() override;
    // The next (+1) or previous (-1) picture, wrapping; the timer starts
    // again once it is shown.
    void Step(int step);
    void SetPaused(bool paused);
    bool Paused() const { return IsPaused; }
    void SetFullScreen(bool full);

    TPictureView* View() { return Picture; }
    QTimer* Timer() { return Clock; }
    QString Path() const { return QString::fromStdString(ShownPath); }
    bool Loading() const { return Feed.Waiting(); }
    TPictureFeed& PictureFeed() { return Feed; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Arrived(TPictureFeed::TShown& shown);
    void UpdateTitle();

    TMainWindow& Main;
    TPictureFeed Feed;
    TPictureView* Picture = nullptr;
    QTimer* Clock = nullptr;
    TDirectoryPictures Directory;
    std::string ShownPath;
    bool IsPaused = false;
};

// A picture window on path; shown and raised.
TPictureWindow* OpenPictureWindow(TMainWindow& main, const QString& path);
// Closes every picture window, slideshow and index (the engine goes).
void ClosePictureWindows(TMainWindow& main);

}  // namespace zorvex
