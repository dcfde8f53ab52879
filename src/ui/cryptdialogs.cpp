/*
 * Runs Encrypt Files and Decrypt Files as three windows that follow one another: a file chooser, a
 * key window and a progress window. The chooser turns the picked paths into local strings and
 * queues the key window, so it opens only after the chooser has gone. The key window checks the
 * two typed keys, stores the remember choice through the engine, and only then opens
 * TCryptProgress with the first key and the files. The progress window calls one TFileCryptJob
 * step per tick of a zero-interval timer, lists each non-empty status line, moves the bar, and
 * enables Ok only when the job is done.
 */
#include "ui/cryptdialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/newsapp.h"
#include "app/settings.h"
#include "ui/commandsets.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/settingsform.h"

namespace zorvex {

namespace {

// Encrypt mode reads and writes EncryptFilesKey, and every other mode uses DecryptFilesKey. The
// result is a reference into the app's settings, so writing through it changes them directly.
TRememberedKey& Remembered(TNewsApp& app, TFileCryptJob::TMode mode) {
    return mode == TFileCryptJob::ENCRYPT ? app.Settings().EncryptFilesKey
                                          : app.Settings().DecryptFilesKey;
}

class TCryptKeyDialog final : public QDialog {
  public:
    TCryptKeyDialog(TMainWindow& main, TFileCryptJob::TMode mode, std::vector<std::string> files)
        : QDialog(&main), Main(main), Mode(mode), Files(std::move(files)) {
        const bool encrypt = mode == TFileCryptJob::ENCRYPT;
        setObjectName(encrypt ? "encryptKeys" : "decryptKeys");
        setWindowTitle(encrypt ? TFileCryptJob::ENCRYPT_TITLE : TFileCryptJob::DECRYPT_TITLE);
        const TRememberedKey& kept = Remembered(*main.App(), mode);
        auto* box = new QVBoxLayout(this);
        auto* form = new QFormLayout;
        form->setRowWrapPolicy(QFormLayout::WrapAllRows);
        box->addLayout(form);
        // Both password lines are built the same way: each is filled with the remembered key and
        // capped at REMEMBERED_KEY_MAX characters.
        auto line = [this, &kept](const char* name) {
            auto* edit = new QLineEdit(FromEngine(kept.Key), this);
            edit->setObjectName(name);
            edit->setEchoMode(QLineEdit::Password);
            edit->setMaxLength(static_cast<int>(REMEMBERED_KEY_MAX));
            edit->setMinimumWidth(280);
            return edit;
        };
        Key = line("cryptKey");
        Repeat = line("cryptRepeat");
        form->addRow(encrypt ? TFileCryptJob::ENCRYPT_PROMPT : TFileCryptJob::DECRYPT_PROMPT, Key);
        form->addRow(TFileCryptJob::REPEAT_PROMPT, Repeat);
        Remember = new QCheckBox(TFileCryptJob::REMEMBER_TEXT, this);
        Remember->setObjectName("cryptRemember");
        // Remember is stored as an int, and any nonzero value shows as checked.
        Remember->setChecked(kept.Remember != 0);
        box->addWidget(Remember);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &TCryptKeyDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        box->addWidget(buttons);
    }

    // The window stays open until CheckKeys accepts the pair. Only then is the remember choice
    // saved and the progress window started.
    void accept() override {
        TNewsApp* app = Main.App();
        // Without an app the window closes as cancelled and no job starts.
        if (!app) return QDialog::reject();
        std::string first = ToEngine(Key->text()), second = ToEngine(Repeat->text());
        const std::string problem = TFileCryptJob::CheckKeys(first, second);
        // A non-empty problem text means the keys were refused, so the user can correct them in
        // the same window.
        if (!problem.empty()) {
            ShowError(this, FromEngine(problem), TFileCryptJob::ERROR_CAPTION);
            return;
        }
        const bool remember = Remember->isChecked();
        // Everything the lambda needs is captured by value, so it does not depend on this window.
        // With remember off, the stored key is cleared and not only flagged.
        Main.Engine_([app, mode = Mode, remember, first] {
            TRememberedKey& kept = Remembered(*app, mode);
            kept.Remember = remember ? 1 : 0;
            kept.Key = remember ? first : std::string();
        });
        // The key window closes before the progress window opens, and Files is moved into the job
        // so this window keeps no copy.
        QDialog::accept();
        Main.ShowDialog(new TCryptProgress(Main, Mode, first, std::move(Files)));
    }

  private:
    TMainWindow& Main;
    TFileCryptJob::TMode Mode;
    std::vector<std::string> Files;
    QLineEdit* Key = nullptr;
    QLineEdit* Repeat = nullptr;
    QCheckBox* Remember = nullptr;
};

}  // namespace

void ChooseCryptFiles(TMainWindow& main, TFileCryptJob::TMode mode) {
    if (!main.App()) return;
    const bool encrypt = mode == TFileCryptJob::ENCRYPT;
    auto* chooser = new QFileDialog(
        &main, encrypt ? TFileCryptJob::ENCRYPT_TITLE : TFileCryptJob::DECRYPT_TITLE);
    chooser->setObjectName(encrypt ? "encryptChooser" : "decryptChooser");
    chooser->setFileMode(QFileDialog::ExistingFiles);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    // The chooser starts in the download path, or in the start-up home directory when no download
    // path is set.
    const std::string& download = main.App()->Settings().Settings().DownloadPath;
    chooser->setDirectory(
        FromEngine(download.empty() ? main.App()->StartupValues().HomeDir : download));
    chooser->resize(760, 480);
    TMainWindow* w = &main;
    QObject::connect(chooser, &QFileDialog::filesSelected, w, [w, mode](const QStringList& paths) {
        std::vector<std::string> files;
        for (const QString& p : paths) files.push_back(p.toLocal8Bit().toStdString());
        // An empty selection opens nothing.
        if (files.empty()) return;
        // After the chooser has closed: the key window takes its place.
        QMetaObject::invokeMethod(
            w, [w, mode, files] { OpenCryptKeys(*w, mode, files); }, Qt::QueuedConnection);
    });
    main.ShowDialog(chooser);
}

void OpenCryptKeys(TMainWindow& main, TFileCryptJob::TMode mode, std::vector<std::string> files) {
    if (!main.App()) return;
    main.ShowDialog(new TCryptKeyDialog(main, mode, std::move(files)));
}

TCryptProgress::TCryptProgress(TMainWindow& main, TFileCryptJob::TMode mode, std::string key,
                               std::vector<std::string> files)
    : QDialog(&main), Job(mode, std::move(key), std::move(files)) {
    setObjectName("cryptProgress");
    setWindowTitle(TFileCryptJob::PROGRESS_TITLE);
    auto* box = new QVBoxLayout(this);
    Lines = new QListWidget(this);
    Lines->setObjectName("cryptStatus");
    Lines->setMinimumSize(420, 200);
    box->addWidget(Lines, 1);
    Bar = new QProgressBar(this);
    Bar->setObjectName("cryptProgressBar");
    // The top of the range is at least 1, because an empty job would otherwise give a 0..0 range,
    // which QProgressBar shows as a busy indicator.
    Bar->setRange(0, std::max<int>(static_cast<int>(Job.Count()), 1));
    Bar->setValue(0);
    box->addWidget(Bar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkButton = buttons->button(QDialogButtonBox::Ok);
    OkButton->setObjectName("cryptOk");
    OkButton->setEnabled(false);
    CancelButton = buttons->button(QDialogButtonBox::Cancel);
    CancelButton->setObjectName("cryptCancel");
    // Ok is disabled until the job is done, and this check keeps it from accepting early even if
    // it is triggered.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Job.Done()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &TCryptProgress::reject);
    box->addWidget(buttons);
    // One file per turn of the loop: the windows stay alive between files.
    Timer = new QTimer(this);
    // An interval of zero makes the timer fire whenever the event loop is idle, giving one file
    // per pass.
    Timer->setInterval(0);
    connect(Timer, &QTimer::timeout, this, &TCryptProgress::Turn);
    Timer->start();
}

void TCryptProgress::Turn() {
    // A tick that arrives after the job is already done only stops the timer.
    if (Job.Done()) {
        Timer->stop();
        return;
    }
    const std::string line = Job.Step();
    // Steps that return an empty line add nothing to the list.
    if (!line.empty()) Lines->addItem(FromEngine(line));
    Bar->setValue(static_cast<int>(Job.Position()));
    // After the last file the timer stops and a finished line is added. Ok becomes the enabled
    // default button and Cancel is disabled.
    if (Job.Done()) {
        Timer->stop();
        Lines->addItem(FromEngine(TFileCryptJob::FinishedText()));
        OkButton->setEnabled(true);
        OkButton->setDefault(true);
        CancelButton->setEnabled(false);
    }
    Lines->scrollToBottom();
    // FileDone is emitted on every step, including the last, with the job's position as the count
    // done.
    Q_EMIT FileDone(static_cast<int>(Job.Position()));
}

void TCryptProgress::reject() {
    // Between files: the file under way is whole before this runs.
    Timer->stop();
    QDialog::reject();
}

}  // namespace zorvex
