#pragma once
// A page laid out as the preview will lay it out, away from the window's thread, and timed:
// what decides whether a page reaches the window is the browser's own layout, not a guess.
// QTextDocument and its layout are reentrant, so a reader builds a document of its own from
// the page, with the preview's font, margin and wrapping, at the preview's width, lays it
// out whole and times it in its thread's processor time (what another thread does meanwhile
// does not count). The document laid out is then handed to the window's thread, which lays
// it out once more at its width and never reads the page again.
//
// The window lays a page out again when its width changes (Toggle Panel, a resized window),
// so a page is also laid out at a narrower width, and both must stay within the budget.
#include <QFont>
#include <QString>
#include <QTextDocument>
#include <QTextOption>
#include <functional>
#include <memory>

class QThread;

namespace PreviewPage {

// The longest layout of a page the window may do, in ms of a thread's processor time on a
// machine with nothing else to do (a trial tells its layouts in that machine's pace): a
// little more than the yardstick, a flat table of 1,400 cells in the delivered template,
// takes there (46 ms at any width from 400 to 1,100 pixels), so that no page keeps the
// window longer than about 1.4 times that table does.
constexpr double kLayoutBudgetMs = 64;

// What the preview lays a page out with, taken on the window's thread.
struct LayoutSettings {
    QFont font;
    QTextOption option;
    qreal margin = 4;
    int width = 800;        // of the page, with the scroll bar shown
    int barWidth = 0;       // the vertical scroll bar's
    int height = 600;       // of the preview: a page taller than this shows the scroll bar
    int narrowWidth = 400;  // the narrowest width the page is answered for
};

// The narrowest width the page of a preview of this width is answered for: a pane or a
// splitter of the main window may take a third of it (Toggle Panel takes a quarter).
int NarrowestWidth(int width);

// A page's document. It answers every resource itself and never looks for one (the base
// class would read local files and data addresses): until the document is handed to a
// browser that answers, an image is a transparent placeholder, as large as the page says.
class PageDocument : public QTextDocument {
public:
    using Resources = std::function<QVariant(int type, const QUrl& name)>;
    explicit PageDocument(const LayoutSettings& settings, QObject* parent = nullptr);
    // Who answers from now on; called on the thread the document belongs to.
    void SetResources(Resources resources) { resources_ = std::move(resources); }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    Resources resources_;
};

// One page laid out.
struct Trial {
    std::unique_ptr<PageDocument> document;
    double readMs = 0;    // reading the page into the document
    double layoutMs = 0;  // its layout, the longest of those made
    bool tall = false;    // taller than the preview: the window shows the scroll bar
};
// Reads the page into a document and lays it out at the settings' width, timed; narrow:
// at the narrowest width as well.
Trial LayOut(const QString& html, const LayoutSettings& settings, bool narrow);
// Lays a trial's document out at the narrowest width as well, timed.
void LayOutNarrow(Trial& trial, const LayoutSettings& settings);
// Hands a document laid out on this thread to thread: the layout's own timers are let run
// out first (a timer cannot follow its object to another thread). False when one did not:
// the document stays here.
bool HandOver(QTextDocument& document, QThread* thread);

// The processor time of the calling thread, in ms.
double ThreadTimeMs();

// Tests: what a trial reports as the time of a layout instead of the time it took, asked on
// the reader's thread with the document laid out. An empty clock restores the real one.
using TrialClock = std::function<double(const QTextDocument& laidOut, double measuredMs)>;
void SetTrialClock(TrialClock clock);

}  // namespace PreviewPage
