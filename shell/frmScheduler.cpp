/*
 * Builds the three-step scheduler dialog and carries its choices between the controls and the
 * settings held in mSettings. Loading registers the form with mSettings, which then fills the
 * check boxes and the interval through the Set methods, while the two feed lists are filled from
 * the Feeds Database and from ScheduleList. Each row carries key, tag and image as item data, so a
 * row can be copied from one list to the other and turned back into a feed record without asking
 * the database again. Edits stay in the controls until btnOK_Click has passed its checks,
 * overwrites the settings and saves them. Message boxes run while the dialog is open, so handlers
 * that go on after one test again whether the form is still loaded.
 */
#include "shell/frmScheduler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/Errors.h"
#include "core/platform/MsgBox.h"
#include "core/platform/TreeView.h"
#include "feeds/mFeedsDB.h"
#include "shell/ShellImages.h"
#include "shell/Twips.h"
#include "shell/modSkin.h"

using modLanguages::Lang;

namespace {

// Item data roles start above Qt::UserRole, so they cannot collide with the roles Qt uses for
// text, icon and tooltip. AddRow writes all three, and RowKey, RowTag and RowImage read them back.
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kTagRole = Qt::UserRole + 2;
constexpr int kImageRole = Qt::UserRole + 3;

// The designed client area, in twips.
constexpr double kClientWidth = 8400;
// Serves as a minimum height, so the lists may grow with the dialog but do not shrink below it.
constexpr double kListHeight = 2400;

// The interval entries are no control texts; they are translated as messages.
QString IntervalMessageKey(int position) { return QStringLiteral("MSG_SCHEDULEINTERVAL%1").arg(position); }

// Declared as not returning, because it ends in a throw; code after a call to it can rely on the
// value having been accepted.
[[noreturn]] void RefuseValue() { throw platform::VbError(380, QStringLiteral("Invalid property value")); }

// Turns a stored check box number into a bool: 0 gives false, 1 gives true, and anything else,
// such as 2 or -1, throws before the control is touched.
bool CheckValue(int value) {
    if (value != 0 && value != 1) RefuseValue();
    return value == 1;
}

// Records the nodes in the order the Feeds Database adds them: the order of the
// database, categories included, not the sorted order the tree shows.
class AddOrderTree : public platform::ITreeView {
public:
    // Keeps a reference and owns nothing: the wrapped tree must outlive this object.
    explicit AddOrderTree(platform::ITreeView& tree) : tree_(tree) {}
    // Handles stay usable as long as the wrapped tree keeps its nodes, so read them before that
    // tree is destroyed.
    const QList<platform::TreeNode>& Added() const { return added_; }

    void Clear() override {
        // Both are emptied together; handles left in the record would point to nodes that no
        // longer exist.
        tree_.Clear();
        added_.clear();
    }
    platform::TreeNode Add(const QString& parentKey, const QString& key, const QString& text, int image,
                           int selectedImage) override {
        // The wrapped tree does the work and decides where the node is shown; the record just
        // appends the handle, which is how the order of the calls survives sorting.
        const platform::TreeNode node = tree_.Add(parentKey, key, text, image, selectedImage);
        added_ << node;
        return node;
    }
    platform::TreeNode Find(const QString& key) const override { return tree_.Find(key); }
    void Remove(platform::TreeNode node) override {
        // The node's children go with it: none of their handles may stay behind.
        QList<platform::TreeNode> gone{node};
        // The list grows while it is walked, so children of children are collected too: a category
        // with two feeds takes it from one entry to three. This has to happen before the removal,
        // while the tree can still name the children.
        for (qsizetype i = 0; i < gone.size(); ++i) gone << tree_.Children(gone.at(i));
        for (const platform::TreeNode& n : gone) added_.removeAll(n);
        tree_.Remove(node);
    }
    // The members from here on forward unchanged. They neither create nor delete nodes, so the
    // record needs no update, even when sorting changes the order shown.
    int Count() const override { return tree_.Count(); }
    QList<platform::TreeNode> Children(platform::TreeNode parent) const override { return tree_.Children(parent); }
    platform::TreeNode Parent(platform::TreeNode node) const override { return tree_.Parent(node); }
    platform::TreeNode SelectedNode() const override { return tree_.SelectedNode(); }
    void SetSelectedNode(platform::TreeNode node) override { tree_.SetSelectedNode(node); }
    QString Key(platform::TreeNode node) const override { return tree_.Key(node); }
    void SetKey(platform::TreeNode node, const QString& key) override { tree_.SetKey(node, key); }
    QString Text(platform::TreeNode node) const override { return tree_.Text(node); }
    void SetText(platform::TreeNode node, const QString& text) override { tree_.SetText(node, text); }
    int Image(platform::TreeNode node) const override { return tree_.Image(node); }
    int SelectedImage(platform::TreeNode node) const override { return tree_.SelectedImage(node); }
    void SetSelectedImage(platform::TreeNode node, int image) override { tree_.SetSelectedImage(node, image); }
    QString Tag(platform::TreeNode node) const override { return tree_.Tag(node); }
    void SetTag(platform::TreeNode node, const QString& tag) override { tree_.SetTag(node, tag); }
    bool Sorted(platform::TreeNode node) const override { return tree_.Sorted(node); }
    void SetSorted(platform::TreeNode node, bool sorted) override { tree_.SetSorted(node, sorted); }
    bool Expanded(platform::TreeNode node) const override { return tree_.Expanded(node); }
    void SetExpanded(platform::TreeNode node, bool expanded) override { tree_.SetExpanded(node, expanded); }

private:
    platform::ITreeView& tree_;
    // Holds a handle for each node added and not removed since, in the order of the Add calls.
    QList<platform::TreeNode> added_;
};

// Both lists come from here, so they look and behave alike. Single selection matters to
// SelectedRow, which takes the first selected item as the one meant, and editing is off so that a
// double-click just adds or removes.
QTreeWidget* NewFeedList(QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(1);
    list->setHeaderLabels({QStringLiteral("Feed Source")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(16, 16));
    list->setTextElideMode(Qt::ElideRight);
    // The one column is as wide as the list.
    list->header()->setStretchLastSection(true);
    list->header()->setSectionsMovable(false);
    list->setMinimumHeight(Twips::ToPixelsY(kListHeight));
    return list;
}

// Gives null for a missing list, an empty list and a list without a selection, so the double-click
// handlers need one test for all three.
QTreeWidgetItem* SelectedRow(const QTreeWidget* list) {
    if (list == nullptr || list->topLevelItemCount() == 0) return nullptr;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

}  // namespace

frmScheduler& frmScheduler::Default() {
    // The static is a pointer, not the object, so no destructor of the form runs at program exit.
    static frmScheduler* const instance = new frmScheduler;
    return *instance;
}

frmScheduler::frmScheduler() : platform::Form(QStringLiteral("frmScheduler")) {}

// The accessors return what the QPointer members hold: null before CreateWindow has run, and null
// again once the widgets have been destroyed.
QCheckBox* frmScheduler::chkEnableScheduler() const { return chkEnableScheduler_; }
QCheckBox* frmScheduler::chkNotify() const { return chkNotify_; }
QCheckBox* frmScheduler::chkSound() const { return chkSound_; }
QComboBox* frmScheduler::cmbInterval() const { return cmbInterval_; }
QTreeWidget* frmScheduler::lstSources() const { return lstSources_; }
QTreeWidget* frmScheduler::lstSchedule() const { return lstSchedule_; }
QGroupBox* frmScheduler::fmScheduleOpt() const { return fmScheduleOpt_; }
QPushButton* frmScheduler::btnOK() const { return btnOK_; }
QPushButton* frmScheduler::btnCancel() const { return btnCancel_; }

const QStringList& frmScheduler::IntervalTexts() {
    // The position in this list is what gets stored as ScheduleInterval: "Every 30 Min" is 3 and
    // "Every 3 Hour" is 6. Reordering or inserting entries would change the meaning of settings
    // already saved.
    static const QStringList texts{
        QStringLiteral("Every 5 Min"),  QStringLiteral("Every 10 Min"), QStringLiteral("Every 15 Min"),
        QStringLiteral("Every 30 Min"), QStringLiteral("Every 45 Min"), QStringLiteral("Every 1 Hour"),
        QStringLiteral("Every 3 Hour"),
    };
    return texts;
}

// A null row is allowed in these three readers and gives an empty string, or 0 for the image.
QString frmScheduler::RowKey(const QTreeWidgetItem* row) { return row ? row->data(0, kKeyRole).toString() : QString(); }
QString frmScheduler::RowTag(const QTreeWidgetItem* row) { return row ? row->data(0, kTagRole).toString() : QString(); }
int frmScheduler::RowImage(const QTreeWidgetItem* row) { return row ? row->data(0, kImageRole).toInt() : 0; }

QGroupBox* frmScheduler::fmContainer(int index) const {
    // The array has two elements; any other index, negative ones included, gives null instead of
    // reading past it.
    return index == 0 || index == 1 ? fmContainer_[index] : nullptr;
}

// Creates the widgets, lays them out, connects them and registers them under their control names.
// No stored value is read here; OnLoad does that once the controls exist.
QWidget* frmScheduler::CreateWindow() {
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(QStringLiteral("Scheduler"));

    // Step 1.
    fmScheduleOpt_ = new QGroupBox(QStringLiteral("Step 1: Enable Scheduler ... "), dialog);
    chkEnableScheduler_ =
        new QCheckBox(QStringLiteral("Enable Scheduled Check of selected Feed Sources."), fmScheduleOpt_);
    auto* step1 = new QVBoxLayout(fmScheduleOpt_);
    step1->addWidget(chkEnableScheduler_);

    // Step 2: the feeds of the database and the scheduled ones.
    fmContainer_[0] = new QGroupBox(QStringLiteral("Step 2: Select Feed Sources ... "), dialog);
    lstSources_ = NewFeedList(fmContainer_[0]);
    lstSchedule_ = NewFeedList(fmContainer_[0]);
    lblInfo_[0] = new QLabel(QStringLiteral("Double-click to Add to list of Scheduled Sources."), fmContainer_[0]);
    lblInfo_[1] = new QLabel(QStringLiteral("Double-click to Remove from list of Scheduled Sources."), fmContainer_[0]);
    auto* step2 = new QGridLayout(fmContainer_[0]);
    step2->addWidget(lstSources_, 0, 0);
    step2->addWidget(lstSchedule_, 0, 1);
    step2->addWidget(lblInfo_[0], 1, 0, Qt::AlignTop);
    step2->addWidget(lblInfo_[1], 1, 1, Qt::AlignTop);
    step2->setColumnStretch(0, 1);
    step2->setColumnStretch(1, 1);

    // Step 3: interval and popup.
    fmContainer_[1] = new QGroupBox(QStringLiteral("Step 3: Configure Scheduler ... "), dialog);
    lblInfo_[2] = new QLabel(QStringLiteral("Schedule Interval:"), fmContainer_[1]);
    cmbInterval_ = new QComboBox(fmContainer_[1]);
    cmbInterval_->addItems(IntervalTexts());
    // Adding entries to an empty combo box selects the first one. Resetting to -1 keeps "nothing
    // chosen" distinct from "Every 5 Min", and btnOK_Click depends on that to ask for an interval.
    cmbInterval_->setCurrentIndex(-1);
    cmbInterval_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lblInfo_[2]->setBuddy(cmbInterval_);
    lblInfo_[3] = new QLabel(QStringLiteral("When New Items Found ... "), fmContainer_[1]);
    chkNotify_ = new QCheckBox(QStringLiteral("Show Notification Popup."), fmContainer_[1]);
    chkSound_ = new QCheckBox(QStringLiteral("Play Sound File."), fmContainer_[1]);
    auto* interval = new QHBoxLayout;
    interval->addWidget(lblInfo_[2]);
    interval->addWidget(cmbInterval_);
    interval->addStretch(1);
    auto* popup = new QHBoxLayout;
    popup->addWidget(chkNotify_);
    popup->addSpacing(Twips::ToPixelsX(240));
    popup->addWidget(chkSound_);
    popup->addStretch(1);
    auto* step3 = new QVBoxLayout(fmContainer_[1]);
    step3->addLayout(interval);
    step3->addSpacing(4);
    step3->addWidget(lblInfo_[3]);
    step3->addLayout(popup);

    // The steps after the first wait for it; the sound waits for the popup.
    fmContainer_[0]->setEnabled(false);
    fmContainer_[1]->setEnabled(false);
    chkSound_->setEnabled(false);

    btnOK_ = new QPushButton(QStringLiteral("OK"), dialog);
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), dialog);
    btnOK_->setDefault(true);
    auto* line = new QFrame(dialog);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(fmScheduleOpt_);
    layout->addWidget(fmContainer_[0], 1);
    layout->addWidget(fmContainer_[1]);
    layout->addWidget(line);
    layout->addLayout(buttons);
    dialog->setMinimumWidth(Twips::ToPixelsX(kClientWidth));

    // The toggled signal also fires when code changes the box, so a value set through
    // SetSchedulerEnabled or SetNotify reaches the same handlers as a click by the user.
    QObject::connect(chkEnableScheduler_, &QCheckBox::toggled, dialog, [this] { chkEnableScheduler_Click(); });
    QObject::connect(chkNotify_, &QCheckBox::toggled, dialog, [this] { chkNotify_Click(); });
    // The signal's item is ignored; the handlers work on the selected row, which also lets them be
    // called directly.
    QObject::connect(lstSources_, &QTreeWidget::itemDoubleClicked, dialog, [this] { lstSources_DblClick(); });
    QObject::connect(lstSchedule_, &QTreeWidget::itemDoubleClicked, dialog, [this] { lstSchedule_DblClick(); });
    QObject::connect(btnOK_, &QPushButton::clicked, dialog, [this] { btnOK_Click(); });
    QObject::connect(btnCancel_, &QPushButton::clicked, dialog, [this] { btnCancel_Click(); });
    // Escape closes the dialog as Cancel does; the next showing loads it afresh.
    QObject::connect(dialog, &QDialog::rejected, dialog, [this] { btnCancel_Click(); });

    // The registered names and kinds identify the controls to code that works on the form as a
    // whole. The trailing number tells members of one array apart: lblInfo runs from 0 to 3 and
    // fmContainer from 0 to 1.
    AddControl(QStringLiteral("fmScheduleOpt"), QStringLiteral("Frame"), fmScheduleOpt_);
    AddControl(QStringLiteral("chkEnableScheduler"), QStringLiteral("CheckBox"), chkEnableScheduler_);
    AddControl(QStringLiteral("fmContainer"), QStringLiteral("Frame"), fmContainer_[0], 0);
    AddControl(QStringLiteral("lstSources"), QStringLiteral("ListView"), lstSources_);
    AddControl(QStringLiteral("lstSchedule"), QStringLiteral("ListView"), lstSchedule_);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[0], 0);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[1], 1);
    AddControl(QStringLiteral("fmContainer"), QStringLiteral("Frame"), fmContainer_[1], 1);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[2], 2);
    AddControl(QStringLiteral("cmbInterval"), QStringLiteral("ComboBox"), cmbInterval_);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[3], 3);
    AddControl(QStringLiteral("chkNotify"), QStringLiteral("CheckBox"), chkNotify_);
    AddControl(QStringLiteral("chkSound"), QStringLiteral("CheckBox"), chkSound_);
    AddControl(QStringLiteral("Line1"), QStringLiteral("Line"), line);
    // Translated like command buttons, so that a translated dialog has no English buttons.
    AddControl(QStringLiteral("btnOK"), QStringLiteral("CommandButton"), btnOK_);
    AddControl(QStringLiteral("btnCancel"), QStringLiteral("CommandButton"), btnCancel_);
    return dialog;
}

void frmScheduler::OnLoad() {
    // The interval entries join the messages once, so that a language can translate them.
    for (int i = 0; i < IntervalTexts().size(); ++i) {
        // A message that already exists is left alone, so a translation is not overwritten by the
        // English text. Position 5, for example, uses the key MSG_SCHEDULEINTERVAL5 and falls back
        // to "Every 1 Hour".
        if (Lang().getMessages(IntervalMessageKey(i)).isEmpty()) {
            Lang().setMessage(IntervalMessageKey(i), IntervalTexts().at(i));
        }
    }
    Lang().ChangeLanguage(*this, modLanguages::CurrentLanguage());
    SetCaption(Lang().getMessages(QStringLiteral("CAPTION_") + Name().toUpper()));
    TranslateIntervals();
    // Must come before FillScheduleList: the settings loaded there reach the check boxes and the
    // interval through this registration. OnUnload takes it back.
    mSettings::SetSchedulerDialog(this);
    FillSourceList();
    FillScheduleList();
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
    // Translated texts may need more room than the current size. The window grows in either
    // direction where the hint is larger but never shrinks: 560 x 400 with a hint of 600 x 380
    // becomes 600 x 400.
    if (QWidget* w = Window()) w->resize(w->size().expandedTo(w->sizeHint()));
}

// Without this, mSettings would go on filling a dialog whose window is gone.
void frmScheduler::OnUnload() { mSettings::SetSchedulerDialog(nullptr); }

void frmScheduler::TranslateIntervals() {
    // Changes the texts in place instead of refilling the box, so the entries keep their positions
    // and a selected index stays valid. An entry without a message keeps its present text.
    for (int i = 0; i < cmbInterval_->count(); ++i) {
        const QString text = Lang().getMessages(IntervalMessageKey(i));
        if (!text.isEmpty()) cmbInterval_->setItemText(i, text);
    }
}

QTreeWidgetItem* frmScheduler::AddRow(QTreeWidget* list, const QString& key, const QString& text, int image,
                                      const QString& tag) {
    // Constructing the item with the list as parent appends it at the end and hands its ownership
    // to the list.
    auto* row = new QTreeWidgetItem(list);
    row->setText(0, text);
    row->setToolTip(0, tag);
    row->setIcon(0, ShellImages::TreeImage(image));
    row->setData(0, kKeyRole, key);
    row->setData(0, kTagRole, tag);
    // The number is kept beside the icon because the feed type is computed back from it on OK; an
    // icon could not give it.
    row->setData(0, kImageRole, image);
    return row;
}

// Lets the Feeds Database fill a tree that is never shown, then copies the feeds out of it. This
// reuses the category tree's own loading, so both views take their feeds from one source.
void frmScheduler::FillSourceList() {
    lstSources_->clear();
    // The feeds as the Feeds Database gives them to the category tree.
    QTreeWidget scratch;
    // The wrapper and its handles depend on this scratch widget, so everything wanted from it is
    // copied into rows before the function returns.
    platform::QtTreeView* adapter = platform::QtTreeView::Of(&scratch);
    AddOrderTree tree(*adapter);
    mFeedsDB::LoadCategories(tree);
    for (const platform::TreeNode& node : tree.Added()) {
        const QString key = tree.Key(node);
        // A key holding "-" marks a feed; the root and the categories are passed over.
        if (!key.contains(QLatin1Char('-'))) continue;
        AddRow(lstSources_, key, tree.Text(node), tree.Image(node), tree.Tag(node));
    }
}

void frmScheduler::FillScheduleList() {
    // Reloads the stored schedule, which fills ScheduleList as well as the controls. The form is
    // tested again afterwards, before the list is touched.
    mSettings::LoadSchedulerSettings(true, true);
    if (!IsLoaded()) return;
    lstSchedule_->clear();
    // Row keys are unique: a feed listed twice in a hand-edited file shows once, and OK
    // then stores it once.
    QSet<QString> keys;
    for (const FeedRecord& feed : mSettings::ScheduleList.Feeds()) {
        // Entries with an empty FeedID skip the duplicate test, since there is no id to compare,
        // and each gets its own row.
        if (!feed.FeedID.isEmpty()) {
            if (keys.contains(feed.FeedID)) {
                qInfo().noquote() << "The scheduled feed" << feed.FeedID
                                  << "is listed more than once; it is shown once";
                continue;
            }
            keys.insert(feed.FeedID);
        }
        // The tree image is the feed type plus the image base: with a base of 3, type 1 is stored
        // as image 4. btnOK_Click subtracts the same base.
        AddRow(lstSchedule_, feed.FeedID, feed.FeedCaption, feed.FeedType + mFeedsDB::kFeedImageBase, feed.FeedURL);
    }
}

void frmScheduler::SetSchedulerEnabled(int value) {
    // The value is checked just when the control exists; without a window the call does nothing,
    // even for a value that would otherwise be refused.
    if (chkEnableScheduler_) chkEnableScheduler_->setChecked(CheckValue(value));
}

void frmScheduler::SetIntervalIndex(int index) {
    if (!cmbInterval_) return;
    // With the seven entries, -1 to 6 is accepted, -1 meaning that no interval is chosen. Other
    // values throw, so a bad stored interval is not quietly turned into an empty selection.
    if (index < -1 || index >= cmbInterval_->count()) RefuseValue();
    cmbInterval_->setCurrentIndex(index);
}

void frmScheduler::SetNotify(int value) {
    if (chkNotify_) chkNotify_->setChecked(CheckValue(value));
}

void frmScheduler::SetSound(int value) {
    if (chkSound_) chkSound_->setChecked(CheckValue(value));
}

void frmScheduler::chkEnableScheduler_Click() {
    if (!IsLoaded()) return;
    const bool on = chkEnableScheduler_->isChecked();
    // Steps 2 and 3 are disabled as whole groups. Their contents stay as they are, so switching
    // the scheduler off and on again loses no rows or choices.
    fmContainer_[0]->setEnabled(on);
    fmContainer_[1]->setEnabled(on);
}

void frmScheduler::chkNotify_Click() {
    if (!IsLoaded()) return;
    // Disabling the sound box does not clear it, so its check mark is still stored on OK while the
    // popup is off.
    chkSound_->setEnabled(chkNotify_->isChecked());
}

void frmScheduler::lstSources_DblClick() {
    if (!IsLoaded()) return;
    const QTreeWidgetItem* source = SelectedRow(lstSources_);
    if (source == nullptr) return;
    const QString key = RowKey(source);
    // Compares by FeedID, not by caption, so two feeds with the same caption can both be
    // scheduled.
    for (int i = 0; i < lstSchedule_->topLevelItemCount(); ++i) {
        if (RowKey(lstSchedule_->topLevelItem(i)) == key) {
            platform::MsgBox(QStringLiteral("Selected Source is already added to the Schedule List."),
                             platform::vbExclamation, QStringLiteral("Source already in Schedule List!"));
            return;
        }
    }
    // Text, image and URL are copied into a new row; the source row stays where it is.
    AddRow(lstSchedule_, key, source->text(0), RowImage(source), RowTag(source));
}

void frmScheduler::lstSchedule_DblClick() {
    if (!IsLoaded()) return;
    QTreeWidgetItem* row = SelectedRow(lstSchedule_);
    if (row == nullptr) return;
    const QString prompt =
        QStringLiteral("Are you sure you want to Remove \"") + row->text(0) + QStringLiteral("\" from Schedule List?");
    const platform::MsgBoxResult answer = platform::MsgBox(prompt, platform::vbYesNo | platform::vbQuestion,
                                                           QStringLiteral("Remove from Schedule List?"));
    // The box waits for the user: the dialog may be gone when it returns.
    if (answer != platform::vbYes || !IsLoaded() || !lstSchedule_) return;
    // Deleting the item also takes it out of the list widget. The stored schedule is unchanged
    // until OK.
    delete row;
}

// Validates first and writes afterwards: each early return leaves the settings untouched and the
// dialog open. With the scheduler off the user just confirms, and neither feeds nor an interval
// are required.
void frmScheduler::btnOK_Click() {
    if (!IsLoaded()) return;
    if (!chkEnableScheduler_->isChecked()) {
        const platform::MsgBoxResult answer =
            platform::MsgBox(QStringLiteral("You've selected to Disable Scheduler. Continue?"),
                             platform::vbYesNo | platform::vbQuestion, QStringLiteral("Disable Scheduler?"));
        if (answer != platform::vbYes || !IsLoaded()) return;
    } else if (lstSchedule_->topLevelItemCount() == 0) {
        platform::MsgBox(
            QStringLiteral("You've enabled Scheduler, but no Feed Sources are configured for Scheduled check."),
            platform::vbExclamation, QStringLiteral("No Sources Selected!"));
        return;
    } else if (cmbInterval_->currentIndex() < 0) {
        platform::MsgBox(QStringLiteral("Please set Schedule Execution Interval."), platform::vbExclamation,
                         QStringLiteral("Execution Frequency?"));
        // The user may have closed the dialog while the box was up, so the focus is set only if it
        // is still loaded.
        if (IsLoaded()) cmbInterval_->setFocus();
        return;
    }

    // From here on the stored schedule is replaced as a whole; the rows in the right-hand list are
    // its complete new content.
    mSettings::ScheduleList.Clear();
    mSettings::SchedulerEnabled = chkEnableScheduler_->isChecked() ? 1 : 0;
    // Can be -1 when the scheduler is being switched off without an interval, a value
    // SetIntervalIndex accepts at the next loading.
    mSettings::ScheduleInterval = cmbInterval_->currentIndex();
    mSettings::ScheduleNotify = chkNotify_->isChecked() ? 1 : 0;
    mSettings::ScheduleSound = chkSound_->isChecked() ? 1 : 0;
    // The dialog offers no other sound: saving from it restores the delivered one.
    mSettings::ScheduleSoundFile = mSettings::DefaultSoundFile();
    for (int i = 0; i < lstSchedule_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lstSchedule_->topLevelItem(i);
        FeedRecord feed;
        feed.FeedID = RowKey(row);
        // Undoes the offset added when the row was made: image 4 with a base of 3 gives type 1
        // again.
        feed.FeedType = RowImage(row) - mFeedsDB::kFeedImageBase;
        feed.FeedURL = RowTag(row);
        feed.FeedCaption = row->text(0);
        mSettings::ScheduleList.Add(feed);
    }
    // Saved after the values and the feeds are complete, and before Unload, since the controls
    // were the source of them.
    mSettings::SaveSchedulerSettings(true);
    Unload();
}

// Nothing has to be undone, because edits live in the controls and rows alone until OK.
void frmScheduler::btnCancel_Click() { Unload(); }
