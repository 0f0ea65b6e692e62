#pragma once
// Helpers of the feed engine's tests: a reporter that records, a caption sink that
// records, and small document builders.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "core/SharedTypes.h"
#include "core/platform/MsgBox.h"
#include "feeds/CaptionSink.h"
#include "feeds/FeedDataStore.h"
#include "feeds/FeedDataWriter.h"
#include "feeds/FeedReporter.h"
#include "feeds/clsMD5.h"

namespace feed_tests {

inline QString IdOf(const QString& link) { return clsMD5().GetMD5(link); }

class RecordingReporter : public IFeedReporter {
public:
    void ReportParseFailure(FeedParserKind parser, ParseFailure failure) override {
        parseFailures.append({parser, failure});
    }
    void ReportFeedDataFailure(FeedDataFailure failure) override { dataFailures.append(failure); }

    QList<std::pair<FeedParserKind, ParseFailure>> parseFailures;
    QList<FeedDataFailure> dataFailures;
};

class RecordingCaption : public ICaptionSink {
public:
    void SetCaption(const QString& caption) override {
        captions.append(caption);
        current = caption;
    }
    void RefreshTabStrip() override { ++refreshes; }
    void PumpMessages() override {
        ++pumps;
        if (onPump) onPump();
        ICaptionSink::PumpMessages();
    }

    QStringList captions;
    QString current;
    int refreshes = 0;
    int pumps = 0;
    std::function<void()> onPump;
};

// Answers message boxes with a function for the life of the object, then puts the
// previous service back.
class ScopedMsgBoxHandler {
public:
    explicit ScopedMsgBoxHandler(platform::MsgBoxHandler handler)
        : previous_(platform::SetMsgBoxHandler(std::move(handler))) {}
    ~ScopedMsgBoxHandler() { platform::SetMsgBoxHandler(std::move(previous_)); }
    ScopedMsgBoxHandler(const ScopedMsgBoxHandler&) = delete;
    ScopedMsgBoxHandler& operator=(const ScopedMsgBoxHandler&) = delete;

private:
    platform::MsgBoxHandler previous_;
};

// An RSS document around the given item elements.
inline QByteArray Rss(const QByteArray& items) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title><link>https://t.example.org/</link>"
           "<description>d</description>" +
           items + "</channel></rss>";
}

inline QByteArray RssItem(const QByteArray& title, const QByteArray& link, const QByteArray& pubDate) {
    QByteArray item = "<item><title>" + title + "</title>";
    if (!link.isEmpty()) item += "<link>" + link + "</link>";
    if (!pubDate.isEmpty()) item += "<pubDate>" + pubDate + "</pubDate>";
    return item + "<description>about " + title + "</description></item>";
}

// An ATOM document around the given entry elements.
inline QByteArray Atom(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>" +
           entries + "</feed>";
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// An item as a parser gives it.
inline FeedItemRecord Item(const QString& title, const QString& link, const QString& day, const QString& month,
                           const QString& year, const QString& time) {
    FeedItemRecord r;
    r.Title = title;
    r.Link = link;
    r.Day = day;
    r.Month = month;
    r.Year = year;
    r.Time = time;
    r.Description = QStringLiteral("about ") + title;
    r.Id = link.isEmpty() ? QString() : IdOf(link);
    return r;
}

// Marks the item the key finds as read, as a click does (the writer saves the mark), and
// waits until the file holds it; false when the file has no such item.
inline bool MarkRead(const FeedDataStore& store, const QString& key) {
    if (!store.GetItemInfo(key).Found) return false;
    store.QueueReadMark(key);
    return FeedDataWriter::Instance().Flush(store.Path());
}

}  // namespace feed_tests
