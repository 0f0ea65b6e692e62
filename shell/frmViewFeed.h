#pragma once
// A feed window: one subscribed feed read in a tab of the main window. The item list
// lstItems (title, publication date, read state) above a movable bar picSplitter and
// the preview ucPreview of the selected item, made from the template "view.tpl".
//
// The window owns one FeedViewEngine, which lists the stored items, fetches the feed and
// stores its new items; the window gives it its list, its caption (and the main window's
// tab strip) and a reporter that shows boxes. The feed's properties are the engine's.
// Every feed window is its own instance, created by mFeedWindows::OpenFeed and deleted
// after it closes. Its texts are fixed English: the window is never translated.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "core/SharedTypes.h"
#include "core/platform/Form.h"
#include "feeds/CaptionSink.h"
#include "feeds/FeedReporter.h"
#include "feeds/ItemList.h"

class FeedViewEngine;
class ItemListView;
class PreviewBrowser;
class QFrame;
class QMdiSubWindow;
class QWidget;

class frmViewFeed : public QObject, public platform::Form, private ICaptionSink {
    Q_OBJECT
public:
    frmViewFeed();
    ~frmViewFeed() override;

    // The open feed window whose window (its tab's child window) is this one, or nullptr.
    static frmViewFeed* FromWindow(const QWidget* window);
    // The loaded feed windows, in load order.
    static QList<frmViewFeed*> OpenWindows();

    // ---- Public members ----
    QString FeedData() const;
    void SetFeedData(const QString& sFeedData);
    bool StillExecuting() const;
    QString FeedID() const;
    void SetFeedID(const QString& sFeedID);
    QString FeedURL() const;
    void SetFeedURL(const QString& sFeedURL);
    int FeedType() const;
    void SetFeedType(int iFeedType);
    bool CheckForNewItems() const;
    void SetCheckForNewItems(bool bCheckForNewItems);
    QString FeedCaption() const;
    void SetFeedCaption(const QString& sFeedCaption);
    // The item commands: "show", "online", "del", "txt", "html", "email"; any other word
    // does nothing.
    void HandlePopupMenu(const QString& sAction);
    // Lists the stored items (bLoadInbox), then checks the feed when CheckForNewItems is
    // set. The window may have closed when this returns.
    void LoadFeedData(bool bLoadInbox);

    // ---- Parts that the main window and tests reach ----
    FeedViewEngine& Engine() const { return *engine_; }
    const FeedItemRecord& CurrentItem() const;
    QMdiSubWindow* SubWindow() const;
    ItemListView* lstItems() const;
    PreviewBrowser* ucPreview() const;
    QFrame* picSplitter() const;
    // The window's inner area, which holds the list, the bar and the preview.
    QWidget* Client() const;

    // ---- Handlers ----
    void Form_Resize();
    void lstItems_ColumnClick(int column);
    void lstItems_ItemClick();
    void lstItems_MouseUp(int button, const QPoint& position);
    // y: the pointer's position within the bar, in pixels.
    void picSplitter_MouseDown(int button, int y);
    void picSplitter_MouseMove(int y);
    void picSplitter_MouseUp(int button);
    // The preview of the selected row. The window answers while the page of a large item
    // is made; a row chosen meanwhile is shown once it is done.
    void ShowItemPreview();

    // The preview page made from a template for an item: the six placeholders replaced in
    // their order, each working on the result of the one before.
    static QString MergeTemplate(const QString& tpl, const FeedItemRecord& item);

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    void OnUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ICaptionSink
    void SetCaption(const QString& caption) override;
    void RefreshTabStrip() override;
    void PumpMessages() override;

    class ListPort;

    // The selected row and its contents; -1 when nothing is selected.
    int SelectedRow(ItemRow* row = nullptr) const;
    // Fills CurrentItem from the selected row's item (marking it read when bMarkRead and
    // the row is unread); false after the failure was told, or when the window closed
    // meanwhile. index: the item's row afterwards.
    bool ReadSelectedItem(bool bMarkRead, int& index);
    // One preview of the selected row (ShowItemPreview runs it again for a row chosen
    // while it made a large page).
    void ShowSelectedItem();
    // CurrentItem with its link and media address made absolute against the feed's
    // address (items stored long ago may hold relative ones): what is shown, opened and
    // mailed.
    FeedItemRecord CurrentItemAbsolute() const;
    void MarkRowRead(int index);
    void ucPreview_NavigateComplete2();
    void oItemContent_onkeydown();
    void ExportPreview(bool html);
    void ViewOnline();
    // Places the preview below the bar, over the rest of the inner height.
    void PlacePreview();

    std::unique_ptr<ListPort> list_;
    MsgBoxFeedReporter reporter_;
    std::unique_ptr<FeedViewEngine> engine_;

    QPointer<QWidget> client_;
    QPointer<ItemListView> lstItems_;
    QPointer<QFrame> picSplitter_;
    QPointer<PreviewBrowser> ucPreview_;
    // The filtered widgets, never used but to tell them apart.
    const QObject* clientObject_ = nullptr;
    const QObject* splitterObject_ = nullptr;

    bool splitterDrag_ = false;
    int splitterGrab_ = 0;  // where the bar was taken, in pixels within it
    // The page of a large item is being made (the window answers meanwhile); a row chosen
    // meanwhile is shown once it is done.
    bool previewing_ = false;
    bool previewAgain_ = false;
};
