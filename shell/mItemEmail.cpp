/*
 * Takes a feed item through two checks and then into the modal send dialog. A missing mail server
 * or a missing message template each ends the command with a message, before the dialog is
 * touched. Past both, the shared frmSendEmail instance is filled from the item and shown over the
 * main window.
 */
#include "shell/mItemEmail.h"

#include "core/mSettings.h"
#include "core/mUtil.h"
#include "core/platform/MsgBox.h"
#include "shell/frmMain.h"
#include "shell/frmSendEmail.h"

namespace mItemEmail {

namespace {
// Null while the main window is not loaded, so the dialog is then shown without an owner.
QWidget* MainWindowOwner() {
    frmMain& main = frmMain::Default();
    return main.IsLoaded() ? main.Window() : nullptr;
}
}  // namespace

void EmailItem(const QString& sChannelName, const FeedItemRecord& item) {
    // Must come before the test below, which reads the server from mSettings.
    mSettings::LoadEmailSettings(false);
    if (mUtil::IsEmpty(mSettings::EmailServer)) {
        const platform::MsgBoxResult answer = platform::MsgBox(
            QStringLiteral(
                "Email Server Settings are not properly configured. Would you like to set Email Server Settings "
                "now?"),
            platform::vbYesNo | platform::vbQuestion, QStringLiteral("Email Server Settings not configured!"));
        if (answer == platform::vbYes) {
            // The e-mail settings as Tools opens them; the user starts the command again
            // once the server is set.
            frmMain::Default().mnuToolsEmailSettings_Click();
        } else {
            platform::MsgBox(QStringLiteral("Application cannot send Email. Please configure Email Server from \"Email "
                                            "Settings\" panel and try again."),
                             platform::vbExclamation, QStringLiteral("Cannot Send Email!"));
        }
        // Both answers end here: even after Yes the server is not tested again and nothing is
        // sent.
        return;
    }
    if (!mUtil::FileExists(frmSendEmail::TemplatePath())) {
        platform::MsgBox(QStringLiteral("Required Email Message object file is missing or hidden. Please reinstall "
                                        "application to resolve this issue."),
                         platform::vbExclamation, QStringLiteral("Error!"));
        return;
    }
    frmSendEmail& dialog = frmSendEmail::Default();
    // Every showing starts from a fresh load (a hidden, still loaded copy is let go).
    if (dialog.IsLoaded() && !dialog.IsVisible()) dialog.Unload();
    // The values are set after the unload above and before ShowModal, which blocks until the
    // dialog is done. An item with both a link and a media address passes on only the media
    // address.
    dialog.SetChannelName(sChannelName);
    dialog.SetFeedTitle(item.Title);
    dialog.SetItemLink(mUtil::IsEmpty(item.Media) ? item.Link : item.Media);
    dialog.SetItemDescription(item.Description);
    dialog.ShowModal(MainWindowOwner());
}

}  // namespace mItemEmail
