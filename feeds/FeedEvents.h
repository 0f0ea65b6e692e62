#pragma once
// News of the Feed Data files for whoever shows a feed. The file is the truth of what a
// feed holds: when a check that belongs to no window (the scheduled check) stores new
// items of a feed, it says so here, and an open window of that feed lists them from the
// file, without fetching or storing them again.
#include <QObject>
#include <QString>

class FeedEvents : public QObject {
    Q_OBJECT
public:
    // The one instance of the process (created on first use, never destroyed).
    static FeedEvents& Instance();

    // New items of the feed with this FeedID now stand in its Feed Data file.
    void AnnounceItemsStored(const QString& feedId);

signals:
    void itemsStored(const QString& feedId);

private:
    FeedEvents() = default;
};
