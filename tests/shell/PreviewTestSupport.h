#pragma once
// The preview's tests' measure of what the browser built, and seams of the preview: readings
// held back at their start, as a reader busy with them would be, and a trial clock that says
// what a page's layout took.
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "shell/PreviewBrowser.h"
#include "shell/PreviewPage.h"
#include "shell/PreviewTrial.h"
#include "shell/frmViewFeed.h"
#include "tests/support/PreviewPages.h"

namespace preview_tests {

// What the browser's own document holds, and what laying it out costs by the measure of
// the preview's estimate: every table around a piece doubles it. The browser is handed the
// document a reader read, so only its layout is the window's: each block and run of text
// (every line of a pre is a block), each control of the writing direction (a level of its
// own) and each list item (a numbered block) costs what laying it out does.
struct DocumentLoad {
    double us = 0;
    int deepestTable = 0;
    qint64 gridPlaces = 0;
    int mostMarks = 0;     // combining marks on one letter
    int longestWord = 0;   // letters without a chance to break the line
    int largestImage = 0;  // pixels, either way
    int images = 0;
    QStringList links;
};

inline void Measure(const QString& text, double scale, DocumentLoad& load) {
    int marks = 0, word = 0, script = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        load.us += scale * PreviewPage::kCharCostUs;
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) load.us += scale * PreviewPage::kRunCostUs;
        if (QChar::isMark(c) || c == 0x200D) {
            load.mostMarks = std::max(load.mostMarks, ++marks);
            continue;
        }
        marks = 0;
        if (QChar::isSpace(c) || c == 0x200B) {
            word = 0;
            continue;
        }
        load.longestWord = std::max(load.longestWord, ++word);
        const int s = QChar::script(c);
        if (s > QChar::Script_Common) {
            if (script >= 0 && s != script) load.us += scale * PreviewPage::kRunCostUs;
            script = s;
        }
    }
}

inline void MeasureFrame(QTextFrame* frame, int tables, DocumentLoad& load);

inline void MeasureContents(QTextFrame::iterator it, int tables, DocumentLoad& load) {
    const double scale = std::ldexp(1.0, tables);
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            MeasureFrame(child, tables, load);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        load.us += scale * PreviewPage::kElementCostUs;
        if (block.textList()) load.us += scale * PreviewPage::kElementCostUs;
        for (auto f = block.begin(); !f.atEnd(); ++f) {
            const QTextFragment fragment = f.fragment();
            const QTextCharFormat format = fragment.charFormat();
            load.us += scale * PreviewPage::kElementCostUs;
            if (format.isImageFormat()) {
                const QTextImageFormat image = format.toImageFormat();
                ++load.images;
                load.largestImage =
                    std::max({load.largestImage, static_cast<int>(image.width()), static_cast<int>(image.height())});
            }
            if (format.isAnchor() && !format.anchorHref().isEmpty() && !load.links.contains(format.anchorHref())) {
                load.links << format.anchorHref();
            }
            Measure(fragment.text(), scale, load);
        }
    }
}

inline void MeasureFrame(QTextFrame* frame, int tables, DocumentLoad& load) {
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        const int inside = tables + 1;
        load.deepestTable = std::max(load.deepestTable, inside);
        const double scale = std::ldexp(1.0, inside);
        load.gridPlaces += static_cast<qint64>(table->rows()) * table->columns();
        load.us += scale * PreviewPage::kGridCostUs * table->rows() * table->columns();
        for (int r = 0; r < table->rows(); ++r) {
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (cell.row() != r || cell.column() != c) continue;  // a place another cell spans
                load.us += scale * (PreviewPage::kElementCostUs + PreviewPage::kCellCostUs);
                MeasureContents(cell.begin(), inside, load);
            }
        }
        return;
    }
    MeasureContents(frame->begin(), tables, load);
}

inline DocumentLoad LoadOf(const QTextDocument* document) {
    DocumentLoad load;
    MeasureFrame(document->rootFrame(), 0, load);
    return load;
}

// Holds the readings of pages that hold a word until released; its state lives as long as
// any reader still holds the hook.
class HeldReadings {
public:
    explicit HeldReadings(const QString& word) : gate_(std::make_shared<Gate>()) {
        gate_->word = word;
        PreviewBrowser::SetReadingHook([gate = gate_](const QString& page) {
            if (!page.contains(gate->word)) return;
            std::unique_lock<std::mutex> lock(gate->mutex);
            ++gate->held;
            gate->released.wait(lock, [&] { return gate->open; });
        });
    }
    ~HeldReadings() {
        Release();
        PreviewBrowser::SetReadingHook({});
    }
    HeldReadings(const HeldReadings&) = delete;
    HeldReadings& operator=(const HeldReadings&) = delete;
    // The readings that have come to the hook.
    int Held() const {
        const std::lock_guard<std::mutex> lock(gate_->mutex);
        return gate_->held;
    }
    void Release() const {
        const std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->open = true;
        gate_->released.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        QString word;
        int held = 0;
        bool open = false;
    };
    std::shared_ptr<Gate> gate_;
};

// The test's trial clock for its life: what a layout reports as its time.
class TrialClock {
public:
    explicit TrialClock(PreviewPage::TrialClock clock) { PreviewPage::SetTrialClock(std::move(clock)); }
    ~TrialClock() { PreviewPage::SetTrialClock({}); }
    TrialClock(const TrialClock&) = delete;
    TrialClock& operator=(const TrialClock&) = delete;
};

// A time far beyond the budget.
constexpr double kOverBudgetMs = 1000 * PreviewPage::kLayoutBudgetMs;

// The measure of the yardstick, a flat table of 1,400 cells in the template, as the browser
// reads it whole.
inline double YardstickUs(const QString& templatePage, const QFont& font) {
    FeedItemRecord item;
    item.Title = QStringLiteral("The yardstick");
    item.Description = preview_pages::FlatTable();
    const PreviewPage::Tree tree(frmViewFeed::MergeTemplate(templatePage, item));
    QTextDocument document;
    document.setDefaultFont(font);
    document.setHtml(tree.Write(tree.DeepestTable(), PreviewPage::StyleSheetOf(templatePage)).html);
    return LoadOf(&document).us;
}

// The yardstick lays out in about this share of the budget.
constexpr double kYardstickShare = 0.75;

// A clock that reports a layout's time by the measure above, the yardstick's measure
// (yardstickUs) taking kYardstickShare of the budget: the trial then decides as the measure
// does, on any machine, however loaded.
class MeasuredClock : public TrialClock {
public:
    explicit MeasuredClock(double yardstickUs)
        : TrialClock([yardstickUs](const QTextDocument& laidOut, double) {
              return kYardstickShare * PreviewPage::kLayoutBudgetMs * LoadOf(&laidOut).us / yardstickUs;
          }) {}
};

}  // namespace preview_tests
