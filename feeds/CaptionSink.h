#pragma once
// Where a feed window's engine shows what it is doing: the window's caption, the main
// window's tab strip that lists the caption, and a message pump so the new caption is
// painted while the engine goes on working.
#include <QString>

#include "core/platform/Events.h"

class ICaptionSink {
public:
    virtual ~ICaptionSink() = default;
    // Sets the window's caption.
    virtual void SetCaption(const QString& caption) = 0;
    // Refreshes the main window's tab strip after a caption change.
    virtual void RefreshTabStrip() = 0;
    // Runs pending window messages once. The window may be closed while they run.
    virtual void PumpMessages() { platform::DoEvents(); }
};
