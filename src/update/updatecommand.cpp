// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/updatecommand.h"

#include "store/store.h"
#include "update/log.h"
#include "update/progresswindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace update {

// The category that log.h declares, defined here once for the update library.
Q_LOGGING_CATEGORY(lcUpdate, "augurdex.update")

namespace {

// How many refusals the message spells out; the rest are counted.
constexpr int kReasonsShown = 5;

// Sets the wait pointer for as long as the object lives; the destructor restores the pointer on
// every way out of the scope.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    Q_DISABLE_COPY_MOVE(WaitCursor)
};

} // namespace

// Each status other than Merged returns its message at once. None of those show the progress
// window.
ResultMessage MessageFor(const MergeResult &result) {
    // Lines of the message are joined with a carriage return.
    const QChar cr(13);
    ResultMessage message;
    switch (result.status) {
    case MergeStatus::NothingToUpdate:
        message.text = QCoreApplication::translate("update", "There is nothing to Update");
        return message;
    case MergeStatus::UnreadableUpdateFile:
        // Only the file's name is shown, not its folder, with the error on the next line.
        message.text = QStringLiteral("\"%1\" cannot be read as an update file.")
                           .arg(QFileInfo(result.updateFile).fileName()) +
                       cr + store::Printable(result.error);
        message.style = platform::Critical;
        return message;
    case MergeStatus::FolderBusy:
        message.text =
            QCoreApplication::translate("update", "Another update is being merged into the dictionaries.") +
            cr +
            QCoreApplication::translate("update",
                                        "Nothing was changed; please try again when it has finished.") +
            cr + store::Printable(result.error);
        message.style = platform::Critical;
        return message;
    case MergeStatus::FolderNotLockable:
        message.text = QCoreApplication::translate(
                           "update", "The dictionaries cannot be updated; nothing was changed.") +
                       cr + store::Printable(result.error);
        message.style = platform::Critical;
        return message;
    case MergeStatus::Merged:
        break;
    }

    // Any row added or already present starts the progress window; a result whose rows were all
    // refused skips it.
    message.showProgress = result.added + result.duplicates > 0;
    // For example, 10 added, 3 duplicates and nothing refused, with a readable catalogue, gives
    // the success text in the Information style.
    if (result.refused() == 0 && result.catalogueError.isEmpty()) {
        message.text = QCoreApplication::translate("update", "Augurdex Successfully Updated") + cr +
                       QCoreApplication::translate("update", "Please Restart the Dictionary Software");
        return message;
    }

    // Every message from here on is Critical.
    message.style = platform::Critical;
    QStringList lines;
    // The opening line depends only on whether any row was added or already present.
    if (result.added > 0 || result.duplicates > 0)
        lines << QCoreApplication::translate(
            "update", "Augurdex was updated, but not every row of the update file was merged.");
    else
        lines << QCoreApplication::translate(
            "update", "Augurdex was not updated: no row of the update file could be merged.");
    if (!result.catalogueError.isEmpty())
        lines << QCoreApplication::translate("update", "The dictionary catalogue cannot be opened: %1")
                     .arg(store::Printable(result.catalogueError));
    lines << QCoreApplication::translate("update", "Rows added: %1").arg(result.added)
          << QCoreApplication::translate("update", "Rows already in the dictionaries: %1")
                 .arg(result.duplicates)
          << QCoreApplication::translate("update", "Rows refused: %1").arg(result.refused());
    // At most five refusals are listed: with 8 refused, rows 1 to 5 are spelled out and "... and 3
    // more." follows.
    const qsizetype shown = qMin<qsizetype>(kReasonsShown, result.refused());
    for (qsizetype i = 0; i < shown; ++i) {
        const Refusal &refusal = result.refusals.at(i);
        lines << QCoreApplication::translate("update", "Row %1 (%2): %3")
                     .arg(refusal.row)
                     .arg(store::Printable(refusal.dictionary), store::Printable(refusal.reason));
    }
    if (result.refused() > shown)
        lines << QCoreApplication::translate("update", "... and %1 more.").arg(result.refused() - shown);
    // A restart is asked for when rows were added or the result lists dictionaries, even if some
    // rows were refused.
    if (result.added > 0 || !result.dictionariesListed.isEmpty())
        lines << QCoreApplication::translate("update", "Please Restart the Dictionary Software");
    message.text = lines.join(cr);
    return message;
}

std::optional<MergeResult> RunUpdateCommand(const platform::Platform &platform, const QString &programDir,
                                            QWidget *parent, QWidget *keywordBox,
                                            std::chrono::milliseconds lockWait) {
    const QString file = platform.files->openFileName(parent);
    // An empty name means the user cancelled the file dialog: no merge, no message.
    if (file.isEmpty())
        return std::nullopt;

    // These guards become null if their widget is destroyed while the event loop runs during the
    // merge.
    const QPointer<QWidget> parentGuard(parent);
    const QPointer<QWidget> keywordGuard(keywordBox);
    // The merge runs inside a lambda so the wait pointer ends with it, before the progress window
    // and the message appear.
    const MergeResult result = [&] {
        // A large update takes a second or two; say so with the pointer while the window cannot answer.
        const WaitCursor wait;
        MergeOptions options;
        options.lockWait = lockWait;
        // While another merge holds the folder the windows keep painting; the user's input waits.
        options.whileWaiting = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
        return MergeUpdateFile(programDir, file, options);
    }();
    // The wait for another merge ran the event loop: a window may have gone meanwhile.
    if (!parentGuard)
        parent = nullptr;
    if (!keywordGuard)
        keywordBox = nullptr;
    const ResultMessage message = MessageFor(result);
    if (message.showProgress) {
        // The window lives on the stack; exec() returns when it closes itself after its last step
        // or the user closes it.
        ProgressWindow progress(*platform.clock, parent);
        progress.exec();
    }
    // Shown after the progress window. The parent is null when the original window was destroyed
    // during the merge.
    platform.messages->show(parent, message.text, message.style);
    if (keywordBox) {
        // The modal windows are gone; bring the keyword box's window back to the front with it.
        keywordBox->activateWindow();
        keywordBox->setFocus();
    }
    // Every status is returned, failures included; only a cancelled file choice gives nullopt.
    return result;
}

} // namespace update
