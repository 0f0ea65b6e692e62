#include "shell/PreviewTrial.h"

#include <QAbstractEventDispatcher>
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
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

TrialClock CurrentClock() {
    const QMutexLocker lock(&ClockMutex());
    return Clock();
}

// The pace of this thread's layouts now: what a flat table of kPaceCells cells takes, against
// what it takes on a machine with nothing else to do (kPaceMs). Other work on the machine
// (builds that fill the caches the layout needs) slows every layout alike, the window's too;
// a layout's time is told in the pace of that quiet machine, so that the yardstick stays
// within the budget however busy the machine, and nothing else does more than on it.
constexpr int kPaceCells = 700;
constexpr double kPaceMs = 10.3;
// Measured again once older than this.
constexpr qint64 kPaceValidMs = 2000;

struct Pace {
    std::unique_ptr<PageDocument> document;
    QFont font;
    qint64 measuredAt = 0;
    double factor = 1;
};

qint64 MonotonicMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

QString PaceTable() {
    QString table = QStringLiteral("<table>");
    for (int i = 0; i < kPaceCells; ++i) {
        if (i % 10 == 0) table += QStringLiteral("<tr>");
        table += QStringLiteral("<td>cell %1</td>").arg(i);
        if (i % 10 == 9) table += QStringLiteral("</tr>");
    }
    return table + QStringLiteral("</table>");
}

// What a layout of this thread takes is multiplied by to tell it in the quiet machine's.
double PaceFactor(const LayoutSettings& settings) {
    thread_local Pace pace;
    const qint64 now = MonotonicMs();
    if (pace.document && pace.font == settings.font && now - pace.measuredAt < kPaceValidMs) return pace.factor;
    if (!pace.document || pace.font != settings.font) {
        pace.document = std::make_unique<PageDocument>(settings);
        pace.document->setHtml(PaceTable());
        pace.font = settings.font;
    }
    // The shorter of two: another thread's work can lengthen one, seldom both.
    double shortest = 0;
    for (int width : {settings.width, settings.width + 1}) {
        const double start = ThreadTimeMs();
        pace.document->setTextWidth(width);
        (void)pace.document->documentLayout()->documentSize();
        const double ms = ThreadTimeMs() - start;
        shortest = shortest > 0 ? std::min(shortest, ms) : ms;
    }
    pace.factor = std::clamp(kPaceMs / std::max(shortest, 0.01), 0.25, 4.0);
    pace.measuredAt = now;
    return pace.factor;
}

// A layout that took up to this many budgets is made once more, and the shorter time
// counts: another thread's work on the same core can lengthen one, seldom both.
constexpr double kAgainWithin = 1.6;

// Lays the whole document out at width, timed in the quiet machine's pace, or as the
// test's clock says.
double LayOutAt(PageDocument& document, int width, const LayoutSettings& settings) {
    const TrialClock clock = CurrentClock();
    const double factor = clock ? 1 : PaceFactor(settings);
    const auto layOut = [&](int at) {
        const double start = ThreadTimeMs();
        document.setTextWidth(at);
        (void)document.documentLayout()->documentSize();
        const double ms = (ThreadTimeMs() - start) * factor;
        return clock ? clock(document, ms) : ms;
    };
    const double ms = layOut(width);
    if (ms <= kLayoutBudgetMs || ms > kAgainWithin * kLayoutBudgetMs) return ms;
    // Once more, a pixel narrower: the same layout, made whole again.
    return std::min(ms, layOut(width - 1));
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
    trial.layoutMs = LayOutAt(*trial.document, settings.width, settings);
    trial.tall = trial.document->size().height() > settings.height;
    if (narrow) LayOutNarrow(trial, settings);
    return trial;
}

void LayOutNarrow(Trial& trial, const LayoutSettings& settings) {
    if (settings.narrowWidth >= settings.width) return;
    trial.layoutMs = std::max(trial.layoutMs, LayOutAt(*trial.document, settings.narrowWidth, settings));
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
