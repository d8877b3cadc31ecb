#include "updates/UpdaterPrompts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace UpdaterTexts {

QString upToDateTitle()
{
    return QStringLiteral("You’re up to date!");
}

QString upToDateText(const QString &runningVersion)
{
    return QStringLiteral("Orvelo Desktop %1 is currently the newest version available.").arg(runningVersion);
}

QString cannotCheckTitle()
{
    return QStringLiteral("Updates are not available");
}

QString cannotCheckText()
{
    return QStringLiteral("This build of Orvelo Desktop cannot check for updates.");
}

QString offerTitle()
{
    return QStringLiteral("A new version of Orvelo Desktop is available!");
}

QString offerText(const QString &newVersion, const QString &runningVersion)
{
    return QStringLiteral("Orvelo Desktop %1 is now available — you have %2.").arg(newVersion, runningVersion);
}

QString installButton(UpdaterPrompts::Install install)
{
    return install == UpdaterPrompts::Install::replaceAppImage ? QStringLiteral("Install Update")
                                                                : QStringLiteral("Download");
}

QString laterButton()
{
    return QStringLiteral("Remind Me Later");
}

QString restartTitle(const QString &version)
{
    return QStringLiteral("Orvelo Desktop %1 is installed").arg(version);
}

QString restartText()
{
    return QStringLiteral("Restart Orvelo Desktop to use the new version.");
}

QString checkFailedTitle()
{
    return QStringLiteral("Update check failed");
}

QString installFailedTitle()
{
    return QStringLiteral("The update could not be installed");
}

} // namespace UpdaterTexts

namespace {

QString downloadNote()
{
    return QStringLiteral("This copy of Orvelo Desktop cannot replace itself. The update is saved in your "
                          "Downloads folder; install it the way you installed this copy.");
}

class UpdaterDialogs final : public UpdaterPrompts
{
public:
    bool offerUpdate(const AppcastItem &item, const QString &runningVersion, Install install) override
    {
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("updateOffer"));
        dialog.setWindowTitle(QStringLiteral("Software Update"));
        auto *layout = new QVBoxLayout(&dialog);
        auto *title = new QLabel(UpdaterTexts::offerTitle(), &dialog);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setTextFormat(Qt::PlainText);
        auto *text = new QLabel(UpdaterTexts::offerText(item.shortVersion, runningVersion), &dialog);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(title);
        layout->addWidget(text);
        if (!item.releaseNotes.isEmpty()) {
            // The feed's notes are shown as text, never as markup.
            auto *notes = new QPlainTextEdit(&dialog);
            notes->setObjectName(QStringLiteral("releaseNotes"));
            notes->setPlainText(item.releaseNotes);
            notes->setReadOnly(true);
            notes->setMinimumSize(420, 180);
            layout->addWidget(notes);
        }
        if (install == Install::saveToDownloads) {
            auto *note = new QLabel(downloadNote(), &dialog);
            note->setWordWrap(true);
            layout->addWidget(note);
        }
        auto *buttons = new QDialogButtonBox(&dialog);
        buttons->addButton(UpdaterTexts::laterButton(), QDialogButtonBox::RejectRole);
        QPushButton *accept = buttons->addButton(UpdaterTexts::installButton(install), QDialogButtonBox::AcceptRole);
        accept->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        return dialog.exec() == QDialog::Accepted;
    }

    void upToDate(const QString &runningVersion) override
    {
        QMessageBox::information(nullptr, UpdaterTexts::upToDateTitle(), UpdaterTexts::upToDateText(runningVersion));
    }

    void cannotCheck() override
    {
        QMessageBox::information(nullptr, UpdaterTexts::cannotCheckTitle(), UpdaterTexts::cannotCheckText());
    }

    void failed(const QString &title, const QString &reason) override
    {
        QMessageBox box(QMessageBox::Warning, title, reason);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    bool offerRestart(const QString &version) override
    {
        QMessageBox box(QMessageBox::Information, UpdaterTexts::restartTitle(version), UpdaterTexts::restartText());
        box.setTextFormat(Qt::PlainText);
        QPushButton *restart = box.addButton(QStringLiteral("Restart Now"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box.setDefaultButton(restart);
        box.exec();
        return box.clickedButton() == restart;
    }
};

} // namespace

std::unique_ptr<UpdaterPrompts> makeUpdaterDialogs()
{
    return std::make_unique<UpdaterDialogs>();
}
