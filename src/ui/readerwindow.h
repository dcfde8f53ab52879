// readerwindow: one article as the server has it, header and body, over a
// connection of the window's own (TMessageReader), so that reading never
// disturbs the download. The text arrives in pieces as the lines come; the
// status line tells the connection's steps and why a reading failed.
// Closing the window ends its connection with QUIT. Several may be open.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "nntp/records.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zorvex {

class TMainWindow;

class TReaderWindow final : public QWidget {
    Q_OBJECT

  public:
    // A window of main's reading article number of group; subject (may be
    // empty) titles it until the article's own Subject arrives. The
    // connection starts through the loop at once.
    TReaderWindow(TMainWindow& main, const std::string& group, TArticleNo number,
                  const QString& subject);
    ~TReaderWindow() override;

    QPlainTextEdit* TextView() { return Text; }
    QLabel* StatusLine() { return Status; }
    // The reading ended: read whole, or failed (Failure() says why).
    bool Ended() const { return Done || !FailureText.isEmpty(); }
    bool ReadWhole() const { return Done; }
    const QString& Failure() const { return FailureText; }

  private:
    struct TConnection;

    void ShowStatus(const QString& text);
    void AddText(std::string_view lines);
    void ShowDone(int lines);
    void ShowFailure(const QString& message);
    void UpdateTitle(const QString& subject);

    TMainWindow& Main;
    std::unique_ptr<TConnection> Connection;
    const TArticleNo Number;
    const QString GroupName;
    QString Subject;
    QPlainTextEdit* Text = nullptr;
    QLabel* Status = nullptr;
    QPushButton* CloseButton = nullptr;
    bool Done = false;
    QString FailureText;
};

}  // namespace zorvex
