// indexwindow: the thumbnail index of a directory's pictures. Thumbnails
// are asked for only for the rows in sight and a screen ahead, and those
// asked for rows scrolled away are cancelled; they are kept in a picture
// cache, so memory stays bounded however long the directory.
#pragma once

#include <QAbstractListModel>
#include <QMainWindow>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "image/catalog.h"
#include "image/loader.h"
#include "image/piccache.h"

class QListView;
class QTimer;

namespace zorvex {

class TMainWindow;

// The pictures of a directory with their thumbnails: the cache's bitmap
// when it is in, a placeholder until then.
class TThumbnailModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    TThumbnailModel(std::vector<TCatalogPicture> pictures, int box, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const TCatalogPicture& At(int row) const { return Pictures[static_cast<size_t>(row)]; }
    int Box() const { return Side; }
    // The thumbnail of row arrived (scaled to the box here), or it could
    // not be read (error).
    void Arrived(int row, TPicture& picture, const std::string& error);
    // True when row's thumbnail (or its error) is in.
    bool Has(int row) const;
    bool Failed(int row) const { return Errors.count(row) != 0; }
    TPicCache& Cache() { return Thumbs; }

  private:
    std::vector<TCatalogPicture> Pictures;
    int Side;
    mutable TPicCache Thumbs;
    std::map<int, std::string> Errors;
    QPixmap Waiting, Broken;
};

class TIndexWindow final : public QMainWindow {
    Q_OBJECT

  public:
    TIndexWindow(TMainWindow& main, const QString& directory);
    ~TIndexWindow() override;

    // For the tests, the benchmark and the screenshots.
    QListView* List() { return Thumbnails; }
    TThumbnailModel* Model() { return Pictures; }
    TPictureLoader& Loader() { return Reader; }
    // The rows whose thumbnails are asked for and not in yet.
    QList<int> Asked() const;
    // The rows in sight now.
    QList<int> VisibleRows() const;
    // Asks for what the rows in sight need now (it also runs after each
    // scroll and resize, a moment later).
    void Fill();
    void OpenRow(int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The rows within margin pixels above and below the viewport.
    QList<int> RowsNear(int margin) const;
    void Later();

    TMainWindow& Main;
    TPictureLoader Reader;
    TThumbnailModel* Pictures = nullptr;
    QListView* Thumbnails = nullptr;
    QTimer* Refill = nullptr;
    std::map<int, TPictureRequestId> Open;  // row -> its request
};

// The index of directory, shown and raised.
TIndexWindow* OpenIndexWindow(TMainWindow& main, const QString& directory);
// Asks for a directory (a chooser that does not block), then opens its index.
void ChooseIndexDirectory(TMainWindow& main);

}  // namespace zorvex
