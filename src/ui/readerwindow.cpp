/*
 * Shows one article read over the window's own TMessageReader, which reports back through
 * TConnection. The window owns the connection only while it lives. The reader's start and its
 * close both go through Main.Engine_, and the destructor hands the connection to that call, which
 * closes the reader and then deletes it. Until then, TConnection's QPointer turns every report
 * into nothing once the window is gone.
 */
#include "ui/readerwindow.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/messagereader.h"
#include "app/newsapp.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/qtloop.h"

namespace zorvex {

// The reader and what it tells: it outlives the window until the loop has
// closed it, and tells a window that is gone nothing.
struct TReaderWindow::TConnection final : TMessageReaderView {
    // Window is declared before Reader, so it is set before the reader that is given *this as its
    // view is built.
    TConnection(TEventLoop& loop, TReaderWindow* window) : Window(window), Reader(loop, *this) {}

    void ReaderStatus(std::string_view text) override {
        if (Window) Window->ShowStatus(FromEngine(text));
    }
    void ReaderText(std::string_view lines) override {
        if (Window) Window->AddText(lines);
    }
    void ReaderDone(int lines) override {
        if (Window) Window->ShowDone(lines);
    }
    void ReaderFailed(std::string_view message) override {
        if (Window) Window->ShowFailure(FromEngine(message));
    }

    QPointer<TReaderWindow> Window;
    TMessageReader Reader;
};

TReaderWindow::TReaderWindow(TMainWindow& main, const std::string& group, TArticleNo number,
                             const QString& subject)
    : QWidget(&main, Qt::Window),
      Main(main),
      Connection(std::make_unique<TConnection>(main.Loop(), this)),
      Number(number),
      GroupName(FromEngine(group)),
      Subject(subject) {
    setObjectName("readerWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    Text = new QPlainTextEdit(this);
    Text->setObjectName("readerText");
    Text->setReadOnly(true);
    Text->setUndoRedoEnabled(false);
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Status = new QLabel(this);
    Status->setObjectName("readerStatus");
    Status->setWordWrap(true);
    Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    CloseButton = buttons->button(QDialogButtonBox::Close);
    CloseButton->setObjectName("readerClose");
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    auto* box = new QVBoxLayout(this);
    box->addWidget(Text, 1);
    box->addWidget(Status);
    box->addWidget(buttons);
    resize(760, 560);
    UpdateTitle(Subject);
    ShowStatus(QString("Reading article %1 of %2...").arg(Number).arg(GroupName));

    // self and App are checked inside the call, since the window may be gone by the time it runs.
    QPointer<TReaderWindow> self(this);
    Main.Engine_([self, group, number] {
        if (!self || !self->Main.App()) return;
        self->Connection->Reader.Start(self->Main.App()->Settings().Settings(), group, number);
    });
}

TReaderWindow::~TReaderWindow() {
    // The connection ends on the loop (QUIT, then its threads are joined),
    // after any delivery under way.
    TConnection* connection = Connection.release();
    // Cleared at once, so no report reaches the window from here on, even before the close has
    // run.
    connection->Window = nullptr;
    Main.Engine_([connection] {
        connection->Reader.Close();
        delete connection;
    });
}

void TReaderWindow::UpdateTitle(const QString& subject) {
    setWindowTitle(subject.isEmpty() ? QString("Article %1").arg(Number)
                                     : QString("Article %1: %2").arg(Number).arg(subject));
}

void TReaderWindow::ShowStatus(const QString& text) {
    // Once the article is read whole or has failed, later step texts no longer replace the final
    // line.
    if (Ended()) return;
    Status->setText(text);
}

void TReaderWindow::AddText(std::string_view lines) {
    // At the end, without moving what the user looks at.
    QTextCursor end(Text->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size())));
    // The article's own Subject titles the window only when none was given at opening. Once
    // Subject is set, this no longer runs.
    const std::string& subject = Connection->Reader.Subject();
    if (Subject.isEmpty() && !subject.empty()) {
        Subject = QString::fromUtf8(subject.data(), static_cast<qsizetype>(subject.size()));
        UpdateTitle(Subject);
    }
}

void TReaderWindow::ShowDone(int lines) {
    Status->setText(
        QString("Article %1 of %2: %3 body lines").arg(Number).arg(GroupName).arg(lines));
    Done = true;
}

void TReaderWindow::ShowFailure(const QString& message) {
    // A non-empty message makes Ended true. An empty one is shown but ends nothing.
    FailureText = message;
    Status->setText(message);
    Status->setStyleSheet("color: #b00000;");
}

}  // namespace zorvex
