#include "shell/PreviewTrial.h"

#include <QAbstractEventDispatcher>
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QImage>
#include <QMutex>
#include <QThread>
#include <algorithm>
#include <ctime>

namespace PreviewPage {

namespace {

QMutex& ClockMutex() {
    static QMutex mutex;
    return mutex;
}

TrialClock& Clock() {
    static TrialClock clock;
    return clock;
}

double Reported(const QTextDocument& document, double measuredMs) {
    TrialClock clock;
    {
        const QMutexLocker lock(&ClockMutex());
        clock = Clock();
    }
    return clock ? clock(document, measuredMs) : measuredMs;
}

// A layout that took up to this many budgets is made once more, and the shorter time
// counts: another thread's work on the same core can lengthen one, never both.
constexpr double kAgainWithin = 1.6;

// Lays the whole document out at width, timed.
double LayOutAt(PageDocument& document, int width) {
    double start = ThreadTimeMs();
    document.setTextWidth(width);
    (void)document.documentLayout()->documentSize();
    const double ms = Reported(document, ThreadTimeMs() - start);
    if (ms <= kLayoutBudgetMs || ms > kAgainWithin * kLayoutBudgetMs) return ms;
    start = ThreadTimeMs();
    document.markContentsDirty(0, document.characterCount());
    (void)document.documentLayout()->documentSize();
    return std::min(ms, Reported(document, ThreadTimeMs() - start));
}

}  // namespace

double ThreadTimeMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int NarrowestWidth(int width) { return std::max(std::min(width, 320), width * 2 / 3); }

PageDocument::PageDocument(const LayoutSettings& settings, QObject* parent) : QTextDocument(parent) {
    setUndoRedoEnabled(false);
    setDefaultFont(settings.font);
    setDefaultTextOption(settings.option);
    setDocumentMargin(settings.margin);
}

QVariant PageDocument::loadResource(int type, const QUrl& name) {
    if (resources_) {
        // Kept, as the base class keeps what it loads: each resource is asked for once.
        const QVariant answer = resources_(type, name);
        if (answer.isValid()) addResource(type, name, answer);
        return answer;
    }
    if (type != QTextDocument::ImageResource) {
        if (type == QTextDocument::StyleSheetResource) return QVariant(QString());
        return QVariant(QByteArray());
    }
    static const QImage placeholder = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.fill(Qt::transparent);
        return i;
    }();
    return placeholder;
}

Trial LayOut(const QString& html, const LayoutSettings& settings, bool narrow) {
    Trial trial;
    trial.document = std::make_unique<PageDocument>(settings);
    const double start = ThreadTimeMs();
    trial.document->setHtml(html);
    trial.readMs = ThreadTimeMs() - start;
    trial.layoutMs = LayOutAt(*trial.document, settings.width);
    trial.tall = trial.document->size().height() > settings.height;
    if (narrow) LayOutNarrow(trial, settings);
    return trial;
}

void LayOutNarrow(Trial& trial, const LayoutSettings& settings) {
    if (settings.narrowWidth >= settings.width) return;
    trial.layoutMs = std::max(trial.layoutMs, LayOutAt(*trial.document, settings.narrowWidth));
}

bool HandOver(QTextDocument& document, QThread* thread) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QObject* layout = document.documentLayout();
    // The layout tells of its new size from a timer of no delay: one pass is enough.
    for (int pass = 0; dispatcher && pass < 4 && !dispatcher->registeredTimers(layout).isEmpty(); ++pass)
        QCoreApplication::processEvents();
    if (dispatcher && !dispatcher->registeredTimers(layout).isEmpty()) return false;
    document.moveToThread(thread);
    return true;
}

void SetTrialClock(TrialClock clock) {
    const QMutexLocker lock(&ClockMutex());
    Clock() = std::move(clock);
}

}  // namespace PreviewPage
