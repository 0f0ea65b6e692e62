/*
 * Each group stacks a caption button over a slot for one control, and the pane stacks the groups
 * above a closing stretch. Folding hides the control and fixes the group's height, so the layout
 * can hand the freed space to groups still open. Both classes hold guarded pointers, so a control
 * or group destroyed elsewhere reads as null here.
 */
#include "shell/ExplorerBar.h"

#include <QToolButton>
#include <QVBoxLayout>

ExplorerBarGroup::ExplorerBarGroup(const QString& key, const QString& caption, QWidget* parent)
    : QWidget(parent), key_(key), header_(new QToolButton(this)), layout_(new QVBoxLayout(this)) {
    header_->setText(caption);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setArrowType(Qt::DownArrow);
    header_->setAutoRaise(true);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    header_->setFocusPolicy(Qt::NoFocus);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(2);
    layout_->addWidget(header_);
    connect(header_, &QToolButton::clicked, this, [this] { SetExpanded(!expanded_); });
}

QString ExplorerBarGroup::Caption() const { return header_->text(); }

// Works with no control set; SetControl applies the stored state to one that arrives later.
void ExplorerBarGroup::SetExpanded(bool expanded) {
    expanded_ = expanded;
    header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (control_) control_->setVisible(expanded);
    setSizePolicy(QSizePolicy::Preferred, expanded ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    if (auto* bar = parentWidget()) bar->updateGeometry();
}

// The previous control is handed back without a parent, so from then on the caller owns it.
// Passing the current control changes nothing.
void ExplorerBarGroup::SetControl(QWidget* control) {
    if (control_ == control) return;
    if (control_) {
        layout_->removeWidget(control_);
        control_->setParent(nullptr);
    }
    control_ = control;
    if (control_) {
        layout_->addWidget(control_, 1);
        control_->setVisible(expanded_);
    }
}

ExplorerBar::ExplorerBar(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(4);
    layout_->addStretch(0);
}

// Groups are deleted at once, so pointers obtained from AddBar or Bar must not be used afterwards.
void ExplorerBar::ClearBars() {
    for (const QPointer<ExplorerBarGroup>& bar : bars_) {
        if (bar) {
            layout_->removeWidget(bar);
            delete bar.data();
        }
    }
    bars_.clear();
}

ExplorerBarGroup* ExplorerBar::AddBar(const QString& key, const QString& caption) {
    auto* bar = new ExplorerBarGroup(key, caption, this);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Before the closing stretch, which keeps folded bars at the top.
    layout_->insertWidget(layout_->count() - 1, bar, 1);
    bars_.emplace_back(bar);
    return bar;
}

// If keys repeat, the earliest added bar wins; an unknown key gives null.
ExplorerBarGroup* ExplorerBar::Bar(const QString& key) const {
    for (const QPointer<ExplorerBarGroup>& bar : bars_) {
        if (bar && bar->Key() == key) return bar;
    }
    return nullptr;
}
