/*
 * Asks whether closing should end the program or leave it running, and stores the lasting choices
 * ticked along with the answer. OnLoad translates the window and presets the "always exit" box
 * from the stored settings. Both buttons lead to btnOK_Click, which saves the reminder switch,
 * then the closing behaviour, sets bClose for the caller and hides the window. Closing the window
 * in another way does not pass through there, so nothing is saved.
 */
#include "shell/frmConfirmClose.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/mSettings.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "shell/Twips.h"
#include "shell/modSkin.h"

using modLanguages::Lang;

namespace {
// The designed client area, in twips.
constexpr double kClientWidth = 7575;
// At 96 dpi (15 twips to a pixel) the designed area is 505 by 226 pixels.
constexpr double kClientHeight = 3390;
}  // namespace

frmConfirmClose& frmConfirmClose::Default() {
    static frmConfirmClose* const instance = new frmConfirmClose;
    return *instance;
}

frmConfirmClose::frmConfirmClose() : platform::Form(QStringLiteral("frmConfirmClose")) {}

QCheckBox* frmConfirmClose::chkAlwaysClose() const { return chkAlwaysClose_; }
QCheckBox* frmConfirmClose::chkDontShow() const { return chkDontShow_; }

// Indexes outside the array give nullptr instead of reading past its end; lblInfo does the same
// for 0 to 3.
QPushButton* frmConfirmClose::btnOK(int index) const { return index == 0 || index == 1 ? btnOK_[index] : nullptr; }

QLabel* frmConfirmClose::lblInfo(int index) const { return index >= 0 && index < 4 ? lblInfo_[index] : nullptr; }

QWidget* frmConfirmClose::CreateWindow() {
    auto* dialog = new QDialog(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(QStringLiteral("Confirm Close"));

    // The position here is the control index, not the place on screen: the layout puts text 3
    // ("Note:") in front of text 2.
    const QString texts[4] = {
        QStringLiteral("Application will be minimized to System Tray."),
        QStringLiteral("This software can continue running in your System Tray, so that scheduled tasks will be "
                       "executed in time."),
        QStringLiteral("You can change this behavior anytime from Application Settings Panel."),
        QStringLiteral("Note:"),
    };
    for (int i = 0; i < 4; ++i) {
        lblInfo_[i] = new QLabel(texts[i], dialog);
        // "Note:" stays on one line, so its column keeps its natural width and the wrapping text
        // beside it gets the rest.
        lblInfo_[i]->setWordWrap(i != 3);
    }
    for (int bold : {0, 3}) {
        QFont font = lblInfo_[bold]->font();
        font.setBold(true);
        lblInfo_[bold]->setFont(font);
    }
    lblInfo_[3]->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    chkAlwaysClose_ = new QCheckBox(
        QStringLiteral("Always Exit completely when I close program; don't execute scheduled Tasks."), dialog);
    chkDontShow_ = new QCheckBox(QStringLiteral("Don't show this Reminder again."), dialog);
    btnOK_[0] = new QPushButton(QStringLiteral("Close Now!"), dialog);
    btnOK_[1] = new QPushButton(QStringLiteral("Keep Running"), dialog);
    // Enter answers "Close Now!" unless the focus is on the other button.
    btnOK_[0]->setDefault(true);
    auto* line = new QFrame(dialog);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* note = new QHBoxLayout;
    note->setSpacing(6);
    // Aligned to the top so that "Note:" stays level with the first line when the text beside it
    // wraps.
    note->addWidget(lblInfo_[3], 0, Qt::AlignTop);
    note->addWidget(lblInfo_[2], 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_[0]);
    buttons->addWidget(btnOK_[1]);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->addWidget(lblInfo_[0]);
    layout->addWidget(lblInfo_[1]);
    layout->addSpacing(4);
    layout->addLayout(note);
    layout->addSpacing(8);
    layout->addWidget(chkAlwaysClose_);
    layout->addWidget(chkDontShow_);
    // Takes up spare height, which keeps the line and the buttons at the bottom when the window is
    // taller than needed.
    layout->addStretch(1);
    layout->addWidget(line);
    layout->addLayout(buttons);
    // The designed size at least; longer texts of a language make it grow.
    dialog->setMinimumWidth(Twips::ToPixelsX(kClientWidth));
    dialog->resize(Twips::ToPixels(kClientWidth, kClientHeight));

    for (int i = 0; i < 2; ++i) {
        // The index is captured by value, so each button keeps its own number after the loop has
        // ended.
        QObject::connect(btnOK_[i], &QPushButton::clicked, dialog, [this, i] { btnOK_Click(i); });
    }

    // Control order: the texts top to bottom, then the check boxes and the buttons.
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[0], 0);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[1], 1);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[3], 3);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[2], 2);
    AddControl(QStringLiteral("chkAlwaysClose"), QStringLiteral("CheckBox"), chkAlwaysClose_);
    AddControl(QStringLiteral("chkDontShow"), QStringLiteral("CheckBox"), chkDontShow_);
    // The buttons are translated like command buttons: an English answer in a translated
    // question would look broken.
    AddControl(QStringLiteral("btnOK"), QStringLiteral("CommandButton"), btnOK_[0], 0);
    AddControl(QStringLiteral("btnOK"), QStringLiteral("CommandButton"), btnOK_[1], 1);
    AddControl(QStringLiteral("Line1"), QStringLiteral("Line"), line);
    return dialog;
}

void frmConfirmClose::OnLoad() {
    Lang().ChangeLanguage(*this, modLanguages::CurrentLanguage());
    // The key is built from the form's name, giving "CAPTION_FRMCONFIRMCLOSE".
    SetCaption(Lang().getMessages(QStringLiteral("CAPTION_") + Name().toUpper()));
    // Refreshes the variables so that the check box below shows the stored choice and not a
    // leftover value.
    mSettings::LoadAppSettings(false);
    chkAlwaysClose_->setChecked(mSettings::CloseCompletely == 1);
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
    // Done last, when the translated texts are in place. Each dimension can only grow: 505 by 226
    // with a size hint of 560 by 210 becomes 560 by 226.
    if (QWidget* w = Window()) w->resize(w->size().expandedTo(w->sizeHint()));
}

void frmConfirmClose::btnOK_Click(int index) {
    if (!IsLoaded() || (index != 0 && index != 1)) return;
    // A ticked "Don't show this Reminder again." switches the reminder off.
    mSettings::SaveConfirmOnClose(!chkDontShow_->isChecked());
    // The other application settings are written back as they are stored.
    mSettings::LoadAppSettings(false);
    // Set after the load, which would otherwise overwrite the answer with the stored value.
    mSettings::CloseCompletely = chkAlwaysClose_->isChecked() ? 1 : 0;
    // The two settings are kept opposite: a ticked box stores 1 and 0, an unticked one 0 and 1, so
    // leaving it unticked chooses minimizing.
    mSettings::MinimizeToTray = mSettings::CloseCompletely == 1 ? 0 : 1;
    mSettings::SaveAppSettings(false);
    // Depends on the button alone. "Keep Running" with the "always exit" box ticked leaves bClose
    // false now, although CloseCompletely has been saved as 1.
    bClose = index == 0;
    // A window that is only hidden is not loaded again, so OnLoad does not preset the check box at
    // the next showing.
    Hide();
}
