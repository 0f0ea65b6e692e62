#pragma once
// A task pane of captioned bars, each hosting one control below its caption. A click on
// a bar's caption folds the bar away and back. The option pane uses one bar that hosts
// the category tree.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QToolButton;
class QVBoxLayout;

class ExplorerBarGroup : public QWidget {
public:
    ExplorerBarGroup(const QString& key, const QString& caption, QWidget* parent);

    const QString& Key() const { return key_; }
    QString Caption() const;
    // An expanded bar shows its control; a folded one only its caption.
    bool Expanded() const { return expanded_; }
    void SetExpanded(bool expanded);
    // The control shown in the bar (it is reparented into the bar); nullptr removes it.
    void SetControl(QWidget* control);
    QWidget* Control() const { return control_; }

private:
    QString key_;
    bool expanded_ = true;
    QToolButton* header_;
    QVBoxLayout* layout_;
    QPointer<QWidget> control_;
};

class ExplorerBar : public QWidget {
public:
    explicit ExplorerBar(QWidget* parent = nullptr);

    // Removes every bar (hosted controls go with them unless taken back first).
    void ClearBars();
    // Appends a bar; an expanded bar takes the height the pane has left.
    ExplorerBarGroup* AddBar(const QString& key, const QString& caption);
    ExplorerBarGroup* Bar(const QString& key) const;

private:
    QVBoxLayout* layout_;
    std::vector<QPointer<ExplorerBarGroup>> bars_;
};
