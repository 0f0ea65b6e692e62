#include "shell/frmOptionBar.h"

#include <QHeaderView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/platform/TreeView.h"
#include "feeds/mFeedsDB.h"
#include "shell/ExplorerBar.h"
#include "shell/ShellImages.h"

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
