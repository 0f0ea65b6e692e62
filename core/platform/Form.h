#pragma once
// Windows of the program. A Form is the window's one default instance: a plain object
// that outlives its widgets and keeps the window's public values. Load() builds the
// widgets (listing the controls in control order) and runs the load step; Unload()
// runs the unload step and destroys the widgets. Loaded forms are listed in load order,
// which the localisation service and "unload everything" walk.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace platform {

// One control of a window: its name, its kind ("Label", "CommandButton", "CheckBox",
// "OptionButton", "Frame", "Menu", "ListView", "TabStrip", "TextBox", ...), and its index
// in an indexed group of controls of the same name (-1 when it is not in a group).
struct Control {
    QString name;
    QString kind;
    int index = -1;
    QPointer<QObject> object;  // the widget, or the QAction of a menu item
};

// Why a window is asked to close.
enum class UnloadMode { FormControlMenu = 0, FormCode = 1, AppWindows = 2, TaskManager = 3, FormMdiForm = 4 };

class Form {
public:
    explicit Form(QString name);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const QString& Name() const { return name_; }
    bool IsLoaded() const { return window_ != nullptr; }
    QWidget* Window() const { return window_; }
    const std::vector<Control>& Controls() const { return controls_; }
    const Control* FindControl(const QString& name, int index = -1) const;

    // Loads the window when it is not loaded (a loaded window is left as it is).
    void Load();
    // Asks the window whether it may close (QueryUnload); true when it was unloaded.
    bool Unload(UnloadMode mode = UnloadMode::FormCode);
    // Loads when needed, then shows the window.
    void Show();
    // Shows modally: returns when the window is hidden or unloaded.
    void ShowModal(QWidget* owner = nullptr);
    void Hide();
    bool IsVisible() const;

    QString Caption() const;
    void SetCaption(const QString& caption);

    // Unload every loaded window in load order.
    static void UnloadAll(UnloadMode mode = UnloadMode::AppWindows);
    // Loaded windows in load order.
    static QList<Form*> Loaded();
    static Form* FindLoaded(const QString& name);

protected:
    // Builds the widgets and lists every control, in control order, with AddControl.
    virtual QWidget* CreateWindow() = 0;
    // The load step, run after the widgets exist.
    virtual void OnLoad() {}
    // Return false to keep the window open.
    virtual bool OnQueryUnload(UnloadMode mode) {
        Q_UNUSED(mode);
        return true;
    }
    // The unload step, run before the widgets go.
    virtual void OnUnload() {}

    void AddControl(const QString& name, const QString& kind, QObject* object, int index = -1);

private:
    friend class FormCloseFilter;
    void DestroyWindow();

    QString name_;
    QPointer<QWidget> window_;
    std::vector<Control> controls_;
    bool unloading_ = false;
    // The loaded window as a plain object, to recognise it in its destroyed signal (when
    // the window is half destroyed and no longer a widget).
    const QObject* windowObject_ = nullptr;
    // Lives as long as the form: connections that call back into the form end with it.
    QObject lifetime_;
};

// Reading and setting the texts that the localisation service translates.
QString ControlCaption(const Control& control);
bool SetControlCaption(const Control& control, const QString& caption);
// Tabs of a "TabStrip" and column headers of a "ListView", numbered from 1.
int ControlItemCount(const Control& control);
QString ControlItemText(const Control& control, int number);
bool SetControlItemText(const Control& control, int number, const QString& text);

}  // namespace platform
