#include "shell/frmOptionBar.h"

#include <QHeaderView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/platform/TreeView.h"
#include "feeds/mFeedsDB.h"
#include "shell/ExplorerBar.h"
#include "shell/ShellImages.h"
#include "shell/mFeedWindows.h"

frmOptionBar& frmOptionBar::Default() {
    static frmOptionBar* const instance = new frmOptionBar;
    return *instance;
}

frmOptionBar::frmOptionBar() : platform::Form(QStringLiteral("frmOptionBar")) {}

QTreeWidget* frmOptionBar::tvCategories() const { return tvCategories_; }
ExplorerBar* frmOptionBar::ucOptionBar() const { return ucOptionBar_; }

platform::QtTreeView* frmOptionBar::Tree() const {
    return tvCategories_ ? platform::QtTreeView::Of(tvCategories_) : nullptr;
}

QWidget* frmOptionBar::CreateWindow() {
    auto* pane = new QWidget;
    pane->setWindowTitle(QStringLiteral("Categories"));
    // The explorer bar fills the pane whatever size the dock gives it.
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    ucOptionBar_ = new ExplorerBar(pane);
    layout->addWidget(ucOptionBar_);

    tvCategories_ = new QTreeWidget(pane);
    tvCategories_->setColumnCount(1);
    tvCategories_->header()->hide();
    tvCategories_->setIconSize(QSize(16, 16));
    tvCategories_->setUniformRowHeights(true);
    tvCategories_->setSelectionMode(QAbstractItemView::SingleSelection);
    tvCategories_->setMinimumHeight(0);
    platform::QtTreeView::Of(tvCategories_)->SetIconProvider([](int image) { return ShellImages::TreeImage(image); });

    QObject::connect(tvCategories_, &QTreeWidget::itemDoubleClicked, tvCategories_,
                     [this](QTreeWidgetItem*, int) { tvCategories_DblClick(); });

    AddControl(QStringLiteral("tvCategories"), QStringLiteral("TreeView"), tvCategories_);
    AddControl(QStringLiteral("ucOptionBar"), QStringLiteral("vbalExplorerBarCtl"), ucOptionBar_);
    return pane;
}

void frmOptionBar::OnLoad() {
    InitOptionBar();
    mFeedsDB::LoadCategories(*Tree());
}

void frmOptionBar::InitOptionBar() {
    if (!ucOptionBar_ || !tvCategories_) return;
    // Keep the tree while the bars are rebuilt.
    if (ExplorerBarGroup* old = ucOptionBar_->Bar(QStringLiteral("categories"))) old->SetControl(nullptr);
    ucOptionBar_->ClearBars();
    ExplorerBarGroup* bar = ucOptionBar_->AddBar(QStringLiteral("categories"), QStringLiteral("Categories"));
    bar->SetExpanded(true);
    bar->SetControl(tvCategories_);
}

bool frmOptionBar::SelectedFeed(FeedRecord& feed) const {
    const platform::QtTreeView* tree = Tree();
    if (tree == nullptr) return false;
    const platform::TreeNode node = tree->SelectedNode();
    if (!node || !tree->Key(node).contains(QLatin1Char('-'))) return false;
    feed.FeedCaption = tree->Text(node);
    feed.FeedID = tree->Key(node);
    feed.FeedURL = tree->Tag(node);
    feed.FeedType = tree->Image(node) - mFeedsDB::kFeedImageBase;
    const platform::TreeNode parent = tree->Parent(node);
    feed.Category = parent ? tree->Text(parent) : QString();
    return true;
}

void frmOptionBar::tvCategories_DblClick() {
    FeedRecord feed;
    if (!SelectedFeed(feed)) return;
    if (!mFeedWindows::IsFeedOpen(feed.FeedURL, true)) {
        mFeedWindows::OpenFeed(feed.FeedCaption, feed.FeedID, feed.FeedURL, feed.FeedType, true);
    }
}
