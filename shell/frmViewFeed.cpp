/*
 * Shows one feed in a tab of the main window, with its items in a list above and the selected
 * item's page below, and carries out the commands on that item. The engine holds the feed and
 * fills the list through ListPort; a click makes it read the item, which is then merged into the
 * template and given to the preview. Reading, message boxes and page making can let other events
 * run, even the closing of this window. Code that goes on after such a wait therefore tests a
 * QPointer to itself before it touches a member. Unloading cancels the engine, takes the tab out
 * and leaves the deletion to the event loop.
 */
#include "shell/frmViewFeed.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

#include "core/mUtil.h"
#include "core/modQuindle.h"
#include "core/platform/Events.h"
#include "core/platform/MsgBox.h"
#include "core/platform/SaveAs.h"
#include "feeds/AwayWork.h"
#include "feeds/FeedText.h"
#include "feeds/FeedViewEngine.h"
#include "feeds/mFeedsDB.h"
#include "shell/ItemListView.h"
#include "shell/PreviewBrowser.h"
#include "shell/ShellImages.h"
#include "shell/Twips.h"
#include "shell/frmMain.h"
#include "shell/mItemEmail.h"

namespace {

const QString kWindowName = QStringLiteral("frmViewFeed");
const QString kTemplate = QStringLiteral("view.tpl");
const QString kPreviewFile = QStringLiteral("~preview.tmp");
const QString kBlank = QStringLiteral("about:blank");

// Design height of the bar between list and preview, in twips.
constexpr double kSplitterHeight = 80;

void Exclamation(const QString& prompt, const QString& title) {
    platform::MsgBox(prompt, platform::vbExclamation | platform::vbOKOnly, title);
}

}  // namespace

// The engine's view of the list: the window's list while it exists, nothing afterwards.
class frmViewFeed::ListPort : public IItemList {
public:
    // The engine is constructed with this port before a window exists; until the list is attached
    // here, its calls are dropped and its queries get neutral answers.
    void Attach(ItemListView* view) { view_ = view; }
    void Clear() override {
        if (view_) view_->Clear();
    }
    void AddRow(const ItemRow& row) override {
        if (view_) view_->AddRow(row);
    }
    void InsertRow(int position, const ItemRow& row) override {
        if (view_) view_->InsertRow(position, row);
    }
    void InsertRows(int position, std::vector<ItemRow> rows) override {
        if (view_) view_->InsertRows(position, std::move(rows));
    }
    void UpdateRow(int index, const ItemRow& row) override {
        if (view_) view_->UpdateRow(index, row);
    }
    void RemoveRow(int index) override {
        if (view_) view_->RemoveRow(index);
    }
    // Zero without a list, so a loop over the rows does not run at all.
    int RowCount() const override { return view_ ? view_->RowCount() : 0; }
    ItemRow Row(int index) const override { return view_ ? view_->Row(index) : ItemRow{}; }
    void EnsureVisible(int index) override {
        if (view_) view_->EnsureVisible(index);
    }
    void SetSorted(bool on) override {
        if (view_) view_->SetSorted(on);
    }
    bool Sorted() const override { return view_ && view_->Sorted(); }
    void SetSortKey(int column) override {
        if (view_) view_->SetSortKey(column);
    }
    int SortKey() const override { return view_ ? view_->SortKey() : kColumnTitle; }
    void SetSortOrder(Qt::SortOrder order) override {
        if (view_) view_->SetSortOrder(order);
    }
    Qt::SortOrder SortOrder() const override { return view_ ? view_->SortOrder() : Qt::AscendingOrder; }

private:
    // Clears itself when the list is deleted with its window, so no detaching call is needed.
    QPointer<ItemListView> view_;
};

// ---------------------------------------------------------------------------------------
// Instances

frmViewFeed::frmViewFeed()
    : platform::Form(kWindowName),
      list_(std::make_unique<ListPort>()),
      engine_(std::make_unique<FeedViewEngine>(*list_, static_cast<ICaptionSink&>(*this), reporter_)) {}

frmViewFeed::~frmViewFeed() {
    // The engine goes first: a wait in progress ends without touching the window.
    engine_.reset();
}

// Gives the loaded feed windows in the order of Form::Loaded(). The pointers are not owned and can
// dangle once events have run, so they are for immediate use.
QList<frmViewFeed*> frmViewFeed::OpenWindows() {
    QList<frmViewFeed*> windows;
    for (platform::Form* form : platform::Form::Loaded()) {
        if (form->Name() != kWindowName || !form->IsLoaded()) continue;
        if (auto* feed = dynamic_cast<frmViewFeed*>(form)) windows.append(feed);
    }
    return windows;
}

// Accepts either the tab's sub window or the client widget inside it. The pointer is compared and
// not followed; null and unrelated windows give null.
frmViewFeed* frmViewFeed::FromWindow(const QWidget* window) {
    if (window == nullptr) return nullptr;
    for (frmViewFeed* feed : OpenWindows()) {
        if (feed->Window() == window || feed->Client() == window) return feed;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Public members

QString frmViewFeed::FeedData() const { return engine_->FeedData(); }
void frmViewFeed::SetFeedData(const QString& sFeedData) { engine_->SetFeedData(sFeedData); }
bool frmViewFeed::StillExecuting() const { return engine_->StillExecuting(); }
QString frmViewFeed::FeedID() const { return engine_->FeedID(); }
void frmViewFeed::SetFeedID(const QString& sFeedID) { engine_->SetFeedID(sFeedID); }
QString frmViewFeed::FeedURL() const { return engine_->FeedURL(); }
void frmViewFeed::SetFeedURL(const QString& sFeedURL) { engine_->SetFeedURL(sFeedURL); }
int frmViewFeed::FeedType() const { return engine_->FeedType(); }
// The engine keeps the type even when there is no window yet; CreateWindow then picks the icon
// from it in the same way.
void frmViewFeed::SetFeedType(int iFeedType) {
    engine_->SetFeedType(iFeedType);
    // The tab shows the feed's kind with the tree's picture of it.
    if (QWidget* w = Window()) w->setWindowIcon(ShellImages::TreeImage(iFeedType + mFeedsDB::kFeedImageBase));
}
bool frmViewFeed::CheckForNewItems() const { return engine_->CheckForNewItems(); }
void frmViewFeed::SetCheckForNewItems(bool bCheckForNewItems) { engine_->SetCheckForNewItems(bCheckForNewItems); }
QString frmViewFeed::FeedCaption() const { return engine_->FeedCaption(); }
void frmViewFeed::SetFeedCaption(const QString& sFeedCaption) { engine_->SetFeedCaption(sFeedCaption); }
const FeedItemRecord& frmViewFeed::CurrentItem() const { return engine_->CurrentItem(); }

void frmViewFeed::LoadFeedData(bool bLoadInbox) {
    // Nothing of this object may be touched afterwards: the window can close meanwhile.
    engine_->LoadFeedData(bLoadInbox);
}

QMdiSubWindow* frmViewFeed::SubWindow() const { return qobject_cast<QMdiSubWindow*>(Window()); }
ItemListView* frmViewFeed::lstItems() const { return lstItems_; }
PreviewBrowser* frmViewFeed::ucPreview() const { return ucPreview_; }
QFrame* frmViewFeed::picSplitter() const { return picSplitter_; }
QWidget* frmViewFeed::Client() const { return client_; }

// ---------------------------------------------------------------------------------------
// The window

QWidget* frmViewFeed::CreateWindow() {
    auto* sub = new QMdiSubWindow;
    sub->setObjectName(kWindowName);
    // Closing runs the window's unload, which lets it go.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setWindowIcon(ShellImages::TreeImage(FeedType() + mFeedsDB::kFeedImageBase));

    client_ = new QWidget;
    client_->setObjectName(QStringLiteral("frmViewFeedClient"));
    sub->setWidget(client_);

    lstItems_ = new ItemListView(client_);
    lstItems_->setObjectName(QStringLiteral("lstItems"));
    // From here on the engine's rows reach a visible list.
    list_->Attach(lstItems_);

    picSplitter_ = new QFrame(client_);
    picSplitter_->setObjectName(QStringLiteral("picSplitter"));
    picSplitter_->setFrameShape(QFrame::NoFrame);
    picSplitter_->setCursor(Qt::SplitVCursor);
    picSplitter_->setAutoFillBackground(true);
    picSplitter_->setBackgroundRole(QPalette::Window);

    ucPreview_ = new PreviewBrowser(client_);
    ucPreview_->setObjectName(QStringLiteral("ucPreview"));

    // Plain addresses for eventFilter, which must recognise these objects even while they are
    // being destroyed.
    clientObject_ = client_;
    splitterObject_ = picSplitter_;
    // The client's resize events drive the layout and the bar's mouse events drive the dragging;
    // both arrive in eventFilter.
    client_->installEventFilter(this);
    picSplitter_->installEventFilter(this);

    // The click is handled from the event loop, not inside the list's own mouse handling:
    // what it shows (boxes included) then cannot disturb the list.
    connect(
        lstItems_, &ItemListView::itemClicked, this, [this] { lstItems_ItemClick(); }, Qt::QueuedConnection);
    connect(lstItems_, &ItemListView::mouseReleased, this,
            [this](int button, const QPoint& position) { lstItems_MouseUp(button, position); });
    connect(lstItems_, &ItemListView::columnClicked, this, [this](int column) { lstItems_ColumnClick(column); });
    connect(ucPreview_, &PreviewBrowser::navigateComplete, this, [this] { ucPreview_NavigateComplete2(); });
    connect(ucPreview_, &PreviewBrowser::keyPressed, this, [this] { oItemContent_onkeydown(); });

    AddControl(QStringLiteral("lstItems"), QStringLiteral("ListView"), lstItems_);
    AddControl(QStringLiteral("picSplitter"), QStringLiteral("PictureBox"), picSplitter_);
    AddControl(QStringLiteral("ucPreview"), QStringLiteral("WebBrowser"), ucPreview_);

    // A window that goes with the main window, without its own unload, lets go as well.
    connect(sub, &QObject::destroyed, this, [this] {
        // This can follow an unload that has already asked for the deletion; a repeated
        // deleteLater is harmless.
        engine_->Cancel();
        deleteLater();
    });

    frmMain::Default().AddTabWindow(sub);
    return sub;
}

void frmViewFeed::OnLoad() {
    Form::SetCaption(FeedCaption());
    ucPreview_->Navigate(kBlank);
    engine_->StartLoadDelay();
}

void frmViewFeed::OnUnload() {
    // Cancelled before anything else: a ReadSelectedItem still waiting further up the call stack
    // finds IsCancelled set and stops, although this object is not deleted yet.
    engine_->Cancel();
    // The tab goes at once; the window itself is deleted once this event is over.
    if (QMdiSubWindow* sub = SubWindow()) {
        if (QMdiArea* area = sub->mdiArea()) {
            // The work area shows a window that it activates maximised only while the
            // window it takes over from is shown maximised: the neighbouring tab takes
            // over before this one goes, or every other window would be left at its
            // smallest size.
            const QList<QMdiSubWindow*> tabs = area->subWindowList(QMdiArea::CreationOrder);
            const qsizetype index = tabs.indexOf(sub);
            if (area->currentSubWindow() == sub && tabs.size() > 1) {
                // The next tab takes over, or the previous one when the last closes: of three
                // tabs, closing 0 activates 1, and closing 2 activates 1 as well. With more than
                // one tab the index stays in range.
                area->setActiveSubWindow(tabs.at(index + 1 < tabs.size() ? index + 1 : index - 1));
            }
            // This takes the window out of the area without deleting it.
            area->removeSubWindow(sub);
        }
    }
    // Deferred, since a handler of this object may still be running. Until the event loop gets to
    // it, QPointers to this object stay set, so a set pointer does not prove that the window is
    // still loaded.
    deleteLater();
}

bool frmViewFeed::eventFilter(QObject* watched, QEvent* event) {
    // Compared as objects only: a widget being destroyed still sends events here.
    if (watched == clientObject_ && event->type() == QEvent::Resize) {
        // Not consumed: control falls through to the base call, so the client still gets its
        // resize event.
        Form_Resize();
    } else if (watched == splitterObject_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // The positions are relative to the bar itself, not to the client, which
            // picSplitter_MouseMove relies on. The bar's mouse events are consumed here.
            picSplitter_MouseDown(static_cast<QMouseEvent*>(event)->button(),
                                  static_cast<QMouseEvent*>(event)->position().toPoint().y());
            return true;
        case QEvent::MouseMove:
            picSplitter_MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint().y());
            return true;
        case QEvent::MouseButtonRelease: picSplitter_MouseUp(static_cast<QMouseEvent*>(event)->button()); return true;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Caption

void frmViewFeed::SetCaption(const QString& caption) { Form::SetCaption(caption); }

void frmViewFeed::RefreshTabStrip() {
    frmMain& main = frmMain::Default();
    if (main.IsLoaded()) main.oTabs_Refresh();
}

// Pending clicks, resizes and closes are handled inside this call, so a caller has to check
// afterwards that the window still exists.
void frmViewFeed::PumpMessages() { platform::DoEvents(); }

// ---------------------------------------------------------------------------------------
// Layout

void frmViewFeed::Form_Resize() {
    QMdiSubWindow* sub = SubWindow();
    // A minimised window keeps its layout, because its size then says nothing about the space the
    // list and preview will have.
    if (!client_ || !lstItems_ || !picSplitter_ || !ucPreview_ || (sub && sub->isMinimized())) return;
    const int width = client_->width();
    const int height = client_->height();
    // Each pass through here halves the client again, so a bar position set by dragging lasts
    // until the next resize.
    lstItems_->setGeometry(0, 0, width, height / 2);
    // "Title" takes 70 % of what the list shows, "Published On" the rest.
    const QScrollBar* bar = lstItems_->verticalScrollBar();
    // Frame and visible scroll bar are taken off first. With a width of 500, a frame of 1 and a
    // bar of 17, 481 remain: 336 for the title and 145 for the date. The second width is a
    // subtraction, so rounding leaves no gap.
    const int shown = width - 2 * lstItems_->frameWidth() - (bar->isVisible() ? bar->width() : 0);
    lstItems_->header()->resizeSection(kColumnTitle, shown * 7 / 10);
    lstItems_->header()->resizeSection(kColumnPublishedOn, shown - shown * 7 / 10);
    // At least one pixel high, so there is something left to grab.
    picSplitter_->setGeometry(0, lstItems_->height(), width, std::max(1, Twips::ToPixelsY(kSplitterHeight)));
    if (height > 0) PlacePreview();
}

void frmViewFeed::PlacePreview() {
    // The preview takes what lies below the bar: in a client 400 high with the list at 200 and a
    // bar of 5, it starts at 205 and gets 195. Too little room gives a height of 0, not a negative
    // one.
    const int top = picSplitter_->y() + picSplitter_->height();
    ucPreview_->setGeometry(0, top, client_->width(), std::max(0, client_->height() - top));
}

void frmViewFeed::picSplitter_MouseDown(int button, int y) {
    if (button != Qt::LeftButton) return;
    splitterDrag_ = true;
    // Each drag holds the bar where it was taken, so the bar follows the pointer.
    splitterGrab_ = y;
}

// Releasing another button does not end a drag that the left button holds.
void frmViewFeed::picSplitter_MouseUp(int button) {
    if (button == Qt::LeftButton) splitterDrag_ = false;
}

void frmViewFeed::picSplitter_MouseMove(int y) {
    if (!splitterDrag_ || !client_) return;
    // The bar moves along with the pointer, so y returns to the grab point after a move and d is
    // the step since then. Grabbed at 2 with the pointer now at 7, d is -5: the bar goes down by 5
    // and the list grows by 5.
    const int d = splitterGrab_ - y;
    const int top = picSplitter_->y() - d;
    // The bar's top has to stay between 20 and 80 % of the client height, both ends included.
    // Multiplying instead of dividing avoids rounding: with a height of 500, a top of 99 gives 495
    // and is refused, while 100 to 400 pass.
    const int height = client_->height();
    // Out of bounds, this move is ignored (the bar stays where it is).
    if (top * 5 < height || top * 5 > height * 4) return;
    picSplitter_->move(0, top);
    // The list changes by the same step as the bar, which keeps the two touching; the preview is
    // then fitted to the new position.
    lstItems_->resize(lstItems_->width(), lstItems_->height() - d);
    PlacePreview();
}

// ---------------------------------------------------------------------------------------
// The list

void frmViewFeed::lstItems_ColumnClick(int column) {
    // Sorting is off while key and order change and comes back on at the end, when both have their
    // new values.
    lstItems_->SetSorted(false);
    if (column == kColumnTitle) {
        lstItems_->SetSortKey(kColumnTitle);
    } else if (column == kColumnPublishedOn) {
        // The shown date does not sort; its hidden key does.
        lstItems_->SetSortKey(kColumnDateSort);
    }
    // The direction flips on each click, also when the column changes: a list in ascending order
    // by title turns to descending order by date on the first click on the date column.
    lstItems_->SetSortOrder(lstItems_->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    lstItems_->SetSorted(true);
}

// Returns -1 without a list, without rows or without a selection. The optional row is filled only
// when the index is valid, so a caller must test the result before using it.
int frmViewFeed::SelectedRow(ItemRow* row) const {
    if (!lstItems_ || lstItems_->RowCount() == 0) return -1;
    const int index = lstItems_->SelectedRow();
    if (index >= 0 && row != nullptr) *row = lstItems_->Row(index);
    return index;
}

void frmViewFeed::lstItems_ItemClick() {
    // The click arrives through the event queue, so the selection may have gone since.
    if (SelectedRow() < 0) return;
    if (QAction* send = frmMain::Default().MenuItem(QStringLiteral("mnuToolsSendByEmail"))) send->setEnabled(true);
    ShowItemPreview();
}

void frmViewFeed::lstItems_MouseUp(int button, const QPoint& position) {
    if (button != Qt::RightButton || SelectedRow() < 0) return;
    frmMain& main = frmMain::Default();
    QMenu* menu = main.Menu(QStringLiteral("mnuFeedItem"));
    if (menu == nullptr) return;
    menu->setDefaultAction(main.MenuItem(QStringLiteral("mnuFeedItemShow")));
    // popup() returns at once and does not wait for a choice, so nothing placed after it could
    // count on the menu being closed.
    menu->popup(lstItems_->viewport()->mapToGlobal(position));
}

bool frmViewFeed::ReadSelectedItem(bool bMarkRead, int& index) {
    ItemRow row;
    // Has the engine read the selected row's item, which CurrentItem() then returns, and reports
    // the row's place in index. The index may be used only when the result is true; false means no
    // selection, a closed window, an item not found or a row that has gone.
    index = SelectedRow(&row);
    if (index < 0) return false;
    const QPointer<frmViewFeed> self(this);
    // Marking is asked for only while the row is bold, as a row already shown as read needs none.
    const bool found = engine_->ItemAction(row.Tag, QStringLiteral("getinfo"), bMarkRead && row.Bold);
    // The window may have closed while a large item was read.
    if (!self || engine_->IsCancelled()) return false;
    if (!found) {
        Exclamation(QStringLiteral("Application failed to access details for selected Feed Item. Either item is "
                                   "deleted or Feed Data file is not accessible to application."),
                    QStringLiteral("Failed to locate item in Feed Data File!"));
        return false;
    }
    // Rows may have come or gone while a large item was read: the row is the item's.
    if (index >= lstItems_->RowCount() || lstItems_->Row(index).Tag != row.Tag) {
        // The tag identifies the item, the position does not: if a row was inserted above while
        // the item was read, the one at 3 is found again at 4. Without a match the index stays -1
        // and the result is false.
        index = -1;
        for (int i = 0; i < lstItems_->RowCount() && index < 0; ++i) {
            if (lstItems_->Row(i).Tag == row.Tag) index = i;
        }
    }
    return index >= 0;
}

FeedItemRecord frmViewFeed::CurrentItemAbsolute() const {
    // Works on a copy, so the engine's record keeps the links as the feed gave them.
    FeedItemRecord item = CurrentItem();
    item.Link = FeedText::AbsoluteLink(item.Link, FeedURL());
    // An empty Media must stay empty, because callers test it to choose between Media and Link.
    if (!mUtil::IsEmpty(item.Media)) item.Media = FeedText::AbsoluteLink(item.Media, FeedURL());
    return item;
}

void frmViewFeed::MarkRowRead(int index) {
    // This changes the list's row only; the engine was asked to mark the item itself in
    // ReadSelectedItem. The row is a copy and has to be written back.
    ItemRow row = lstItems_->Row(index);
    row.Bold = false;
    row.Icon = kIconRead;
    lstItems_->UpdateRow(index, row);
}

// ---------------------------------------------------------------------------------------
// The preview

QString frmViewFeed::MergeTemplate(const QString& tpl, const FeedItemRecord& item) {
    // Each step in one pass over the page: a description may be megabytes long.
    using FeedText::ReplaceAll;
    // Works on its arguments alone and touches no window, which lets ShowSelectedItem run it on
    // another thread.
    QString page = tpl;
    ReplaceAll(page, QStringLiteral("[[title]]"), item.Title);
    ReplaceAll(page, QStringLiteral("[[link]]"), mUtil::IsEmpty(item.Media) ? item.Link : item.Media);
    ReplaceAll(page, QStringLiteral("[[app]]"), modQuindle::GenericTitle());
    ReplaceAll(page, QStringLiteral("[[desc]]"), FeedText::CrLfLines(item.Description));
    // The stored parts are joined as they are: 5, Mar and 2024 become "5 Mar 2024".
    ReplaceAll(page, QStringLiteral("[[date]]"),
               item.Day + QLatin1Char(' ') + item.Month + QLatin1Char(' ') + item.Year);
    ReplaceAll(page, QStringLiteral("[[time]]"), item.Time);
    return page;
}

void frmViewFeed::ShowItemPreview() {
    // A click can arrive while an earlier preview pumps events. If B is clicked while A is being
    // made, this nested call only sets the flag; the outer one drops A's page and goes round again
    // for B. Several clicks collapse into one more round, since the selection is read afresh.
    if (previewing_) {
        // A large item is being shown: the row selected now is shown once it is done.
        previewAgain_ = true;
        return;
    }
    const QPointer<frmViewFeed> self(this);
    previewing_ = true;
    do {
        previewAgain_ = false;
        ShowSelectedItem();
    } while (self && previewAgain_ && SelectedRow() >= 0);
    if (self) previewing_ = previewAgain_ = false;
}

void frmViewFeed::ShowSelectedItem() {
    const QPointer<frmViewFeed> self(this);
    // The template is looked up and read for each preview, so a replaced file takes effect with
    // the next item shown.
    const QString templatePath = mUtil::ProgramFile(kTemplate);
    if (!mUtil::FileExists(templatePath)) {
        Exclamation(QStringLiteral("Required Preview object file is missing or hidden. Please reinstall application "
                                   "to resolve this issue."),
                    QStringLiteral("Error!"));
        return;
    }
    const QString tpl = mUtil::ReadTextFile(templatePath);
    if (!self) return;
    if (mUtil::IsEmpty(tpl)) {
        Exclamation(QStringLiteral("Invalid Item Preview object data. Either file is damaged or replaced by another "
                                   "file. Please reinstall the Application to resolve this issue."),
                    QStringLiteral("Invalid Preview data object!"));
        return;
    }
    int index = -1;
    if (!ReadSelectedItem(true, index)) return;
    MarkRowRead(index);
    // A newer selection is waiting, so making this page would be wasted; the item already counts
    // as read.
    if (previewAgain_) return;

    // The page of a large item is made and written away from the window's thread, which
    // answers meanwhile; it is shown as made, not read back from its file.
    const FeedItemRecord item = CurrentItemAbsolute();
    const QString file = mUtil::ProgramFile(kPreviewFile);
    const bool large = item.Description.size() > AwayWork::kLargeBytes;
    struct Page {
        QString html;
        mUtil::TextFileWrite write;
    };
    const Page page = AwayWork::Run(
        [tpl, item, file] {
            // Template, item and path are captured by value, so this work needs nothing from the
            // window and can outlive it. The write is quiet because a box belongs on the window's
            // thread; TellTextFileWrite reports the outcome there afterwards.
            Page made;
            made.html = MergeTemplate(tpl, item);
            made.write = mUtil::WriteTextFileQuietly(file, made.html);
            return made;
        },
        [this, self] {
            // Keeps the program answering during the wait; false tells the runner that the window
            // has gone.
            PumpMessages();
            return !self.isNull();
        },
        large);
    if (!self || previewAgain_) return;
    // Address and template are set before the page is loaded, so that they belong to the item
    // about to be shown.
    ucPreview_->SetBaseAddress(item.Link);
    ucPreview_->SetTemplate(tpl);
    const bool written = mUtil::TellTextFileWrite(page.write);
    if (!self) return;
    // A small page is opened from its file. A large one goes to the browser from memory even when
    // the file was written.
    if (written && !large) {
        ucPreview_->Navigate(file);
    } else {
        // The program folder took no file (its box said so): the page is shown all the same.
        ucPreview_->ShowDocument(page.html);
    }
}

void frmViewFeed::ucPreview_NavigateComplete2() {
    // The page is read: its file has done its work.
    const QString file = mUtil::ProgramFile(kPreviewFile);
    // This runs after other navigations too, the blank page among them, when there may be no file
    // to remove.
    if (QFile::exists(file)) QFile::remove(file);
    // Focus goes back to the list, so the keyboard goes on working there after a preview.
    if (lstItems_) lstItems_->setFocus();
}

void frmViewFeed::oItemContent_onkeydown() {
    if (lstItems_) lstItems_->setFocus();
}

// ---------------------------------------------------------------------------------------
// Item commands

void frmViewFeed::HandlePopupMenu(const QString& sAction) {
    // An action that matches none of the names below does nothing.
    if (!IsLoaded()) return;
    const QPointer<frmViewFeed> self(this);
    if (sAction == QLatin1String("show")) {
        if (SelectedRow() >= 0) ShowItemPreview();
    } else if (sAction == QLatin1String("online")) {
        ViewOnline();
    } else if (sAction == QLatin1String("del")) {
        ItemRow row;
        const int index = SelectedRow(&row);
        if (index < 0) return;
        const bool deleted = engine_->ItemAction(row.Tag, QStringLiteral("del"), true);
        // The window is tested before the result; when the deletion did not succeed, the row
        // stays.
        if (!self || !deleted) return;
        lstItems_->RemoveRow(index);
        // Nothing stays selected that the blank preview does not show.
        lstItems_->ClearSelection();
        ucPreview_->Navigate(kBlank);
    } else if (sAction == QLatin1String("txt")) {
        ExportPreview(false);
    } else if (sAction == QLatin1String("html")) {
        ExportPreview(true);
    } else if (sAction == QLatin1String("email")) {
        // The item offered is the selected one, whatever was shown last.
        int index = -1;
        // False leaves the item's read state alone: mailing an item does not count as reading it.
        if (!ReadSelectedItem(false, index)) return;
        mItemEmail::EmailItem(FeedCaption(), CurrentItemAbsolute());
    }
}

void frmViewFeed::ViewOnline() {
    if (SelectedRow() < 0) return;
    int index = -1;
    // Opening online counts as reading, just like the preview, so the item is marked before its
    // address is looked at.
    if (!ReadSelectedItem(true, index)) return;
    MarkRowRead(index);
    const FeedItemRecord item = CurrentItemAbsolute();
    // Media, when present, wins over Link, as in the preview page. Surrounding blanks are cut off
    // before the text is taken as a URL.
    const QString address = (mUtil::IsEmpty(item.Media) ? item.Link : item.Media).trimmed();
    // Only a web address leaves the program; a feed cannot make it open anything else.
    if (!PreviewBrowser::IsFetchableImage(QUrl(address))) {
        Exclamation(QStringLiteral("This item has no web address that can be opened."),
                    QStringLiteral("Cannot View Online!"));
        return;
    }
    mUtil::OpenURL(address, frmMain::Default().Window());
}

void frmViewFeed::ExportPreview(bool html) {
    const QPointer<frmViewFeed> self(this);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder steps in when the documents folder is unknown or does not exist.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    const QString file = platform::AskSaveFileName(
        {QStringLiteral("Save As ..."),
         html ? QStringLiteral("HTML Files (*.htm *.html)") : QStringLiteral("Text Files (*.txt)"),
         html ? QStringLiteral("html") : QStringLiteral("txt"), folder, frmMain::Default().Window()});
    // The window may have closed while the file dialog was open; an empty name means that no file
    // was chosen.
    if (!self || mUtil::IsEmpty(file)) return;
    // What is saved is the page the preview holds at this moment, as markup or plain text, and not
    // a fresh reading of the selected item.
    mUtil::WriteTextFile(file, html ? ucPreview_->BodyInnerHtml() : ucPreview_->BodyText());
}
