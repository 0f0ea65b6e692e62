/*
 * Builds a window's widgets on demand, tears them down again, and reads or sets the texts on its
 * controls. Load creates the window, enters the form in a shared list and runs the load step. A
 * close event and Unload both ask OnQueryUnload, run OnUnload and end in DestroyWindow, with one
 * flag keeping either route from starting inside the other. The text functions at the end choose
 * the Qt call by the object's runtime type, not by the control's kind string.
 */
#include "core/platform/Form.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace platform {

// Routes the window's close box to the form's QueryUnload and Unload.
class FormCloseFilter : public QObject {
public:
    explicit FormCloseFilter(Form* form, QObject* parent) : QObject(parent), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // While an unload is running, a close event falls through to the default handling, so the
        // unload steps don't run twice.
        if (event->type() == QEvent::Close && watched == form_->window_ && !form_->unloading_) {
            auto* close = static_cast<QCloseEvent*>(event);
            // Spontaneous events come from the window system, such as a click on the close box; a
            // call to close() in the program isn't spontaneous.
            const UnloadMode mode = close->spontaneous() ? UnloadMode::FormControlMenu : UnloadMode::FormCode;
            if (!form_->OnQueryUnload(mode)) {
                close->ignore();
                return true;
            }
            close->accept();
            form_->unloading_ = true;
            form_->OnUnload();
            form_->DestroyWindow();
            form_->unloading_ = false;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Form* form_;
};

namespace {
QList<Form*>& LoadedList() {
    static QList<Form*> list;
    return list;
}
}  // namespace

Form::Form(QString name) : name_(std::move(name)) {}

// Deletes the window at once, without OnQueryUnload or OnUnload: the derived part of the form is
// already gone here.
Form::~Form() {
    LoadedList().removeAll(this);
    if (window_) delete window_.data();
}

// The result points into controls_, so it is valid only until the next AddControl, load or unload.
const Control* Form::FindControl(const QString& name, int index) const {
    for (const Control& c : controls_) {
        if (c.name.compare(name, Qt::CaseInsensitive) == 0 && c.index == index) return &c;
    }
    return nullptr;
}

void Form::AddControl(const QString& name, const QString& kind, QObject* object, int index) {
    controls_.push_back(Control{name, kind, index, object});
}

void Form::Load() {
    if (window_) return;
    // Must precede CreateWindow, which fills the list through AddControl.
    controls_.clear();
    QWidget* w = CreateWindow();
    window_ = w;
    // With no window the form stays unlisted and OnLoad is skipped; a later Load tries again.
    if (w == nullptr) return;
    if (w->objectName().isEmpty()) w->setObjectName(name_);
    auto* filter = new FormCloseFilter(this, w);
    w->installEventFilter(filter);
    // A window deleted along with its parent (a child of another window) leaves the list
    // of loaded windows with it, so a later load lists the form once.
    windowObject_ = w;
    QObject::connect(w, &QObject::destroyed, &lifetime_, [this](QObject* gone) {
        // Deletion is deferred, so an unloaded window can die after a new one was loaded; without
        // this test its signal would clear the new window's controls.
        if (gone != windowObject_) return;  // a window this form let go of earlier
        windowObject_ = nullptr;
        controls_.clear();
        LoadedList().removeAll(this);
    });
    LoadedList().removeAll(this);
    LoadedList().append(this);
    OnLoad();
}

// Forgets the window before hiding it, so handlers run by hide() already see the form as unloaded.
// deleteLater keeps the widget alive for an event handler still running on it.
void Form::DestroyWindow() {
    LoadedList().removeAll(this);
    windowObject_ = nullptr;
    QWidget* w = window_;
    window_ = nullptr;
    controls_.clear();
    if (w != nullptr) {
        w->hide();
        w->deleteLater();
    }
}

bool Form::Unload(UnloadMode mode) {
    // True for a form that isn't loaded, false when called again from within OnUnload, where the
    // window still exists.
    if (!window_ || unloading_) return !window_;
    if (!OnQueryUnload(mode)) return false;
    unloading_ = true;
    OnUnload();
    DestroyWindow();
    unloading_ = false;
    return true;
}

void Form::Show() {
    Load();
    if (!window_) return;
    window_->show();
    // Showing runs handlers (the show event; pending events, for some windows) that may
    // have unloaded the form.
    if (window_) window_->raise();
}

void Form::ShowModal(QWidget* owner) {
    Load();
    if (!window_) return;
    QPointer<QWidget> w = window_;
    if (owner != nullptr && w->parentWidget() == nullptr) {
        // setParent without flags would turn the window into a child embedded in the owner; the
        // Dialog flag keeps it a separate window.
        w->setParent(owner, w->windowFlags() | Qt::Dialog);
    }
    // With an owner only its window chain is blocked, otherwise the whole application is.
    w->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    w->show();
    w->raise();
    w->activateWindow();
    QEventLoop loop;
    // The loop ends when the window is hidden or destroyed.
    struct Watcher : QObject {
        QEventLoop* loop;
        explicit Watcher(QEventLoop* l) : loop(l) {}
        // Unloading also ends up here, because DestroyWindow hides the window first. Returning
        // false lets the window handle the event as usual.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide) loop->quit();
            return false;
        }
    };
    Watcher watcher(&loop);
    w->installEventFilter(&watcher);
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    // If a handler already hid the window during show(), no further Hide event would come and the
    // loop would never end.
    if (w->isVisible()) loop.exec(QEventLoop::DialogExec);
    if (w) {
        // The watcher lives on this stack frame, so a surviving window must let go of it.
        w->removeEventFilter(&watcher);
        w->setWindowModality(Qt::NonModal);
    }
}

void Form::Hide() {
    if (window_) window_->hide();
}

bool Form::IsVisible() const { return window_ && window_->isVisible(); }

QString Form::Caption() const { return window_ ? window_->windowTitle() : QString(); }

void Form::SetCaption(const QString& caption) {
    if (window_) window_->setWindowTitle(caption);
}

void Form::UnloadAll(UnloadMode mode) {
    // Iterates over a copy, since each unload edits the list. The contains test skips forms that
    // an earlier form's handlers unloaded or deleted; a form that refuses doesn't stop the others.
    const QList<Form*> forms = LoadedList();
    for (Form* f : forms) {
        if (LoadedList().contains(f)) f->Unload(mode);
    }
}

QList<Form*> Form::Loaded() { return LoadedList(); }

Form* Form::FindLoaded(const QString& name) {
    for (Form* f : LoadedList()) {
        if (f->Name().compare(name, Qt::CaseInsensitive) == 0) return f;
    }
    return nullptr;
}

QString ControlCaption(const Control& c) {
    QObject* o = c.object;
    if (o == nullptr) return {};
    // The specific types come before QWidget, because menus, labels, buttons and group boxes are
    // widgets too and would otherwise yield their window title.
    if (auto* a = qobject_cast<QAction*>(o)) return a->text();
    if (auto* m = qobject_cast<QMenu*>(o)) return m->title();
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    if (auto* w = qobject_cast<QWidget*>(o)) return w->windowTitle();
    return {};
}

bool SetControlCaption(const Control& c, const QString& caption) {
    QObject* o = c.object;
    if (o == nullptr) return false;
    if (auto* a = qobject_cast<QAction*>(o)) a->setText(caption);
    else if (auto* m = qobject_cast<QMenu*>(o)) m->setTitle(caption);
    else if (auto* l = qobject_cast<QLabel*>(o)) l->setText(caption);
    else if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(caption);
    else if (auto* g = qobject_cast<QGroupBox*>(o)) g->setTitle(caption);
    else return false;
    if (auto* w = qobject_cast<QWidget*>(o)) w->update();
    return true;
}

// A deleted object matches no cast and counts 0. Tree and table widgets are tested before the
// general item view they derive from.
int ControlItemCount(const Control& c) {
    QObject* o = c.object;
    if (auto* t = qobject_cast<QTabWidget*>(o)) return t->count();
    if (auto* t = qobject_cast<QTabBar*>(o)) return t->count();
    if (auto* t = qobject_cast<QTreeWidget*>(o)) return t->columnCount();
    if (auto* t = qobject_cast<QTableWidget*>(o)) return t->columnCount();
    if (auto* v = qobject_cast<QAbstractItemView*>(o)) return v->model() ? v->model()->columnCount() : 0;
    return 0;
}

QString ControlItemText(const Control& c, int n) {
    QObject* o = c.object;
    // Numbers start at 1 while Qt counts from 0: with three tabs, 3 reads index 2, and 0 or 4
    // gives an empty text. A view without a model counts 0, so the model is never null below.
    if (n < 1 || n > ControlItemCount(c)) return {};
    if (auto* t = qobject_cast<QTabWidget*>(o)) return t->tabText(n - 1);
    if (auto* t = qobject_cast<QTabBar*>(o)) return t->tabText(n - 1);
    if (auto* t = qobject_cast<QTreeWidget*>(o)) return t->headerItem()->text(n - 1);
    if (auto* t = qobject_cast<QTableWidget*>(o)) {
        QTableWidgetItem* h = t->horizontalHeaderItem(n - 1);
        return h ? h->text() : QString();
    }
    // A tree or table view over a model: the model's column headers.
    if (auto* v = qobject_cast<QAbstractItemView*>(o)) return v->model()->headerData(n - 1, Qt::Horizontal).toString();
    return {};
}

bool SetControlItemText(const Control& c, int n, const QString& text) {
    QObject* o = c.object;
    if (n < 1 || n > ControlItemCount(c)) return false;
    if (auto* t = qobject_cast<QTabWidget*>(o)) t->setTabText(n - 1, text);
    else if (auto* t = qobject_cast<QTabBar*>(o)) t->setTabText(n - 1, text);
    else if (auto* t = qobject_cast<QTreeWidget*>(o)) t->headerItem()->setText(n - 1, text);
    else if (auto* t = qobject_cast<QTableWidget*>(o)) {
        QTableWidgetItem* h = t->horizontalHeaderItem(n - 1);
        // A table column has no header item until one is set; the table takes ownership of the new
        // one.
        if (h == nullptr) {
            h = new QTableWidgetItem;
            t->setHorizontalHeaderItem(n - 1, h);
        }
        h->setText(text);
    } else if (auto* v = qobject_cast<QAbstractItemView*>(o)) {
        // The model decides whether its headers can be changed, and its refusal is passed on.
        if (!v->model()->setHeaderData(n - 1, Qt::Horizontal, text)) return false;
    } else {
        return false;
    }
    if (auto* w = qobject_cast<QWidget*>(o)) w->update();
    return true;
}

}  // namespace platform
