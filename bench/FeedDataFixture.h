#pragma once
// The Feed Data file the benchmarks work on: 10,000 items of ordinary size in a program
// folder of its own, kept as bytes so that a benchmark can put it back between runs.
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include "core/SharedTypes.h"
#include "core/platform/AppPath.h"
#include "feeds/CaptionSink.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedReporter.h"
#include "feeds/clsMD5.h"

namespace bench_feeds {

inline const QString kFeed = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

inline FeedItemRecord MakeItem(int i, int day) {
    FeedItemRecord r;
    r.Title = QStringLiteral("Item %1: a title of ordinary length for a feed item").arg(i);
    r.Link = QStringLiteral("https://bench.example.org/items/2026/%1/a-title-of-ordinary-length").arg(i);
    r.Id = clsMD5().GetMD5(r.Link);
    r.Day = QString::number(day);
    r.Month = QStringLiteral("Dec");
    r.Year = QStringLiteral("2026");
    r.Time = QStringLiteral("11:47:06");
    r.Description = QStringLiteral("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                   "tempor incididunt ut labore et dolore magna aliqua.</p>")
                        .repeated(3);
    return r;
}

// A program folder holding the feed's file with these items and this newest key.
struct FeedDataFolder {
    QTemporaryDir dir;
    QByteArray bytes;
    QString path;

    FeedDataFolder(const QList<FeedItemRecord>& items, const QString& latestKey) {
        platform::SetProgramFolder(dir.path());
        FeedDataStore store(kFeed);
        store.SaveNewItems(items, &latestKey);
        path = store.Path();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        bytes = f.readAll();
    }
    void Restore() const {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
};

// An engine's caption and reporter that do nothing.
class NullCaption : public ICaptionSink {
    void SetCaption(const QString&) override {}
    void RefreshTabStrip() override {}
    void PumpMessages() override {}
};
class NullReporter : public IFeedReporter {
    void ReportParseFailure(FeedParserKind, ParseFailure) override {}
    void ReportFeedDataFailure(FeedDataFailure) override {}
};

}  // namespace bench_feeds
