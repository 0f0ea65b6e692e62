/*
 * Edits the autostart and closing choices and carries them between the controls and the mSettings
 * variables. CreateWindow makes the controls and registers them with the form; OnLoad translates
 * them, makes this object known to mSettings and asks for a load, which fills the controls through
 * SetStartWithWindows and SetCloseOption. OK copies the controls back into the variables, saves
 * and unloads, while Cancel just unloads. mSettings holds a pointer to this object from OnLoad
 * until OnUnload.
 */
#include "shell/frmAppSettings.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "shell/Twips.h"
#include "shell/modSkin.h"

using modLanguages::Lang;

namespace {
// The designed width of the client area, in twips: the second option ends at 4935.
constexpr double kClientWidth = 5175;
}  // namespace

frmAppSettings& frmAppSettings::Default() {
    // Held by a plain pointer, so no destructor of the form runs at program exit, when Qt's
    // application object may already be gone.
    static frmAppSettings* const instance = new frmAppSettings;
    return *instance;
}

frmAppSettings::frmAppSettings() : platform::Form(QStringLiteral("frmAppSettings")) {}

QCheckBox* frmAppSettings::chkStartup() const { return chkStartup_; }
QPushButton* frmAppSettings::btnOK() const { return btnOK_; }
QPushButton* frmAppSettings::btnCancel() const { return btnCancel_; }

QRadioButton* frmAppSettings::optClose(int index) const {
    // An index other than 0 or 1 gives nullptr, which SetCloseOption takes as "ignore the call".
    return index == 0 || index == 1 ? optClose_[index] : nullptr;
}

QWidget* frmAppSettings::CreateWindow() {
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(QStringLiteral("Application Settings"));

    lblInfo_[0] = new QLabel(QStringLiteral("Application Startup:"), dialog);
    lblInfo_[1] = new QLabel(QStringLiteral("Application Closing:"), dialog);
    for (QLabel* label : {lblInfo_[0].data(), lblInfo_[1].data()}) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    chkStartup_ = new QCheckBox(QStringLiteral("Start Application on Windows Startup."), dialog);
    // One group: selecting one option clears the other. Neither is selected at design.
    optClose_[0] = new QRadioButton(QStringLiteral("Close Completely."), dialog);
    optClose_[1] = new QRadioButton(QStringLiteral("Minimize to System Tray."), dialog);
    btnOK_ = new QPushButton(QStringLiteral("OK"), dialog);
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), dialog);
    btnOK_->setDefault(true);
    auto* line = new QFrame(dialog);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* options = new QHBoxLayout;
    // There are 1440 twips to the inch, so 240 twips are 16 pixels at 96 dpi.
    options->setSpacing(Twips::ToPixelsX(240));
    options->addWidget(optClose_[0]);
    options->addWidget(optClose_[1]);
    options->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(Twips::ToPixelsX(240), Twips::ToPixelsY(120), Twips::ToPixelsX(240), 12);
    layout->addWidget(lblInfo_[0]);
    layout->addWidget(chkStartup_);
    layout->addSpacing(Twips::ToPixelsY(120));
    layout->addWidget(lblInfo_[1]);
    layout->addLayout(options);
    layout->addSpacing(Twips::ToPixelsY(120));
    layout->addWidget(line);
    layout->addLayout(buttons);
    // The window follows the size hint of the layout, so it adapts when translated texts are
    // longer, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    dialog->setMinimumWidth(Twips::ToPixelsX(kClientWidth));

    // The tab order runs from the check box to the second option, then to the buttons.
    QWidget::setTabOrder(chkStartup_, optClose_[0]);
    QWidget::setTabOrder(optClose_[0], optClose_[1]);
    QWidget::setTabOrder(optClose_[1], btnOK_);
    QWidget::setTabOrder(btnOK_, btnCancel_);

    // The dialog is the context object of these connections, so they end together with the window
    // and cannot reach the form's handlers afterwards.
    QObject::connect(btnOK_, &QPushButton::clicked, dialog, [this] { btnOK_Click(); });
    QObject::connect(btnCancel_, &QPushButton::clicked, dialog, [this] { btnCancel_Click(); });
    // Escape closes the dialog as Cancel does; the next showing loads it afresh.
    QObject::connect(dialog, &QDialog::rejected, dialog, [this] { btnCancel_Click(); });

    // Controls that share a name are told apart by the last argument: here label 0, below label 1,
    // and likewise the two options.
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[0], 0);
    AddControl(QStringLiteral("chkStartup"), QStringLiteral("CheckBox"), chkStartup_);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[1], 1);
    AddControl(QStringLiteral("optClose"), QStringLiteral("OptionButton"), optClose_[0], 0);
    AddControl(QStringLiteral("optClose"), QStringLiteral("OptionButton"), optClose_[1], 1);
    AddControl(QStringLiteral("Line1"), QStringLiteral("Line"), line);
    // Translated like command buttons, so that a translated dialog has no English buttons.
    AddControl(QStringLiteral("btnOK"), QStringLiteral("CommandButton"), btnOK_);
    AddControl(QStringLiteral("btnCancel"), QStringLiteral("CommandButton"), btnCancel_);
    return dialog;
}

void frmAppSettings::OnLoad() {
    SetCaption(Lang().getMessages(QStringLiteral("CAPTION_FRMAPPSETTINGS")));
    Lang().ChangeLanguage(*this, modLanguages::CurrentLanguage());
    // Must come before the load, which fills the controls through this registered object.
    mSettings::SetAppSettingsDialog(this);
    mSettings::LoadAppSettings(true);
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
}

// Takes the registration back, so that mSettings does not go on filling a dialog whose window is
// gone.
void frmAppSettings::OnUnload() { mSettings::SetAppSettingsDialog(nullptr); }

// Only the value 1 ticks the box; any other value clears it. Without a window the pointer is null
// and the call does nothing.
void frmAppSettings::SetStartWithWindows(int value) {
    if (chkStartup_) chkStartup_->setChecked(value == 1);
}

// Selecting an option clears the other one through the exclusive group. Clearing works on the
// named option alone: SetCloseOption(0, false) while option 0 is selected leaves neither selected,
// and on an unselected option it changes nothing.
void frmAppSettings::SetCloseOption(int index, bool selected) {
    QRadioButton* option = optClose(index);
    if (option == nullptr) return;
    if (selected) {
        option->setChecked(true);
    } else if (option->isChecked()) {
        // An exclusive group never clears its checked button by itself.
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
}

void frmAppSettings::btnOK_Click() {
    if (!IsLoaded()) return;
    mSettings::StartWithWindows = chkStartup_->isChecked() ? 1 : 0;
    // Each option is read by itself, so with neither selected both variables become 0. They are
    // set before SaveAppSettings, which is handed no values of its own.
    mSettings::CloseCompletely = optClose_[0]->isChecked() ? 1 : 0;
    mSettings::MinimizeToTray = optClose_[1]->isChecked() ? 1 : 0;
    mSettings::SaveAppSettings(true);
    Unload();
}

void frmAppSettings::btnCancel_Click() { Unload(); }
