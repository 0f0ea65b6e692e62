/*
 * Takes a category name from the user and adds it or uses it to rename an existing category. The
 * mode and old name set by the opener decide in OnLoad how the dialog starts and in btnOK_Click
 * which database call is made. A typed name passes the blank, same-name and duplicate tests in
 * that order before anything is written; Saved then refreshes the category pane and closes the
 * dialog. A name that is refused or cannot be written leaves the dialog open.
 */
#include "shell/frmCategory.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/mUtil.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/MsgBox.h"
#include "feeds/mFeedsDB.h"
#include "shell/FormDialog.h"
#include "shell/Twips.h"
#include "shell/frmOptionBar.h"
#include "shell/modSkin.h"

using modLanguages::Lang;

namespace {
// Design sizes, in twips.
constexpr double kWidth = 5400;
// At 96 dpi a pixel is 15 twips, so the buttons are at least 89 pixels wide and the dialog is
// designed for 360.
constexpr double kButtonWidth = 1335;
}  // namespace

frmCategory& frmCategory::Default() {
    static frmCategory* const instance = new frmCategory;
    return *instance;
}

frmCategory::frmCategory() : platform::Form(QStringLiteral("frmCategory")) {}

QLabel* frmCategory::lblInfo() const { return lblInfo_; }
QLineEdit* frmCategory::txtCategoryName() const { return txtCategoryName_; }
QPushButton* frmCategory::btnOK() const { return btnOK_; }
QPushButton* frmCategory::btnCancel() const { return btnCancel_; }

QWidget* frmCategory::CreateWindow() {
    auto* dialog = new FormDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(QStringLiteral("Add/Edit Category"));

    lblInfo_ = new QLabel(QStringLiteral("Name of Category:"), dialog);
    txtCategoryName_ = new QLineEdit(dialog);
    lblInfo_->setBuddy(txtCategoryName_);
    btnOK_ = new QPushButton(QStringLiteral("OK"), dialog);
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), dialog);
    // Enter is the name box's own key (it runs OK once); no default button answers it too.
    for (QPushButton* b : {btnOK_.data(), btnCancel_.data()}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(Twips::ToPixelsX(kButtonWidth));
    }
    auto* line = new QFrame(dialog);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(lblInfo_);
    layout->addWidget(txtCategoryName_);
    layout->addSpacing(6);
    layout->addWidget(line);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    dialog->setMinimumWidth(Twips::ToPixelsX(kWidth));
    // The layout keeps the window at its size hint, so this width is what carries the designed
    // width into the window. Of 360 pixels, margins of 9 on both sides would leave 342 for the
    // box; the right margin is taken to equal the left.
    txtCategoryName_->setMinimumWidth(Twips::ToPixelsX(kWidth) - 2 * layout->contentsMargins().left());

    connect(btnOK_, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
    // The form itself is the filter, and it is installed again on the new box each time a window
    // is created.
    txtCategoryName_->installEventFilter(this);

    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_);
    AddControl(QStringLiteral("txtCategoryName"), QStringLiteral("TextBox"), txtCategoryName_);
    AddControl(QStringLiteral("btnOK"), QStringLiteral("btnChameleon"), btnOK_);
    AddControl(QStringLiteral("btnCancel"), QStringLiteral("btnChameleon"), btnCancel_);
    return dialog;
}

void frmCategory::OnLoad() {
    // Without the built-in messages the design caption stays.
    const QString caption = Lang().getMessages(QStringLiteral("CAPTION_FRMCATEGORY"));
    if (!caption.isEmpty()) SetCaption(caption);
    Lang().ChangeLanguage(*this, modLanguages::CurrentLanguage());
    // Runs after ChangeLanguage, so the button wording of the mode replaces whatever text the
    // language gave it. Any mode other than 0 counts as a rename.
    if (mode_ == 0) {
        btnOK_->setText(QStringLiteral("Add Category"));
        txtCategoryName_->clear();
    } else {
        btnOK_->setText(QStringLiteral("Save Details"));
        txtCategoryName_->setText(categoryName_);
        // With the old name selected, the first typed character replaces it.
        txtCategoryName_->selectAll();
    }
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
}

bool frmCategory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtCategoryName_ && event->type() == QEvent::KeyPress) {
        int keyAscii = KeyAsciiOf(static_cast<QKeyEvent*>(event));
        // Only Enter is taken here; other keys go on to the box. Returning true also keeps Enter
        // from a box that the OK handler may just have closed.
        if (keyAscii == 13) {
            txtCategoryName_KeyPress(keyAscii);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void frmCategory::ShowCategoryNameMissing() {
    platform::MsgBox(QStringLiteral("Please specify Name of Category."), platform::vbExclamation | platform::vbOKOnly,
                     QStringLiteral("Category Name?"));
}

void frmCategory::txtCategoryName_KeyPress(int& keyAscii) {
    if (keyAscii == 13) btnOK_Click();
}

void frmCategory::btnOK_Click() {
    if (!IsLoaded()) return;
    const QString name = txtCategoryName_->text();
    if (mUtil::IsEmpty(name)) {
        ShowCategoryNameMissing();
        // The dialog may have been closed while the message was up, so the form is tested again
        // before its box is touched.
        if (IsLoaded()) txtCategoryName_->setFocus();
        return;
    }
    // Has to come before CategoryExists, where a category still stored under its old name would
    // count as its own duplicate. Changing "News" to "news" therefore closes the dialog and leaves
    // "News" stored.
    if (mode_ != 0 && name.toLower() == categoryName_.toLower()) {
        // The same name, letter case aside: nothing to save.
        Unload();
        return;
    }
    if (mFeedsDB::CategoryExists(name)) {
        frmOptionBar::ShowCategoryExists();
        return;
    }
    if (mode_ == 0) {
        // If the category cannot be added, Saved is skipped and the dialog stays open with the
        // typed name.
        if (mFeedsDB::AddCategory(name)) Saved(name);
        return;
    }
    // The old name identifies the category to change, so categoryName_ must still be the name as
    // the opener set it.
    if (mFeedsDB::EditCategory(categoryName_, name)) {
        Saved(name);
        return;
    }
    frmOptionBar::ShowCategoryRenameFailed(categoryName_);
}

void frmCategory::Saved(const QString& name) {
    frmOptionBar& pane = frmOptionBar::Default();
    // The tree is rebuilt first, because FindCategory can find the new name only once it is in the
    // tree.
    pane.LoadCategories();
    pane.RevealNode(pane.FindCategory(name));
    Unload();
}

void frmCategory::btnCancel_Click() { Unload(); }
