#include "shell/PreviewReading.h"

#include <QObject>
#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/PreviewMarkup.h"
#include "shell/PreviewPage.h"
#include "shell/PreviewPlainText.h"

namespace PreviewPage {

void DeleteLater::operator()(QObject* object) const {
    if (object) object->deleteLater();
}

namespace {

// Of a part that lays out in time, the next part tried is as much larger as this share of
// the budget allows, at most kMaxGrowth times; a page predicted beyond kHopeless budgets
// from a part is not tried whole. A first part shown is held to this share too, so that it
// is well within the budget however it is cut.
constexpr double kAim = 0.8;
constexpr double kMaxGrowth = 16;
constexpr double kHopeless = 4;
// A page predicted within this many budgets from a part is tried whole.
constexpr double kTryWhole = 2;
// Parts tried for the first part of one page.
constexpr int kMaxPartTries = 8;
// The smallest first part tried.
constexpr qsizetype kMinPartChars = 128;

// How the times of the parts tried grow with their characters: at least in proportion, and
// faster when the last two parts say so (a long line in a table cell is laid out whole to
// learn the widest the cell can be). Before a part is tried, reading it into a document is
// taken to grow with the cube of it: for long lists it grows faster than the parts tell.
class Growth {
public:
    void Add(qsizetype chars, const Trial& trial) {
        if (chars_ > 0 && chars > chars_) {
            const double size = std::log(static_cast<double>(chars) / static_cast<double>(chars_));
            layoutPower_ = Power(trial.layoutMs, layoutMs_, size);
            readPower_ = Power(trial.readMs, readMs_, size);
        }
        chars_ = chars;
        layoutMs_ = trial.layoutMs;
        readMs_ = trial.readMs;
    }
    qsizetype Chars() const { return chars_; }
    // The times a part of chars characters takes; with worst, reading it grows with the cube.
    double Layout(qsizetype chars) const { return At(chars, layoutMs_, layoutPower_); }
    double Read(qsizetype chars, bool worst) const { return At(chars, readMs_, worst ? 3.0 : readPower_); }
    // The largest part that takes about kAim of the budget, at most kMaxGrowth times the last.
    qsizetype Next() const {
        const double room = std::min(std::pow(kAim * kLayoutBudgetMs / std::max(layoutMs_, 0.1), 1 / layoutPower_),
                                     std::pow(kAim * kMaxReadMs / std::max(readMs_, 0.1), 1 / 3.0));
        return static_cast<qsizetype>(static_cast<double>(chars_) * std::clamp(room, 1.0, kMaxGrowth));
    }

private:
    double At(qsizetype chars, double ms, double power) const {
        return ms * std::pow(static_cast<double>(chars) / static_cast<double>(std::max<qsizetype>(1, chars_)), power);
    }
    static double Power(double ms, double before, double size) {
        if (ms <= 1 || before <= 0 || ms <= before) return 1;
        return std::clamp(std::log(ms / before) / size, 1.0, 3.0);
    }

    qsizetype chars_ = 0;
    double layoutMs_ = 0;
    double readMs_ = 0;
    double layoutPower_ = 1;
    double readPower_ = 1;
};

// Halfway between two sizes of a part, as their ratio goes.
qsizetype Between(qsizetype low, qsizetype high) {
    return static_cast<qsizetype>(
        std::sqrt(static_cast<double>(std::max<qsizetype>(1, low)) * static_cast<double>(high)));
}

// One page as written for a trial, its layout and what it took.
struct Tried {
    Page page;
    Trial trial;
};

// The trials of one reading: they share its time, and stop once it is no longer wanted.
class Trials {
public:
    Trials(const LayoutSettings& layout, const std::function<bool()>& wanted) : layout_(layout), wanted_(wanted) {}

    // True once the reading is not wanted, or its time is spent.
    bool Stopped() const { return !wanted_() || spentMs_ > kReadingBudgetMs; }
    bool Wanted() const { return wanted_(); }
    // True when the last page tried whole took, or would take, too long to be read: fewer
    // levels of tables do not read faster.
    bool ReadTooLong() const { return readTooLong_; }

    // Lays the page out; at the narrowest width as well when it may be the one shown.
    Trial Try(const QString& html, bool shown) {
        const double start = ThreadTimeMs();
        Trial trial = LayOut(html, layout_, shown);
        spentMs_ += ThreadTimeMs() - start;
        return trial;
    }
    // share: of the budget; a first part is held to less, as the whole is to the budget.
    static bool Fits(const Trial& trial, double share = 1) {
        return trial.layoutMs <= share * kLayoutBudgetMs && trial.readMs <= kMaxReadMs;
    }

    // The page whole, when it lays out in time. write(chars) writes its first part of about
    // chars characters; whole is the page written whole.
    template <typename Write>
    std::optional<Tried> Whole(const Page& whole, Write write) {
        readTooLong_ = false;
        Growth growth;
        qsizetype chars = std::min(whole.bodyChars, kFirstTrialChars);
        while (!Stopped()) {
            const bool all = chars >= whole.bodyChars;
            Page page = all ? whole : write(chars);
            Trial trial = Try(page.html, all);
            readTooLong_ = trial.readMs > kMaxReadMs;
            if (!Fits(trial)) return std::nullopt;
            if (all) return Tried{std::move(page), std::move(trial)};
            // What the parts took tells what the whole will take.
            growth.Add(std::max<qsizetype>(1, page.bodyChars), trial);
            const qsizetype total = whole.bodyChars;
            readTooLong_ = growth.Read(total, false) > kHopeless * kMaxReadMs;
            if (growth.Layout(total) > kHopeless * kLayoutBudgetMs || readTooLong_) return std::nullopt;
            if (growth.Layout(total) <= kTryWhole * kLayoutBudgetMs &&
                growth.Read(total, true) <= kTryWhole * kMaxReadMs) {
                chars = total;
                continue;
            }
            const qsizetype next = growth.Next();
            // A part about as large as the budget allows, and the whole is larger still.
            if (next <= growth.Chars() + growth.Chars() / 8) return std::nullopt;
            chars = std::min(total, next);
        }
        return std::nullopt;
    }

    // The largest first part that lays out in time, at both widths. write(chars) writes a
    // first part of about chars characters.
    template <typename Write>
    std::optional<Tried> FirstPart(qsizetype total, Write write) {
        std::optional<Tried> best;
        Growth growth;
        qsizetype fits = 0;      // the largest part that fits
        qsizetype over = total;  // the smallest that does not
        qsizetype chars = std::min(total, kFirstTrialChars);
        for (int tries = 0; tries < kMaxPartTries && !Stopped(); ++tries) {
            Page page = write(chars);
            // A part no larger than the last that fitted: the writer has no more to give.
            if (best && page.bodyChars <= best->page.bodyChars) break;
            Trial trial = Try(page.html, true);
            if (Fits(trial, kAim)) {
                growth.Add(std::max<qsizetype>(1, page.bodyChars), trial);
                fits = chars;
                const bool whole = !page.firstPartOnly;
                best = Tried{std::move(page), std::move(trial)};
                if (whole) break;
                chars = std::min(growth.Next(), over);
                if (chars >= over) chars = Between(fits, over);
            } else {
                over = chars;
                chars = best ? Between(fits, over) : chars / 4;
                if (!best && chars < kMinPartChars) break;
            }
            // Grown no more.
            if (best && chars <= fits + fits / 8) break;
        }
        return best;
    }

private:
    const LayoutSettings& layout_;
    const std::function<bool()>& wanted_;
    double spentMs_ = 0;
    bool readTooLong_ = false;
};

// The page made for the window from what was tried.
ReadPage Made(Tried tried, QThread* window, bool asText) {
    ReadPage made;
    made.html = std::move(tried.page.html);
    made.asText = asText;
    made.firstPartOnly = tried.page.firstPartOnly;
    made.breaksAdded = tried.page.breaksAdded;
    made.tall = tried.trial.tall;
    made.tableLevels = tried.page.tableLevels;
    made.linearisedTables = tried.page.linearisedTables;
    made.costUs = tried.page.costUs;
    made.layoutMs = tried.trial.layoutMs;
    made.images = std::move(tried.page.images);
    made.sizedImages = std::move(tried.page.sizedImages);
    if (HandOver(*tried.trial.document, window)) made.document.reset(tried.trial.document.release());
    return made;
}

// A plain page written as a page is, for the trials.
Page PlainAsPage(const QString& source, qsizetype chars) {
    const PlainPage plain = AsPlainPage(source, chars, true);
    Page page;
    page.html = plain.html;
    page.firstPartOnly = plain.cut;
    page.breaksAdded = plain.breaksAdded;
    page.bodyChars = plain.html.size();
    return page;
}

// The page's text, as much of it as lays out in time.
ReadPage PlainText(const QString& source, Trials& trials, QThread* window) {
    std::optional<Tried> tried =
        trials.FirstPart(kMaxPlainChars, [&](qsizetype chars) { return PlainAsPage(source, chars); });
    if (!tried) {
        // Its time spent: a little of the text, which lays out at once however written.
        const PlainPage plain = AsPlainPage(source, kUntriedChars, true, kUntriedLines);
        ReadPage made;
        made.html = plain.html;
        made.asText = true;
        made.firstPartOnly = plain.cut;
        made.breaksAdded = plain.breaksAdded;
        return made;
    }
    return Made(std::move(*tried), window, true);
}

}  // namespace

std::optional<ReadPage> Read(const Reading& reading, const std::function<bool()>& wanted, QThread* window) {
    Trials trials(reading.layout, wanted);
    if (!trials.Wanted()) return std::nullopt;
    if (PageChars(reading.source) > kMaxPageChars || TakesTheParserLong(reading.source))
        return PlainText(reading.source, trials, window);

    const Tree tree(reading.source);
    const int deepest = tree.DeepestTable();
    // Cut short, the page keeps the tables of the template around the item (the first level).
    const int templateLevels = std::min(deepest, 1);
    // The estimate says where to start: levels it puts far beyond the budget are not tried.
    int levels = deepest;
    while (levels > templateLevels && tree.Estimate(levels) > kEstimateFilter * kLayoutBudgetUs) --levels;
    for (; levels >= 0 && !trials.Stopped(); --levels) {
        const Page whole = tree.Write(levels, reading.styleSheet);
        std::optional<Tried> tried =
            trials.Whole(whole, [&](qsizetype chars) { return tree.Write(levels, reading.styleSheet, chars); });
        if (tried) return Made(std::move(*tried), window, false);
        if (trials.ReadTooLong()) break;
    }
    if (!trials.Wanted()) return std::nullopt;
    const qsizetype total = tree.Write(templateLevels, reading.styleSheet).bodyChars;
    std::optional<Tried> part =
        trials.FirstPart(total, [&](qsizetype chars) { return tree.Write(templateLevels, reading.styleSheet, chars); });
    if (part) return Made(std::move(*part), window, false);
    if (!trials.Wanted()) return std::nullopt;
    return PlainText(reading.source, trials, window);
}

}  // namespace PreviewPage
