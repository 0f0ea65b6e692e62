/*
 * Builds the About box once per load and fills it from the program's version information.
 * CreateWindow() lays out the labels with placeholder or empty texts and registers them by name;
 * OnLoad() then writes the real texts into those same labels, so it relies on the window having
 * been created. The form object is a single shared instance, while its labels belong to the dialog
 * and are held through guarded pointers.
 */
#include "shell/frmAbout.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/modQuindle.h"
#include "shell/modIcon.h"
#include "shell/modSkin.h"

// Made on first use and never deleted, so the reference stays valid until the program ends,
// whether or not a window is loaded.
frmAbout& frmAbout::Default() {
    static frmAbout* const instance = new frmAbout;
    return *instance;
}

frmAbout::frmAbout() : platform::Form(QStringLiteral("frmAbout")) {}

QWidget* frmAbout::CreateWindow() {
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(QStringLiteral("About"));
    // Escape closes the box (and so unloads it) like its close box.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    // The dialog is the receiver, so the connection ends with it.
    QObject::connect(escape, &QShortcut::activated, dialog, &QWidget::close);

    auto* picture1 = new QLabel(dialog);
    picture1->setPixmap(modIcon::LoadIconImage(QStringLiteral("AAA"), 64));
    picture1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    picture1->setFixedWidth(80);

    label1_ = new QLabel(QStringLiteral("Label1"), dialog);
    QFont big = label1_->font();
    // Scales the default font instead of fixing a size: a 10 point font becomes 16 points.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    label1_->setFont(big);
    auto* label2 = new QLabel(QStringLiteral("Version:"), dialog);
    auto* label3 = new QLabel(QStringLiteral("Owned By:"), dialog);
    auto* label4 = new QLabel(QStringLiteral("Website:"), dialog);
    lblVersion_ = new QLabel(dialog);
    lblCompany_ = new QLabel(dialog);
    lblWebsite_ = new QLabel(dialog);
    // The values can be selected with the mouse, for instance to copy the version; the captions
    // beside them cannot.
    for (QLabel* l : {lblVersion_.data(), lblCompany_.data(), lblWebsite_.data()}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // The pattern of the skinned label copies; only a skinned build would use it.
    auto* skinLabel = new QLabel(dialog);
    skinLabel->hide();

    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(12);
    facts->addWidget(label2, 0, 0);
    facts->addWidget(lblVersion_, 0, 1);
    facts->addWidget(label3, 1, 0);
    facts->addWidget(lblCompany_, 1, 1);
    facts->addWidget(label4, 2, 0);
    facts->addWidget(lblWebsite_, 2, 1);
    // Spare width goes to the value column, so the captions stay as narrow as their text.
    facts->setColumnStretch(1, 1);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label1_);
    texts->addSpacing(8);
    texts->addLayout(facts);
    texts->addStretch(1);
    auto* layout = new QHBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(picture1);
    layout->addLayout(texts, 1);
    // The layout keeps the dialog at its size hint, so the box follows the texts that OnLoad()
    // sets later and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    dialog->setMinimumWidth(380);

    AddControl(QStringLiteral("Picture1"), QStringLiteral("PictureBox"), picture1);
    AddControl(QStringLiteral("Label1"), QStringLiteral("SkinLabel"), label1_);
    AddControl(QStringLiteral("lblVersion"), QStringLiteral("SkinLabel"), lblVersion_);
    AddControl(QStringLiteral("lblCompany"), QStringLiteral("SkinLabel"), lblCompany_);
    AddControl(QStringLiteral("lblWebsite"), QStringLiteral("SkinLabel"), lblWebsite_);
    AddControl(QStringLiteral("Label2"), QStringLiteral("Label"), label2);
    AddControl(QStringLiteral("Label3"), QStringLiteral("Label"), label3);
    AddControl(QStringLiteral("Label4"), QStringLiteral("Label"), label4);
    AddControl(QStringLiteral("SkinLabel1"), QStringLiteral("SkinLabel"), skinLabel, 0);
    return dialog;
}

void frmAbout::OnLoad() {
    const modQuindle::VersionInformation& info = modQuindle::VersionInfo();
    // Replaces the bare "About" title given at creation with one that names the program.
    SetCaption(QStringLiteral("About ") + modQuindle::ProgramName);
    label1_->setText(info.productName);
    lblCompany_->setText(info.companyName);
    lblVersion_->setText(modQuindle::VersionText());
    // The website line shows the comments field of the version information, so that field has to
    // hold the address.
    lblWebsite_->setText(info.comments);
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
    modIcon::SetIcon(Window(), QStringLiteral("AAA"), false);
}
