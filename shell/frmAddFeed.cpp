/*
 * Adds a feed, or edits one when iDisplayMode is not 0, in two phases that share one button. In
 * the first phase the button checks the typed address through FeedCheckUrl; a usable feed type
 * then expands the window with the name and category rows. In the second it creates a missing
 * category, saves the feed, refreshes the option bar and unloads the form. The window can be
 * closed while a check or a message box waits, so code after such a wait tests that the form is
 * still loaded before it touches a control.
 */
#include "shell/frmAddFeed.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/mUtil.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/MsgBox.h"
#include "core/platform/TreeView.h"
#include "feeds/FeedCheckUrl.h"
#include "feeds/FeedFetch.h"
#include "feeds/mFeedsDB.h"
#include "shell/FormDialog.h"
#include "shell/Twips.h"
#include "shell/frmCategory.h"
#include "shell/frmOptionBar.h"
#include "shell/modSkin.h"

using modLanguages::Lang;

namespace {

// Values of the button's "Tag" property. The phase is read from there and not from the caption,
// which also changes to "Validating..." on the way.
const QString kProceed = QStringLiteral("proceed");
const QString kOk = QStringLiteral("ok");

// Design sizes, in twips.
constexpr double kWidth = 6600;
// The two heights measure different things: the collapsed one is the area inside the frame, the
// expanded one includes title bar and borders. At 96 dpi they come to 107 and 278 pixels.
constexpr double kCollapsedClientHeight = 1605;
constexpr double kExpandedOuterHeight = 4170;

}  // namespace

frmAddFeed& frmAddFeed::Default() {
    static frmAddFeed* const instance = new frmAddFeed;
    return *instance;
}

frmAddFeed::frmAddFeed() : platform::Form(QStringLiteral("frmAddFeed")) {}

// Like the other control accessors, loads the form first, so a caller can reach the control before
// anything has been shown.
QLineEdit* frmAddFeed::txtURL() {
    Load();
    return txtURL_;
}

QLineEdit* frmAddFeed::txtChannel() {
    Load();
    return txtChannel_;
}

QComboBox* frmAddFeed::cmbCategories() {
    Load();
    return cmbCategories_;
}

QPushButton* frmAddFeed::btnOK() {
    Load();
    return btnOK_;
}

QPushButton* frmAddFeed::btnCancel() {
    Load();
    return btnCancel_;
}

// Does not load the form; without a window the phase is an empty string, which matches neither
// tag.
QString frmAddFeed::Phase() const { return btnOK_ ? btnOK_->property("Tag").toString() : QString(); }

QWidget* frmAddFeed::CreateWindow() {
    auto* dialog = new FormDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(QStringLiteral("Add New Feed ..."));

    lblInfo2_ = new QLabel(QStringLiteral("Feed URL:"), dialog);
    txtURL_ = new QLineEdit(dialog);
    lblInfo2_->setBuddy(txtURL_);

    // The rows that only a checked address shows.
    details_ = new QWidget(dialog);
    lblInfo1_ = new QLabel(QStringLiteral("Channel Name:"), details_);
    txtChannel_ = new QLineEdit(details_);
    lblInfo1_->setBuddy(txtChannel_);
    lblInfo0_ = new QLabel(QStringLiteral("Category:"), details_);
    cmbCategories_ = new QComboBox(details_);
    cmbCategories_->setEditable(true);
    // Enter must not add the typed text to the list; a new category is created only by
    // SaveClick().
    cmbCategories_->setInsertPolicy(QComboBox::NoInsert);
    // The typed name is completed by the key handler, not by a completer of the box.
    cmbCategories_->setCompleter(nullptr);
    cmbCategories_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbCategories_->setMinimumContentsLength(12);
    lblInfo0_->setBuddy(cmbCategories_);
    auto* detailRows = new QVBoxLayout(details_);
    detailRows->setContentsMargins(0, 0, 0, 0);
    detailRows->addWidget(lblInfo1_);
    detailRows->addWidget(txtChannel_);
    detailRows->addSpacing(4);
    detailRows->addWidget(lblInfo0_);
    detailRows->addWidget(cmbCategories_);
    details_->hide();

    picFooter_ = new QFrame(dialog);
    picFooter_->setFrameShape(QFrame::NoFrame);
    btnOK_ = new QPushButton(QStringLiteral("Proceed ..."), picFooter_);
    btnOK_->setProperty("Tag", kProceed);
    // Enter in the address field therefore acts as a click on this button, in both phases.
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), picFooter_);
    btnCancel_->setAutoDefault(false);
    for (QPushButton* b : {btnOK_.data(), btnCancel_.data()}) b->setMinimumWidth(Twips::ToPixelsX(1335));
    auto* line = new QFrame(picFooter_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* footer = new QVBoxLayout(picFooter_);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    footer->addLayout(buttons);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(lblInfo2_);
    layout->addWidget(txtURL_);
    layout->addWidget(details_);
    layout->addStretch(1);
    layout->addWidget(picFooter_);
    // Leaves the window's size limits to SetExpanded(), which sets them for each phase.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    tmrTimeout_ = new QTimer(dialog);
    // The interval is read when the window is created, so a changed timeout counts from the next
    // load. The timer is only prepared here and is handed to the check in CheckFeed().
    tmrTimeout_->setInterval(FeedFetch::CurrentTimeouts().CheckFeedMs);
    stopper_ = new FeedFetch::FetchStopper(dialog);

    connect(btnOK_, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
    connect(tmrTimeout_, &QTimer::timeout, this, [this] { tmrTimeout_Timer(); });
    cmbCategories_->installEventFilter(this);
    // In an editable box the inner line edit receives the typed keys, so the filter has to sit
    // there as well as on the box.
    if (QLineEdit* edit = cmbCategories_->lineEdit()) edit->installEventFilter(this);

    AddControl(QStringLiteral("lblInfo2"), QStringLiteral("Label"), lblInfo2_);
    AddControl(QStringLiteral("txtURL"), QStringLiteral("TextBox"), txtURL_);
    AddControl(QStringLiteral("lblInfo1"), QStringLiteral("Label"), lblInfo1_);
    AddControl(QStringLiteral("txtChannel"), QStringLiteral("TextBox"), txtChannel_);
    AddControl(QStringLiteral("lblInfo0"), QStringLiteral("Label"), lblInfo0_);
    AddControl(QStringLiteral("cmbCategories"), QStringLiteral("ComboBox"), cmbCategories_);
    AddControl(QStringLiteral("picFooter"), QStringLiteral("PictureBox"), picFooter_);
    AddControl(QStringLiteral("btnOK"), QStringLiteral("btnChameleon"), btnOK_);
    AddControl(QStringLiteral("btnCancel"), QStringLiteral("btnChameleon"), btnCancel_);
    AddControl(QStringLiteral("tmrTimeout"), QStringLiteral("Timer"), tmrTimeout_);
    return dialog;
}

void frmAddFeed::OnLoad() {
    // Runs before the captions below are set, so the title chosen for the mode is the one written
    // last.
    Lang().ChangeLanguage(*this, modLanguages::CurrentLanguage());
    if (iDisplayMode != 0) {
        SetCaption(QStringLiteral("Edit Feed Details ..."));
        // An edit never moves the feed to another category.
        cmbCategories_->setEnabled(false);
    } else {
        SetCaption(QStringLiteral("Add New Feed ..."));
    }
    // The list must be filled before SelectCategory(), which can only pick an existing entry.
    platform::QtComboList list(cmbCategories_);
    mFeedsDB::LoadCategories(list);
    SelectCategory();
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
    SetExpanded(false);
}

void frmAddFeed::OnUnload() {
    // A check still waiting ends now and saves nothing; it touches no part of this window.
    if (stopper_) stopper_->Stop();
    // Clears the timeout state too, so that the next load does not start with the mark of an old
    // check.
    if (tmrTimeout_) tmrTimeout_->stop();
    TimedOut = false;
}

// Sizes the window for the phase: shows or hides the detail rows first, then takes the designed
// height or, if larger, what the layout needs. The height is fixed, while the width may grow.
void frmAddFeed::SetExpanded(bool expanded) {
    QWidget* window = Window();
    if (window == nullptr) return;
    details_->setVisible(expanded);
    // Recalculates the layout at once, so that the minimum size read below counts the rows just
    // shown or hidden.
    window->layout()->activate();
    // Height of title bar and borders, taken off the expanded height because setFixedHeight()
    // counts only the inside. With 30 pixels of frame at 96 dpi, 278 becomes 248.
    const int decoration = window->frameGeometry().height() - window->height();
    const int wanted =
        expanded ? Twips::ToPixelsY(kExpandedOuterHeight) - decoration : Twips::ToPixelsY(kCollapsedClientHeight);
    // Never shorter than the rows need (large fonts, translated captions).
    const int height = std::max(wanted, window->layout()->minimumSize().height());
    window->setFixedHeight(height);
    window->setMinimumWidth(std::max(Twips::ToPixelsX(kWidth), window->layout()->minimumSize().width()));
    // Keeps a width the user has enlarged and raises a smaller one to the minimum, 440 pixels at
    // 96 dpi unless the layout needs more.
    window->resize(std::max(window->width(), window->minimumWidth()), height);
}

void frmAddFeed::SelectCategory() {
    if (!cmbCategories_) return;
    for (int i = 0; i < cmbCategories_->count(); ++i) {
        // The comparison is exact, including case. Without a match the current selection stays as
        // it is.
        if (cmbCategories_->itemText(i) == sCategory) {
            cmbCategories_->setCurrentIndex(i);
            return;
        }
    }
}

void frmAddFeed::cmbCategories_KeyPress(int& keyAscii) {
    mUtil::ComboAutoComplete(cmbCategories_, keyAscii, false, false);
}

bool frmAddFeed::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && cmbCategories_ &&
        (watched == cmbCategories_ || watched == cmbCategories_->lineEdit())) {
        // The handler gets the key code by reference and sets it to 0 to consume the key. A code
        // that is 0 from the start means there is no character to handle, so the event passes on
        // as usual.
        int keyAscii = KeyAsciiOf(static_cast<QKeyEvent*>(event));
        if (keyAscii != 0) {
            cmbCategories_KeyPress(keyAscii);
            if (keyAscii == 0) return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void frmAddFeed::tmrTimeout_Timer() {
    if (tmrTimeout_) tmrTimeout_->stop();
    // Only leaves a mark; the feed check itself is not ended here.
    TimedOut = true;
}

void frmAddFeed::btnOK_Click() {
    // Clicks are ignored while a check waits. That also covers a window loaded anew during the
    // wait, whose button is enabled although the old check has not returned.
    if (!IsLoaded() || checking_) return;
    if (Phase() == kProceed) {
        ProceedClick();
    } else {
        SaveClick();
    }
}

void frmAddFeed::ProceedClick() {
    if (mUtil::IsEmpty(txtURL_->text())) {
        platform::MsgBox(QStringLiteral("Please specify Feed URL."), platform::vbExclamation | platform::vbOKOnly,
                         QStringLiteral("Feed URL?"));
        if (IsLoaded()) txtURL_->setFocus();
        return;
    }
    // Locks the fields for the wait, so the address on display stays the one being checked. The
    // window's close box still works, which is why the state is tested after the check.
    btnCancel_->setEnabled(false);
    txtURL_->setEnabled(false);
    btnOK_->setEnabled(false);
    btnOK_->setText(QStringLiteral("Validating..."));

    // Remembered because IsLoaded() alone is not enough: the form may have been closed and loaded
    // again during the wait, and the result must not reach the new window.
    const QWidget* window = Window();
    SetTypeOfFeed(CheckFeed(txtURL_->text()));
    // Closed while the check waited: the window is gone and nothing is saved.
    if (!IsLoaded() || Window() != window) return;

    btnCancel_->setEnabled(true);
    txtURL_->setEnabled(true);
    btnOK_->setEnabled(true);
    // A negative type means no usable feed. The phase stays "proceed", so the user can correct the
    // address and try again.
    if (TypeOfFeed() < 0) {
        txtURL_->selectAll();
        txtURL_->setFocus();
        btnOK_->setText(QStringLiteral("Proceed..."));
        return;
    }
    // The checked address can no longer be changed.
    txtURL_->setEnabled(false);
    btnOK_->setText(QStringLiteral("OK"));
    btnOK_->setProperty("Tag", kOk);
    SetExpanded(true);
    txtChannel_->setFocus();
    txtChannel_->selectAll();
}

// Returns the feed type, or a negative number when there is none or the check was abandoned. On
// success it also puts the feed's title into the channel field, if the feed has one.
int frmAddFeed::CheckFeed(const QString& sURL) {
    checking_ = true;
    TimedOut = false;
    const FeedCheckUrl::CheckResult result = FeedCheckUrl::CheckFeed(sURL, *tmrTimeout_, stopper_);
    checking_ = false;
    // Leaves before the title field is touched, since the window it belonged to may be gone.
    // checking_ is already cleared, so a later check can start.
    if (result.Abandoned) return -1;
    TimedOut = false;
    if (result.FeedType >= 0 && result.HasTitle) txtChannel_->setText(result.Title);
    return result.FeedType;
}

void frmAddFeed::SaveClick() {
    const QString category = cmbCategories_->currentText();
    // A feed filed under a nameless category could not be told apart in the tree.
    if (mUtil::IsEmpty(category)) {
        frmCategory::ShowCategoryNameMissing();
        if (IsLoaded()) cmbCategories_->setFocus();
        return;
    }
    // The category is added only when it does not exist yet, and before the feed that refers to
    // it.
    if (!mFeedsDB::CategoryExists(category) && !mFeedsDB::AddCategory(category)) {
        platform::MsgBox(QStringLiteral("Application failed to create specified Category. Please try some other "
                                        "Category name or choose from existing ones."),
                         platform::vbExclamation | platform::vbOKOnly, QStringLiteral("Failed to Create Category!"));
        return;
    }
    // The message box or the database call may have outlasted the window, and the fields are read
    // next.
    if (!IsLoaded()) return;
    FeedRecord feed;
    feed.Category = category;
    feed.FeedURL = txtURL_->text();
    feed.FeedType = static_cast<qint16>(TypeOfFeed());
    feed.FeedCaption = txtChannel_->text();
    // An edit keeps the ID of the feed, so the existing record is the one changed; a new feed gets
    // a fresh GUID.
    feed.FeedID = iDisplayMode != 0 ? sFeedID : mUtil::CreateGUID();
    const bool saved = iDisplayMode != 0 ? mFeedsDB::EditFeed(feed, false, QString()) : mFeedsDB::AddFeed(feed);
    // On failure the form stays open with the entries intact.
    if (!saved) return;

    frmOptionBar& pane = frmOptionBar::Default();
    // The tree is reloaded before the search, because a new feed has no node in it until then.
    pane.LoadCategories();
    if (pane.Tree()) pane.RevealNode(pane.Tree()->Find(feed.FeedID));
    // Comes last, after everything needed from the controls has been copied into the record.
    Unload();
}

void frmAddFeed::btnCancel_Click() { Unload(); }
